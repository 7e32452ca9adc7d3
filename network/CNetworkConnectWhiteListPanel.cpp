/*
 * Shows one client's network connection whitelist in a table and lets the user filter, add, edit
 * and delete entries. Service completions emit signals, and the slots behind them update the
 * widgets. A loaded list fills a name-to-record map and the table; a row finds its record again
 * through the name in its first column. Adding and editing share one dialog, and sendOperation
 * carries the result to the service. Once the answer is in and its message is closed, the list is
 * loaded again, so the screen follows what the service holds and not what was typed.
 */
#include "network/CNetworkConnectWhiteListPanel.h"

#include "network/COperatorNetworkConnectDialog.h"
#include "common/CSelectionByName.h"
#include "common/CModalGuard.h"
#include "common/CNameMapT.h"
#include "common/CRecordCastT.h"
#include "common/CRowKeyText.h"
#include "common/CPanelRecords.h"
#include "common/CServiceRoute.h"
#include "common/CEntryUsers.h"
#include "common/CPanelKeys.h"
#include "common/CSaveFailure.h"
#include "common/CTableCountLine.h"

#include "kit/ButtonData.h"
#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CLineEdit.h"
#include "kit/CLoadingMaskWidget.h"
#include "kit/CMessageBox.h"
#include "kit/CSimpleTextWidget.h"
#include "kit/CSmallNormalButton.h"
#include "kit/CStandardTable.h"
#include "kit/CTableActions.h"
#include "kit/CUserTableCombobox.h"
#include "kit/CWidgetList.h"
#include "kit/KitEvents.h"
#include "kit/StringConv.h"
#include "records/CItsmAccountInfo.h"
#include "records/CItsmQueryDataReq.h"
#include "records/COperateDataReq.h"
#include "records/DataTypes.h"
#include "service/CItsmClientCenter.h"
#include "service/CUserManager.h"
#include "utils/CSingletonT.h"

#include <QPainter>
#include <QTableView>
#include <boost/bind/bind.hpp>

using namespace boost::placeholders;

namespace KDS {

namespace {

// The first three numbers arrive in handleEvent as `id`, the two button numbers as `sub` of a
// table button click. The two groups are compared in different switch cases, so they are separate
// number ranges.
const int ID_REFRESH = 0;
const int ID_ADD = 1;
const int ID_FILTER = 2;
const int BUTTON_DELETE = 8;
const int BUTTON_EDIT = 9;

// Numbers passed to CUserManager::checkUserAuth; they have to agree with the rights known there.
const int RIGHT_ADD = 10672;
const int RIGHT_EDIT = 10674;
const int RIGHT_DELETE = 10676;

// Positions in the table, which is created with five columns. COL_NAME is more than display: its
// text is read back as the key into m_mapWhiteList, so it must hold the bare entry name.
const int COL_NAME = 0;
const int COL_ADDRESS = 1;
const int COL_OPERATIONS = 2;
const int COL_SCOPE = 3;
const int COL_REMARK = 4;

typedef CNameMapT<rkservice::CNetworkConnectWhite> NameMap;

// The button list of a row with these rights. Rows share the lists, so a row costs no
// allocation for them and the delegate measures each list once.
const QVector<UW::ButtonData>& rowButtons(bool canDelete, bool canEdit)
{
    // The index is a two-bit sum, delete counting 1 and edit counting 2: delete alone gives list
    // 1, edit alone list 2, both give 1 | 2 = 3, and no right gives the empty list 0. A new button
    // needs its own bit and twice as many lists.
    static const QVector<UW::ButtonData> lists[4] = {
        {},
        {UW::ButtonData(BUTTON_DELETE, QStringLiteral("删除"), 1)},
        {UW::ButtonData(BUTTON_EDIT, QStringLiteral("编辑"), 1)},
        {UW::ButtonData(BUTTON_DELETE, QStringLiteral("删除"), 1), UW::ButtonData(BUTTON_EDIT, QStringLiteral("编辑"), 1)},
    };
    return lists[(canDelete ? 1 : 0) | (canEdit ? 2 : 0)];
}

// Asks the user manager anew at each call. The row buttons therefore follow a changed right at the
// next fill, while the add button is decided once, when the panel is built.
bool hasRight(int right)
{
    return utils::CSingletonT<CUserManager>::instance()->checkUserAuth(right);
}

boost::shared_ptr<rkservice::CItsmQueryDataReq> queryRequest(int dataType)
{
    // A fresh request per query, with just the data type set; the other fields stay as the
    // constructor leaves them, so a query names no further condition here.
    boost::shared_ptr<rkservice::CItsmQueryDataReq> req(new rkservice::CItsmQueryDataReq());
    req->m_nDataType = dataType;
    return req;
}

// For messages with nothing to decide: Ok is the sole button and no answer is returned. The box
// may run an event loop, so a caller that goes on to use the panel afterwards holds a CModalGuard.
void showInformation(QWidget* parent, const QString& title, const QString& text)
{
    UW::CMessageBox::information(nullptr, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton, false);
}

// The port is text, not a number, and is joined as stored; an empty port leaves a trailing colon,
// as in "host:".
QString endpointText(const rkservice::CNetworkConnectWhite& record)
{
    return UW::sToQs(record.m_strAddress + ':' + record.m_strPort);
}

} // namespace

// The order matters: createUi makes the widgets the slots work on, the signals are connected next,
// and initData comes last because its completion may arrive as soon as the query is out. The
// parent argument is not used; the base class gets nullptr.
CNetworkConnectWhiteListPanel::CNetworkConnectWhiteListPanel(QWidget* /*parent*/)
    : IitsmDockableWidget(false, QStringLiteral("netconnect"), nullptr), m_pLifeGuard(utils::CLifeGuard::create())
{
    createUi();
    // A queued signal copies its arguments through Qt's meta type system, so the enum has to be
    // registered before sigOperator can cross from one thread to another.
    qRegisterMetaType<CNetworkConnectWhiteListPanel::OperatorType>("CNetworkConnectWhiteListPanel::OperatorType");
    connect(this, &CNetworkConnectWhiteListPanel::sigOperator, this, &CNetworkConnectWhiteListPanel::slotOperator);
    connect(this, &CNetworkConnectWhiteListPanel::sigMsgCallBack, this,
            &CNetworkConnectWhiteListPanel::slotMsgCallBack);
    connect(this, &CNetworkConnectWhiteListPanel::sigQueryData, this, &CNetworkConnectWhiteListPanel::slotQueryData);
    connect(this, &CNetworkConnectWhiteListPanel::sigOnAccountInfo, this,
            &CNetworkConnectWhiteListPanel::slotOnAccountInfo);
    initData();
}

// The completions are bound to a bare `this`. Cutting the guard here, in the destructor body,
// comes before the members are destroyed, so a completion cannot find a half-destroyed panel.
CNetworkConnectWhiteListPanel::~CNetworkConnectWhiteListPanel()
{
    // Waits for a completion running right now; later ones are dropped.
    m_pLifeGuard->invalidate();
}

void CNetworkConnectWhiteListPanel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(252, 252, 252));
}

// The panel has no state to hand over as a parameter: what is passed in is dropped, and param()
// returns a null string.
void CNetworkConnectWhiteListPanel::setParam(const QString& /*param*/)
{
}

QString CNetworkConnectWhiteListPanel::param() const
{
    return QString();
}

// Also reloads when the client is unchanged; then the old rows stay until the new ones arrive.
// m_vecUsers is kept in both cases, since the user list does not depend on the client.
void CNetworkConnectWhiteListPanel::switchSystem(int system, QString clientName)
{
    IitsmDockableWidget::switchSystem(system, clientName);
    // Another client's entries must not stay on screen, should this client's load fail.
    if (clientName != m_strClientName) {
        m_pTable->clear();
        m_mapWhiteList.clear();
        m_vecFilterNames.clear();
        m_bFilterMatchesAll = false;
        // The order holds plain pointers to records that the map owns, so it has to be emptied
        // together with the map.
        m_vecResultOrder.clear();
        m_mapAccounts.clear();
    }
    m_strClientName = clientName;
    request(clientName);
}

void CNetworkConnectWhiteListPanel::createUi()
{
    UW::CWidgetList* topBar = new UW::CWidgetList(Qt::Horizontal, this);
    topBar->setFixedHeight(36);
    topBar->setSpacing(0);
    topBar->setMargin(3, 5, 0, 5);
    topBar->setMinimumWidth(900);

    m_pSearchLabel = new UW::CSimpleTextWidget(false, 0, QStringLiteral("查询连接: "), topBar);
    topBar->addFixedWidget(m_pSearchLabel, UW::ANCHOR_LEADING);

    m_pFilterEdit = new UW::CLineEdit(ID_FILTER, false, topBar);
    m_pFilterEdit->setFixedSize(190, 26);
    m_pFilterEdit->setEmptyHintText(QStringLiteral("请输入连接名称, 按'Enter'查询"));
    m_pFilterEdit->setEmptyHintColor(QStringLiteral("clr_lineedit_empty_hint"));
    topBar->addFixedWidget(m_pFilterEdit, UW::ANCHOR_LEADING);

    UW::CSmallNormalButton* refreshButton = new UW::CSmallNormalButton(ID_REFRESH, true, 1, topBar);
    refreshButton->setFixedSize(70, 26);
    refreshButton->setText(QStringLiteral("立即刷新"));
    topBar->addFixedSpace(15);
    topBar->addFixedWidget(refreshButton, UW::ANCHOR_CENTER);

    // Without the right the button is not created at all, rather than shown disabled, so no click
    // with ID_ADD can come from it.
    if (hasRight(RIGHT_ADD)) {
        m_pAddButton = new UW::CSmallNormalButton(ID_ADD, true, 1, topBar);
        m_pAddButton->setFixedSize(115, 26);
        m_pAddButton->setText(QStringLiteral("添加网络连接白名单"));
        topBar->addFixedSpace(15);
        topBar->addFixedWidget(m_pAddButton, UW::ANCHOR_CENTER);
    }

    UW::CWidgetList* body = new UW::CWidgetList(Qt::Vertical, this);

    m_pTable = new UW::CStandardTable(0, body, 0x1ff);
    m_pTable->setColumnCount(5);
    m_pTable->setColumnHeader(COL_NAME, QStringLiteral("网络连接名称"));
    m_pTable->setColumnHeader(COL_ADDRESS, QStringLiteral("连接地址"));
    m_pTable->setColumnHeader(COL_OPERATIONS, QStringLiteral("操作"));
    m_pTable->setColumnHeader(COL_SCOPE, QStringLiteral("范围"));
    m_pTable->setColumnHeader(COL_REMARK, QStringLiteral("备注"));
    // addTableDelegate later fetches this delegate back from the column and casts it to this very
    // type; with another delegate type the rows would get no buttons and the column would be
    // removed.
    m_pTable->setColumnDelegate(COL_OPERATIONS, new UW::CBaseTableColumnMultiButtonsDelegate(COL_OPERATIONS, m_pTable));

    body->setSpacing(0);
    body->setMargin(0, 0, 0, 0);
    body->addFixedWidget(topBar, UW::ANCHOR_CENTER);
    body->addStretchWidget(m_pTable, 1, UW::ANCHOR_CENTER);
    UW::CTableActions::of(m_pTable->view())->setTableName(QStringLiteral("网络连接白名单"));
    m_pCountLine = new CTableCountLine(m_pTable, body);
    body->addFixedWidget(m_pCountLine, UW::ANCHOR_CENTER);
    new CPanelKeys(this, m_pFilterEdit, refreshButton, m_pTable, COL_OPERATIONS, BUTTON_DELETE);
    // A custom entry's scope cell names its users.
    m_pTable->setToolTipProvider([this](int row, int column) {
        // The tooltip hands over a row number while entryOfRow takes the text form that a button
        // click carries, so row 3 is passed as "3". The record and m_vecUsers are looked up when
        // the tip is wanted, so users that arrive after the rows are still named. A global entry
        // gives an empty tip.
        const boost::shared_ptr<rkservice::CNetworkConnectWhite> entry =
            column == COL_SCOPE ? entryOfRow(QString::number(row)) : boost::shared_ptr<rkservice::CNetworkConnectWhite>();
        return entry && !entry->m_vecUserIds.empty() ? CEntryUsers::namesText(entry->m_vecUserIds, m_vecUsers) : QString();
    });
    setInnerStretchWidget(body, 0, 0, 0, 0);

    m_pLoadingMask = new UW::CLoadingMaskWidget(QStringLiteral("正在加载数据"), this);
    m_pLoadingMask->hide();
    m_pLoadingMask->holdRepaintsOf(m_pTable->view()->viewport());
}

// Sent from the constructor and not repeated by a refresh or a client switch. The answer travels
// through onData and sigQueryData to slotQueryData, which fills the list used by the dialog and
// the scope tooltips.
void CNetworkConnectWhiteListPanel::initData()
{
    // The user list always comes from the centre, whichever client the panel works against.
    utils::CSingletonT<CItsmClientCenter>::instance()->queryData_async(
        queryRequest(rkservice::DATA_TYPE_USER),
        utils::CLifeGuard::guard(m_pLifeGuard, utils::CLifeGuard::QueryCallback(boost::bind(
                                                    &CNetworkConnectWhiteListPanel::onData, this, _1, _2, _3))),
        0);
}

// Starts a load and returns at once; the table changes later, in slotMsgCallBack, which also takes
// the mask down. The client switch, the refresh button and the end of an operation all come
// through here.
void CNetworkConnectWhiteListPanel::request(QString clientName)
{
    showLoadingMask();
    const bool sent = CServiceRoute::queryAsync(
        clientName, queryRequest(rkservice::DATA_TYPE_NETWORK_WHITE),
        utils::CLifeGuard::guard(m_pLifeGuard, utils::CLifeGuard::QueryCallback(boost::bind(
                                                    &CNetworkConnectWhiteListPanel::onDataCallBack, this, _1, _2, _3))));
    if (!sent) {
        hideLoadingMask(); // no completion will come to hide it
        // The flag is meant for this one load. Left set, it would swallow the error message of the
        // next load, for example one the user starts with the refresh button.
        m_bQuietReload = false;
    }
}

// The completions touch no widget and no member: they turn the error text into a QString and emit.
// With Qt's automatic connection the slot then runs in the panel's thread, even if the completion
// came on another.
void CNetworkConnectWhiteListPanel::onData(const utils::RKError& err, const std::vector<rkservice::IDataPtr>& records,
                                           bson::BSONObj /*obj*/)
{
    emit sigQueryData(err.isSuccess(), records, UW::sToQs(err.errorMsg()));
}

void CNetworkConnectWhiteListPanel::onDataCallBack(const utils::RKError& err,
                                                   const std::vector<rkservice::IDataPtr>& records,
                                                   bson::BSONObj /*obj*/)
{
    emit sigMsgCallBack(err.isSuccess(), records, UW::sToQs(err.errorMsg()));
}

void CNetworkConnectWhiteListPanel::onAccountInfo(const utils::RKError& err,
                                                  const std::vector<rkservice::IDataPtr>& records,
                                                  bson::BSONObj /*obj*/)
{
    emit sigOnAccountInfo(err.isSuccess(), records, UW::sToQs(err.errorMsg()));
}

// `type` was bound when the operation was sent, so the answer itself says which kind of operation
// it belongs to.
void CNetworkConnectWhiteListPanel::onOperateData(const utils::RKError& err, bson::BSONObj /*obj*/, OperatorType type)
{
    emit sigOperator(err.isSuccess(), UW::sToQs(err.errorMsg()), type);
}

// Appends to m_vecUsers instead of replacing it, which fits a query sent once per panel; a second
// one would need the list emptied first. The outcome and its text are not looked at, so this query
// raises no message box.
void CNetworkConnectWhiteListPanel::slotQueryData(bool /*isSuccess*/, const std::vector<rkservice::IDataPtr>& records,
                                                  QString /*msg*/)
{
    CPanelRecords::appendSelectableUsers(records, m_vecUsers);
}

// Takes in a loaded list. On failure the table, the map and the filter stay as they were, so the
// last good list remains usable. On success both are rebuilt, the selection is put back and the
// accounts are requested.
void CNetworkConnectWhiteListPanel::slotMsgCallBack(bool isSuccess, const std::vector<rkservice::IDataPtr>& records,
                                                    QString msg)
{
    hideLoadingMask();
    // Read and cleared before anything else can return, so the silence covers exactly this answer.
    const bool quiet = m_bQuietReload;
    m_bQuietReload = false;
    if (!isSuccess) {
        if (!quiet)
            showInformation(this, QStringLiteral("提示"), msg);
        return;
    }

    // A reload keeps what was selected (the host reloads when the list changes elsewhere).
    const QStringList selected = CSelectionByName::take(m_pTable, COL_NAME);
    m_pTable->clear();
    // The table shows what the filter box says, after a reload as after Enter.
    const QString filter = m_pFilterEdit->text();
    if (!filter.isEmpty()) {
        // The filter matches against the keys of the map and takes its rows from it, so the map
        // and the result order have to be complete before filterTradeTable runs.
        NameMap::rebuild(m_mapWhiteList, records);
        NameMap::resultOrder(m_mapWhiteList, records, m_vecResultOrder);
        filterTradeTable(filter);
    } else {
        m_pCountLine->setFilter(false, 0);
        // On 100 000 entries the name map costs about as much as the rows: it is built beside them.
        NameMap::rebuildWhile(m_mapWhiteList, records, [this, &records] {
            m_vecResultOrder.clear();
            m_vecResultOrder.reserve(records.size());
            CRecordCastT<rkservice::CNetworkConnectWhite> cast;
            for (const rkservice::IDataPtr& data : records) {
                const auto* record = cast(data.get());
                // A null result means the data is not a whitelist entry; it gets neither a row nor
                // a place in the order.
                if (!record)
                    continue;
                // One pointer per row, duplicates included. Three records of which two share a
                // name give an order of 3 against a map of 2; the size check below then drops the
                // order, because one pointer would refer to a record the map does not keep alive.
                m_vecResultOrder.push_back(record);
                const int row = m_pTable->appendRow();
                fillRow(row, *record);
                addTableDelegate(row);
            }
        });
        // No name twice: each record is the map's own.
        if (m_vecResultOrder.size() != m_mapWhiteList.size())
            m_vecResultOrder.clear();
    }
    m_pTable->adjustColumnWidth();
    CSelectionByName::restore(m_pTable, COL_NAME, selected);
    requestAccounts();
}

// Follows each successful load of the entries, for the client set at that moment. No mask is
// raised for it, so the table can be used while the accounts are on their way.
void CNetworkConnectWhiteListPanel::requestAccounts()
{
    CServiceRoute::queryAsync(
        m_strClientName, queryRequest(rkservice::DATA_TYPE_ACCOUNT),
        utils::CLifeGuard::guard(m_pLifeGuard, utils::CLifeGuard::QueryCallback(boost::bind(
                                                    &CNetworkConnectWhiteListPanel::onAccountInfo, this, _1, _2, _3))));
}

void CNetworkConnectWhiteListPanel::slotOnAccountInfo(bool isSuccess, const std::vector<rkservice::IDataPtr>& records,
                                                      QString msg)
{
    if (!isSuccess) {
        hideLoadingMask();
        showInformation(this, QStringLiteral("提示"), msg);
        return;
    }
    // Replaced as a whole on success; after a failure the accounts of the previous load stay.
    m_mapAccounts = CPanelRecords::accountsByKey(records);
    // The rows are laid out before the mask goes, so both show in one repaint.
    m_pTable->flush();
    hideLoadingMask();
}

// Writes the four text columns; the operations column belongs to addTableDelegate, so a new row
// needs both calls. An entry without user ids applies to everyone and is shown as "全局", one with
// at least one id as "自定义".
void CNetworkConnectWhiteListPanel::fillRow(int row, const rkservice::CNetworkConnectWhite& record)
{
    m_pTable->setItemText(row, COL_NAME, UW::sToQs(record.m_strName), true);
    // One conversion, not three, through a buffer that keeps its room from row to row.
    static thread_local std::string endpoint;
    endpoint.assign(record.m_strAddress).append(1, ':').append(record.m_strPort);
    m_pTable->setItemText(row, COL_ADDRESS, UW::sToQs(endpoint), true);
    m_pTable->setItemText(row, COL_SCOPE,
                          record.m_vecUserIds.empty() ? QStringLiteral("全局") : QStringLiteral("自定义"), true);
    m_pTable->setItemText(row, COL_REMARK, UW::sToQs(record.m_strRemark), true);
}

// Refills the table from the filter state left by filterTradeTable: the whole map when everything
// matches, else the names collected. It queries nothing, and the pointers it gathers are good just
// as long as the map is not changed.
void CNetworkConnectWhiteListPanel::updataMyTable()
{
    m_pTable->clear();
    std::vector<const rkservice::CNetworkConnectWhite*> entries;
    if (m_bFilterMatchesAll)
        NameMap::allEntries(m_mapWhiteList, m_pTable->sortColumn() >= 0, m_vecResultOrder, entries);
    else
        NameMap::entriesNamed(m_mapWhiteList, false, m_vecFilterNames, entries);
    for (size_t i = 0; i < entries.size(); ++i) {
        // The entries mostly come in name order, scattered over memory the load left long ago:
        // each row waited for its record, then for its name. Both are asked for ahead (100 000
        // rows, 2 cores: clearing the filter took 53-54 ms, 32-36 ms so, where a load takes
        // 37-40 ms).
        if (i + 16 < entries.size())
            __builtin_prefetch(entries[i + 16]);
        // The address of the name's text is stored in the record, so the record must be in the
        // cache before it is read. The distances 16 and 8 see to that: at i = 10, record 26 is
        // asked for, and the name of record 18 is read from a record already asked for at i = 2.
        // The bounds tests keep the last rows inside the vector.
        if (i + 8 < entries.size())
            __builtin_prefetch(entries[i + 8]->m_strName.data());
        const int row = m_pTable->appendRow();
        fillRow(row, *entries[i]);
        addTableDelegate(row);
    }
}

// Gives the row its buttons under a key made from the row number; a click brings that key back,
// and entryOfRow turns it into a record. With neither right, or without the delegate, the list
// stays empty and the column is removed.
void CNetworkConnectWhiteListPanel::addTableDelegate(int row)
{
    if (!m_pTable)
        return;
    QVector<UW::ButtonData> buttons;
    UW::CBaseTableColumnMultiButtonsDelegate* delegate =
        qobject_cast<UW::CBaseTableColumnMultiButtonsDelegate*>(m_pTable->columnDelegate(COL_OPERATIONS));
    if (delegate) {
        buttons = rowButtons(hasRight(RIGHT_DELETE), hasRight(RIGHT_EDIT));
        const QString& rowKey = CRowKeyText::of(row);
        delegate->setItemButtons(rowKey, buttons);
        delegate->setItemVisible(rowKey, true);
    }
    if (buttons.isEmpty())
        m_pTable->removeColumn(COL_OPERATIONS);
}

// Keeps the entries whose name contains the text anywhere. The comparison is by bytes and so
// case-sensitive: "vpn" finds "office-vpn" but not "VPN-2". Works on the loaded map, without
// asking the service.
void CNetworkConnectWhiteListPanel::filterTradeTable(QString text)
{
    m_vecFilterNames.clear();
    // An empty text matches every name: the map's own keys stand for the list, not a copy of
    // each (100 000 names, 2 cores: clearing the filter 2-4 ms faster).
    m_bFilterMatchesAll = text.isEmpty();
    if (!m_bFilterMatchesAll) {
        // The map's keys are compared in UTF-8, the same form entryOfRow uses for its lookup. In
        // UTF-8 a match cannot begin in the middle of a character, so searching bytes is exact for
        // Chinese names too.
        const std::string needle = text.toUtf8().toStdString();
        for (const auto& entry : m_mapWhiteList)
            if (entry.first.find(needle) != std::string::npos)
                m_vecFilterNames.append(entry.first);
    }
    updataMyTable();
    // The total passed is the size of the whole map, not the number of rows shown, so the line can
    // set the two against each other.
    m_pCountLine->setFilter(!text.isEmpty(), int(m_mapWhiteList.size()));
}

// The three kinds of event named here count as handled even when the id matches nothing; all
// others go on to CBaseWidget. The edit and delete handlers accept an empty handle, so the result
// of entryOfRow is passed on unchecked.
bool CNetworkConnectWhiteListPanel::handleEvent(int event, int id, int sub, QString text, void* data)
{
    switch (event) {
    case UW::EVT_BUTTON_CLICKED:
        if (id == ID_ADD)
            addEntry();
        else if (id == ID_REFRESH)
            request(m_strClientName);
        return true;
    case UW::EVT_LINEEDIT_ENTER:
        if (id == ID_FILTER)
            filterTradeTable(m_pFilterEdit->text());
        return true;
    case UW::EVT_TABLE_BUTTON_CLICKED:
        if (sub == BUTTON_DELETE)
            deleteEntry(entryOfRow(text));
        else if (sub == BUTTON_EDIT)
            editEntry(entryOfRow(text));
        return true;
    default:
        return UW::CBaseWidget::handleEvent(event, id, sub, text, data);
    }
}

// Goes from row to name to record, so it holds for whatever order the table shows, provided the
// name column is unaltered. Returns an empty handle when the map has no such name, for example for
// a row whose entry deleteEntry has just erased while the table still shows it.
boost::shared_ptr<rkservice::CNetworkConnectWhite> CNetworkConnectWhiteListPanel::entryOfRow(
    const QString& rowKey) const
{
    const int row = rowKey.toInt();
    const auto it = m_mapWhiteList.find(m_pTable->itemText(row, COL_NAME).toUtf8().toStdString());
    return it == m_mapWhiteList.end() ? boost::shared_ptr<rkservice::CNetworkConnectWhite>() : it->second;
}

// Made at first use, then kept and shared by adding and editing. It still carries the settings of
// its last use, so both addEntry and editEntry set the edit mode, the existing records and the
// title themselves.
COperatorNetworkConnectDialog* CNetworkConnectWhiteListPanel::entryDialog()
{
    if (!m_pEntryDialog)
        m_pEntryDialog = new COperatorNetworkConnectDialog(this);
    // At every opening: the user list may have arrived after the dialog was made.
    m_pEntryDialog->setUserList(m_vecUsers);
    return m_pEntryDialog;
}

// Prepares the dialog for an empty entry and then runs it. The two steps are separate so that
// slotOperator can call runAddDialog alone and bring the dialog back with the typed content, which
// clearData would wipe.
void CNetworkConnectWhiteListPanel::addEntry()
{
    COperatorNetworkConnectDialog* dialog = entryDialog();
    dialog->setEditable(true);
    dialog->setExistRecords(m_mapWhiteList, false);
    dialog->clearData();
    dialog->initUserList();
    dialog->setTitle(QStringLiteral("添加网络连接白名单"));
    dialog->showUserRow(0);
    dialog->userTableCombobox()->clearCheckItems();
    runAddDialog();
}

void CNetworkConnectWhiteListPanel::runAddDialog()
{
    COperatorNetworkConnectDialog* dialog = entryDialog();
    // exec() runs its own event loop, in which the panel may be destroyed. After it, no member may
    // be touched until the guard has confirmed that the panel still exists; a result other than 1
    // ends the action with nothing sent.
    const CModalGuard guard(this);
    if (dialog->exec() != 1 || !guard.alive())
        return;

    boost::shared_ptr<rkservice::CNetworkConnectWhite> record(new rkservice::CNetworkConnectWhite());
    dialog->getData(record);
    sendOperation(rkservice::OPERATE_ADD, record, OPERATOR_ADD);
}

void CNetworkConnectWhiteListPanel::deleteEntry(const boost::shared_ptr<rkservice::CNetworkConnectWhite>& record)
{
    // A row without an entry has nothing to delete.
    if (!record)
        return;
    const CModalGuard guard(this);
    const QMessageBox::StandardButton answer = UW::CMessageBox::information(
        nullptr, this, QStringLiteral("删除网络连接"), QStringLiteral("确定删除该网络连接？"),
        QStringLiteral("网络连接: %1 (%2)").arg(UW::sToQs(record->m_strName), endpointText(*record)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes || !guard.alive())
        return;
    // Erased before the service has answered, though the row stays until the reload; a refused
    // deletion comes back with that reload's fresh map. The caller's handle keeps the record, and
    // the name used here as the key, alive past the erase and until it is sent.
    m_mapWhiteList.erase(record->m_strName);
    m_vecResultOrder.clear(); // it may hold the record erased
    sendOperation(rkservice::OPERATE_DELETE, record, OPERATOR_DELETE);
}

void CNetworkConnectWhiteListPanel::editEntry(const boost::shared_ptr<rkservice::CNetworkConnectWhite>& record)
{
    if (!record)
        return;
    COperatorNetworkConnectDialog* dialog = entryDialog();
    dialog->setData(record);
    dialog->setEditable(false);
    dialog->setExistRecords(m_mapWhiteList, true);
    dialog->setTitle(QStringLiteral("编辑网络连接白名单"));
    runEditDialog(record);
}

// Split from editEntry for the same reason as runAddDialog: after a service fault it runs again
// without setData, so the edits remain in the dialog.
void CNetworkConnectWhiteListPanel::runEditDialog(const boost::shared_ptr<rkservice::CNetworkConnectWhite>& original)
{
    COperatorNetworkConnectDialog* dialog = entryDialog();
    const CModalGuard guard(this);
    if (dialog->exec() != 1 || !guard.alive())
        return;

    // The edits go into a new record because `original` is shared with the map. Until a save has
    // gone through, the table, the tooltips and a second attempt still work with the values as
    // loaded.
    boost::shared_ptr<rkservice::CNetworkConnectWhite> edited(new rkservice::CNetworkConnectWhite());
    dialog->getData(edited);
    // The service refuses the save if the entry changed since it was loaded.
    edited->m_nRevision = original->m_nRevision;
    sendOperation(rkservice::OPERATE_SAVE, edited, OPERATOR_EDIT, original);
}

void CNetworkConnectWhiteListPanel::sendOperation(int operateType,
                                                  const boost::shared_ptr<rkservice::CNetworkConnectWhite>& record,
                                                  OperatorType type,
                                                  const boost::shared_ptr<rkservice::CNetworkConnectWhite>& original)
{
    boost::shared_ptr<rkservice::COperateDataReq> req(new rkservice::COperateDataReq());
    req->m_nDataType = rkservice::DATA_TYPE_NETWORK_WHITE;
    req->m_nOperateType = operateType;
    req->m_vecDatas.push_back(record);
    // Notes what slotOperator needs to reopen the dialog, and must be set before the request goes
    // out. There is one slot for it, describing the latest operation; a deletion stores 0, as
    // there is no typed content to give back.
    m_nPendingSave = type == OPERATOR_ADD || type == OPERATOR_EDIT ? int(type) : 0;
    m_pPendingOriginal = original;

    showLoadingMask();
    const bool sent = CServiceRoute::operateAsync(
        m_strClientName, req,
        utils::CLifeGuard::guard(m_pLifeGuard, utils::CLifeGuard::OperateCallback(boost::bind(
                                                    &CNetworkConnectWhiteListPanel::onOperateData, this, _1, _2, type))));
    if (!sent)
        hideLoadingMask();
}

// Ends an operation in one of three ways. Success is reported and the list reloaded. A refusal of
// the entry itself is reported and reloaded too, without the dialog. Any other failure counts as a
// service fault, and an add or edit then gets its dialog back.
void CNetworkConnectWhiteListPanel::slotOperator(bool isError, QString msg,
                                                 CNetworkConnectWhiteListPanel::OperatorType type)
{
    // The flag is the success flag, whatever its name says.
    hideLoadingMask();
    const bool serviceFault = !isError && !CSaveFailure::isEntryRefusal(msg);
    // Nothing typed is lost when the service could not take it: the dialog comes back as it was.
    const bool giveBack = serviceFault && type == m_nPendingSave;
    // Copied and cleared before the message box, whose event loop could let another operation
    // start and store its own values. The copy also keeps the record alive while the reload
    // replaces the map, and with it the revision the user's edit was based on.
    const boost::shared_ptr<rkservice::CNetworkConnectWhite> original = m_pPendingOriginal;
    m_nPendingSave = 0;
    m_pPendingOriginal.reset();
    const CModalGuard guard(this);
    if (giveBack)
        UW::CMessageBox::information(nullptr, this, QStringLiteral("数据保存失败"), msg,
                                     QStringLiteral("输入的内容已保留, 关闭本提示后可再次保存。"), QMessageBox::Ok);
    else if (!isError)
        showInformation(this, QStringLiteral("数据保存失败"), msg);
    else if (type == OPERATOR_DELETE)
        showInformation(this, QStringLiteral("删除网络连接白名单"), QStringLiteral("操作成功"));
    else if (type == OPERATOR_EDIT || type == OPERATOR_ADD)
        showInformation(this, QStringLiteral("数据保存"), QStringLiteral("数据保存成功"));
    if (!guard.alive())
        return;
    // After a service fault the user has just read one error box; should the reload fail as well,
    // a second one is held back. After a refusal the reload reports its errors as usual.
    m_bQuietReload = serviceFault;
    request(m_strClientName);
    // The reload has merely been started at this point, so its answer may be handled while the
    // reopened dialog is on screen.
    if (giveBack && type == OPERATOR_ADD)
        runAddDialog();
    else if (giveBack && original)
        runEditDialog(original);
}

void CNetworkConnectWhiteListPanel::showLoadingMask()
{
    if (m_pLoadingMask)
        m_pLoadingMask->attach(this);
}

// No count is kept here: one call takes the mask down, however many requests raised it.
void CNetworkConnectWhiteListPanel::hideLoadingMask()
{
    if (m_pLoadingMask)
        m_pLoadingMask->hide();
}

} // namespace KDS
