/*
 * Shows one check's result: a one-column table of addresses with three text lines under it for the
 * watch method and the processes. The constructor builds the widgets once, and setData,
 * setModuleName and setDetails then fill them in whatever order they come. Row n of the table is
 * element n of the sorted address set, which ties refreshTable to addressTip. The tooltips join
 * that set with the stored report at the moment they are asked for.
 */
#include "safety/CCheckResultDlg.h"

#include "kit/CMediumNormalButton.h"
#include "kit/CSimpleTextWidget.h"
#include "kit/CStandardSimpleTable.h"
#include "kit/CWidgetList.h"
#include "kit/StringConv.h"
#include "kit/CTableActions.h"

#include <QSizeGrip>

namespace KDS {

namespace {
enum { ID_TABLE = 0, ID_OK = 102, ID_CANCEL = 103 };
}

CCheckResultDlg::CCheckResultDlg(QWidget* parent) : UW::CCommonDialog(parent)
{
    // The widgets must exist before a setter runs, because the setters use the pointers without a
    // null test.
    createUi();
    setTitle(QStringLiteral("检验结果"));
    // Opens at 360 x 400, but an address, a tooltip's line or a process path may want more room.
    resize(360, 400);
    setMinimumSize(300, 260);
}

CCheckResultDlg::~CCheckResultDlg() = default;

void CCheckResultDlg::createUi()
{
    UW::CWidgetList* body = new UW::CWidgetList(Qt::Vertical, this);

    m_pModuleLine = new UW::CSimpleTextWidget(false, 1, QString(), body);
    body->addFixedWidget(m_pModuleLine, UW::ANCHOR_CENTER);
    UW::CSimpleTextWidget* label = new UW::CSimpleTextWidget(false, 1, QStringLiteral("检测到非法IP连接"), body);
    label->setColorKey(QStringLiteral("clr_global_rise"));
    body->addFixedWidget(label, UW::ANCHOR_CENTER);

    m_pTable = new UW::CStandardSimpleTable(ID_TABLE, body);
    m_pTable->setFlag(m_pTable->flag() & ~0x08 & ~0x20);
    m_pTable->setColumnCount(1);
    m_pTable->setColumnHeader(0, QStringLiteral("地址"));
    m_pTable->setColumnWidth(0, 260);
    // The provider reads the members at call time, so later calls of setData or setDetails need no
    // new provider.
    m_pTable->setToolTipProvider([this](int row, int) { return addressTip(row); });
    UW::CTableActions::of(m_pTable->view())->setTableName(QStringLiteral("检验结果"));
    body->addStretchWidget(m_pTable, 1, UW::ANCHOR_CENTER);

    // How the check watched, under the table; the full list of processes is the tooltip.
    m_pMethodLine = new UW::CSimpleTextWidget(false, 0, QString(), body);
    body->addFixedWidget(m_pMethodLine, UW::ANCHOR_CENTER);
    m_pProcessLine = new UW::CSimpleTextWidget(false, 0, QString(), body);
    body->addFixedWidget(m_pProcessLine, UW::ANCHOR_CENTER);
    m_pDigestLine = new UW::CSimpleTextWidget(false, 0, QString(), body);
    body->addFixedWidget(m_pDigestLine, UW::ANCHOR_CENTER);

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
    // The dialog has no frame of its own to drag at: its corner resizes it.
    buttons->addFixedWidget(new QSizeGrip(buttons), UW::ANCHOR_TRAILING);
    body->addFixedWidget(buttons, UW::ANCHOR_CENTER);

    setInnerWidget(body);
}

// Keeps its own copy because addressTip later turns a row number back into an address.
void CCheckResultDlg::setData(const std::set<std::string>& addresses)
{
    m_setAddresses = addresses;
    refreshTable();
}

// An empty name blanks the line and puts the plain table name back, so nothing of an earlier
// module stays.
void CCheckResultDlg::setModuleName(const QString& name)
{
    m_pModuleLine->setText(name.isEmpty() ? QString() : QStringLiteral("功能扩展模块: %1").arg(name));
    UW::CTableActions::of(m_pTable->view())
        ->setTableName(name.isEmpty() ? QStringLiteral("检验结果") : QStringLiteral("检验结果-%1").arg(name));
}

// An empty report clears the three lines and their tooltip, since value() gives an empty string
// past the end of a list.
void CCheckResultDlg::setDetails(const CCheckReport& report)
{
    m_details = report;
    const QString method = report.method.isEmpty() ? QString() : QStringLiteral("监视方式: %1").arg(report.method);
    m_pMethodLine->setText(method);
    // The first process's two lines; the tooltip lists them all.
    const QStringList first = report.processes.value(0).split(QLatin1Char('\n'));
    // With three processes the line starts with the count 3 and goes on with the first process;
    // with one, the count is left out.
    const QString more = report.processes.size() > 1
                             ? QStringLiteral("%1 个进程受监视, ").arg(report.processes.size())
                             : QString();
    m_pProcessLine->setText(report.processes.isEmpty() ? QString() : more + first.value(0));
    m_pDigestLine->setText(first.value(1));
    const QString tip = report.processes.join(QLatin1Char('\n'));
    for (UW::CSimpleTextWidget* line : {m_pMethodLine, m_pProcessLine, m_pDigestLine})
        line->setToolTip(tip);
}

QString CCheckResultDlg::addressTip(int row) const
{
    // The set may be smaller than the row asked for, and std::next past its end would be
    // undefined.
    if (row < 0 || row >= int(m_setAddresses.size()))
        return QString();
    // A set has no index, so this walks row steps from the start; that is fine for a single
    // tooltip.
    const std::string& address = *std::next(m_setAddresses.begin(), row);
    QStringList lines;
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // Lines about watch problems go into the report's addresses but not its sightings, so they
    // find nothing here and get no times.
    if (const CCheckSightings::Sighting* s = m_details.sightings.find(address)) {
        lines << QStringLiteral("首次发现 %1").arg(s->first.toString(format))
              << QStringLiteral("最后发现 %1").arg(s->last.toString(format))
              << QStringLiteral("次数 %1").arg(s->count);
    }
    const QStringList nearest = CCheckSightings::nearestEntries(address, m_details.whitelist);
    if (!nearest.isEmpty())
        lines << QStringLiteral("相近的白名单条目: %1").arg(nearest.join(QStringLiteral("; ")));
    // A line without details (what could not be watched) shows its own text whole.
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n'));
}

void CCheckResultDlg::refreshTable()
{
    m_pTable->clear();
    for (const std::string& address : m_setAddresses) {
        const int row = m_pTable->appendRow();
        m_pTable->setItemText(row, 0, UW::sToQs(address), false);
    }
    m_pTable->update();
}

} // namespace KDS
