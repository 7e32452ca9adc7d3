#include "safety/CCheckResultDlg.h"

#include "kit/CMediumNormalButton.h"
#include "kit/CSimpleTextWidget.h"
#include "kit/CStandardSimpleTable.h"
#include "kit/CWidgetList.h"
#include "kit/StringConv.h"

namespace KDS {

namespace {
enum { ID_TABLE = 0, ID_OK = 102, ID_CANCEL = 103 };
enum { COL_FIRST = 1, COL_LAST = 2, COL_COUNT = 3, COL_NEAREST = 4 };
}

CCheckResultDlg::CCheckResultDlg(QWidget* parent) : UW::CCommonDialog(parent)
{
    createUi();
    setTitle(QStringLiteral("检验结果"));
    setFixedSize(360, 400);
}

CCheckResultDlg::~CCheckResultDlg() = default;

void CCheckResultDlg::createUi()
{
    UW::CWidgetList* body = new UW::CWidgetList(Qt::Vertical, this);

    UW::CSimpleTextWidget* label = new UW::CSimpleTextWidget(false, 1, QStringLiteral("检测到非法IP连接"), body);
    label->setColorKey(QStringLiteral("clr_global_rise"));
    body->addFixedWidget(label, UW::ANCHOR_CENTER);

    m_pTable = new UW::CStandardSimpleTable(ID_TABLE, body);
    m_pTable->setFlag(m_pTable->flag() & ~0x08 & ~0x20);
    m_pTable->setColumnCount(5);
    m_pTable->setColumnHeader(0, QStringLiteral("地址"));
    m_pTable->setColumnWidth(0, 260);
    // Beside the address (the table scrolls sideways to them).
    m_pTable->setColumnHeader(COL_FIRST, QStringLiteral("首次发现"));
    m_pTable->setColumnHeader(COL_LAST, QStringLiteral("最后发现"));
    m_pTable->setColumnHeader(COL_COUNT, QStringLiteral("次数"));
    m_pTable->setColumnHeader(COL_NEAREST, QStringLiteral("相近的白名单条目"));
    body->addStretchWidget(m_pTable, 1, UW::ANCHOR_CENTER);

    UW::CWidgetList* buttons = new UW::CWidgetList(Qt::Horizontal, body);
    buttons->setMargin(6, 0, 6, 0);
    buttons->addStretchSpace(1);
    // Both end the dialog through the kit dialog's own handling of ids 102 and 103.
    UW::CMediumNormalButton* ok = new UW::CMediumNormalButton(ID_OK, true, 0, buttons);
    ok->setText(QStringLiteral("确定"));
    ok->setFixedSize(85, 28);
    buttons->addFixedWidget(ok, UW::ANCHOR_LEADING);
    UW::CMediumNormalButton* cancel = new UW::CMediumNormalButton(ID_CANCEL, true, 0, buttons);
    cancel->setText(QStringLiteral("取消"));
    cancel->setFixedSize(85, 28);
    buttons->addFixedWidget(cancel, UW::ANCHOR_LEADING);
    body->addFixedWidget(buttons, UW::ANCHOR_CENTER);

    setInnerWidget(body);
}

void CCheckResultDlg::setData(const std::set<std::string>& addresses)
{
    m_setAddresses = addresses;
    refreshTable();
}

void CCheckResultDlg::setDetails(const CCheckSightings& sightings, const std::set<std::string>& whitelist)
{
    m_sightings = sightings;
    m_setWhiteList = whitelist;
    refreshTable();
}

void CCheckResultDlg::refreshTable()
{
    m_pTable->clear();
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    for (const std::string& address : m_setAddresses) {
        const int row = m_pTable->appendRow();
        m_pTable->setItemText(row, 0, UW::sToQs(address), false);
        if (const CCheckSightings::Sighting* s = m_sightings.find(address)) {
            m_pTable->setItemText(row, COL_FIRST, s->first.toString(format), false);
            m_pTable->setItemText(row, COL_LAST, s->last.toString(format), false);
            m_pTable->setItemText(row, COL_COUNT, QString::number(s->count), false);
        }
        m_pTable->setItemText(row, COL_NEAREST, CCheckSightings::nearestEntries(address, m_setWhiteList).join(QStringLiteral("; ")),
                              false);
    }
    m_pTable->adjustColumnWidth();
    m_pTable->update();
}

} // namespace KDS
