/*
 * Shows one module's blacklist and lets the operator change it: a picker with an add button above
 * a table with a delete button per row. The names in m_setUsers are the list on screen, and the
 * table rows and the picker's ticks are kept in step with that set. Button clicks arrive through
 * handleEvent, change the set and then go out as sigUpdateBlackList. setBlackUsers and addUser
 * change the set without that signal, so a caller can load or extend the list without getting its
 * own change back.
 */
#include "monitor/CBlackNameListWidget.h"

#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CSmallNormalButton.h"
#include "kit/CStandardSimpleTable.h"
#include "kit/CTableActions.h"
#include "kit/CUserTableCombobox.h"
#include "kit/KitEvents.h"

#include <QPainter>

namespace KDS {

namespace {
// A control's id comes back as id in handleEvent, which is how the add button is told from other
// buttons.
enum { ID_ADD = 0, ID_PICKER = 1, ID_TABLE = 3, ID_DELETE_BUTTONS = 4 };
enum { COL_USER = 0, COL_OPERATE = 1 };
enum { BTN_DELETE = 1 };
} // namespace

CBlackNameListWidget::CBlackNameListWidget(QWidget* parent) : UW::CWidgetList(Qt::Vertical, parent)
{
    setSpacing(0);
    setMargin(0, 0, 0, 0);

    UW::CWidgetList* row = new UW::CWidgetList(Qt::Horizontal, this);
    row->setMargin(2, 2, 2, 2);
    m_pUserCombo = new CUserTableCombobox(ID_PICKER, row);
    m_pUserCombo->setFixedSize(260, 28);
    m_pUserCombo->setColumnPLATFORMVisible(false);
    m_pUserCombo->setRound(false);
    row->addFixedWidget(m_pUserCombo, UW::ANCHOR_NONE);
    m_pAddButton = new UW::CSmallNormalButton(ID_ADD, true, 1, row);
    m_pAddButton->setFixedSize(50, 24);
    m_pAddButton->setText(QStringLiteral("添加"));
    row->addFixedWidget(m_pAddButton, UW::ANCHOR_LEADING);
    addFixedWidget(row, UW::ANCHOR_CENTER);
    addFixedSpace(2);

    m_pTable = new UW::CStandardSimpleTable(ID_TABLE, this);
    m_pTable->setColumnCount(2);
    m_pTable->setColumnHeader(COL_USER, QStringLiteral("用户"));
    m_pTable->setColumnHeader(COL_OPERATE, QStringLiteral("操作"));
    m_pDeleteButtons = new UW::CBaseTableColumnMultiButtonsDelegate(ID_DELETE_BUTTONS, m_pTable);
    m_pTable->setColumnDelegate(COL_OPERATE, m_pDeleteButtons);
    UW::CTableActions::of(m_pTable->view())->setTableName(QStringLiteral("黑名单"));
    addStretchWidget(m_pTable, 1, UW::ANCHOR_CENTER);
}

CBlackNameListWidget::~CBlackNameListWidget() = default;

void CBlackNameListWidget::setUserList(const std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>>& users)
{
    if (!m_pUserCombo)
        return;
    m_pUserCombo->clear();
    for (const boost::shared_ptr<rkservice::CItsmUserInfo>& user : users)
        m_pUserCombo->addItem(user);
    // Refilling the picker starts from an empty one, so the ticks are set again from m_setUsers.
    syncCheckItems();
}

void CBlackNameListWidget::setBlackUsers(const QSet<QString>& users)
{
    m_setUsers = users;
    refreshTable();
    // A reload may have taken users off the list elsewhere: left ticked, the next "添加" would
    // put them back unnoticed.
    syncCheckItems();
}

// Emits nothing: the caller has to put the user into the record itself.
bool CBlackNameListWidget::addUser(const QString& user)
{
    if (m_setUsers.contains(user))
        return false;
    m_setUsers.insert(user);
    addRow(user);
    syncCheckItems();
    return true;
}

void CBlackNameListWidget::refreshTable()
{
    if (!m_pTable)
        return;
    m_pTable->clear();
    // QSet has no fixed order, so a row appended by addUser may stand elsewhere after the next
    // refresh.
    for (const QString& user : qAsConst(m_setUsers))
        addRow(user);
}

void CBlackNameListWidget::addRow(const QString& user)
{
    const int row = m_pTable->appendRow();
    // The row number as text is the button's key. A click on row 3 brings "3" back as text in
    // handleEvent, and deleteRow turns it into the row again.
    const QString key = QString::number(row);
    m_pTable->setItemText(row, COL_USER, user, true);
    m_pDeleteButtons->setItemButtons(key, {UW::ButtonData(BTN_DELETE, QStringLiteral("删除"), 1)});
    m_pDeleteButtons->setItemVisible(key, true);
    m_pTable->adjustColumnWidth();
}

void CBlackNameListWidget::syncCheckItems()
{
    if (!m_pUserCombo)
        return;
    m_pUserCombo->setCheckItems(QSet<QString>(m_setUsers));
    m_pUserCombo->update();
}

bool CBlackNameListWidget::handleEvent(int event, int id, int sub, QString text, void* data)
{
    switch (event) {
    case UW::EVT_BUTTON_CLICKED:
        if (id == ID_ADD && m_pUserCombo)
            addChecked();
        return true;
    case UW::EVT_TABLE_BUTTON_CLICKED:
        if (sub == BTN_DELETE)
            deleteRow(text);
        return true;
    default:
        return UW::CWidgetList::handleEvent(event, id, sub, text, data);
    }
}

void CBlackNameListWidget::addChecked()
{
    // Ticking adds; unticking a listed user removes nothing (only the row's "删除" does).
    m_setUsers.unite(m_pUserCombo->checkItems());
    refreshTable();
    // The picker also ticks users already listed, so the signal carries those along with the new
    // ones and the receiver has to skip duplicates.
    emit sigUpdateBlackList(m_pUserCombo->checkItems(), OP_ADD);
}

void CBlackNameListWidget::deleteRow(const QString& rowKey)
{
    const int row = rowKey.toInt(nullptr, 10);
    if (row < 0 || row >= m_pTable->rowCount())
        return;
    // The name has to be read before removeRow, since the row's text is the only link from the key
    // to the user.
    const QString user = m_pTable->itemText(row, COL_USER);
    m_setUsers.remove(user);
    // The later rows' keys follow them, so their next "删除" still names the row clicked.
    m_pTable->removeRow(row);
    syncCheckItems();
    emit sigUpdateBlackList(QSet<QString>{user}, OP_REMOVE);
}

void CBlackNameListWidget::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    paintBackground(painter, rect());
}

} // namespace KDS
