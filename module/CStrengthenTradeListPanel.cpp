/*
 * Shows a client's whitelist of extension modules as a table and lets the user add, edit, delete,
 * monitor and check them. A load runs in two steps: request() fetches the entries,
 * slotMsgCallBack() rebuilds m_mapWhiteList and the rows, then requestAccounts() fetches the
 * accounts and its slot lifts the loading mask. Completions only emit signals; the slots touch
 * widgets and maps. Rows carry no record: the text of the name cell leads back to the map. Changes
 * go out through sendOperate(), and slotOperator() reports the outcome and reloads. Modal dialogs
 * run nested event loops, so state may change while they are open.
 */
#include "module/CStrengthenTradeListPanel.h"

#include "module/COperatorStrengthenTradeDialog.h"
#include "monitor/CRunDetailDialog.h"
#include "safety/CCheckResultDlg.h"
#include "safety/CSafetyCheck.h"
#include "common/CModalGuard.h"
#include "common/CNameMapT.h"
#include "common/CRowKeyText.h"
#include "common/CPanelRecords.h"
#include "common/CServiceRoute.h"
#include "common/CEntryUsers.h"
#include "common/CPanelKeys.h"
#include "common/CSaveFailure.h"
#include "common/CTableCountLine.h"

#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CBaseTableColumnSimpleTextDelegate.h"
#include "kit/CLineEdit.h"
#include "kit/CLoadingMaskWidget.h"
#include "kit/CMessageBox.h"
#include "kit/CSimpleTextWidget.h"
#include "kit/CSmallNormalButton.h"
#include "kit/CStandardTable.h"
#include "kit/CTableActions.h"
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
#include "utils/LuaModuleCtrl.h"
#include "tradequery/CStrengthenTradeQueryDialog.h"

#include <QPainter>
#include <QPointer>
#include <QTableView>
#include <boost/bind/bind.hpp>
#include <list>

using namespace boost::placeholders;

namespace KDS {

namespace {
// Given to the kit widgets at construction and received back as the id argument of handleEvent(),
// which tells the buttons and the filter box apart by them.
enum {
    ID_REFRESH = 0,
    ID_ADD = 1,
    ID_FILTER = 3
};

// Column indexes for headers, delegates and cell texts alike. They run from 0 without a gap and
// must agree with the count given to setColumnCount().
enum {
    COL_NAME = 0,
    COL_RUN_STATE = 1,
    COL_OPERATE = 2,
    COL_CHECK = 3,
    COL_SCOPE = 4,
    COL_REMARK = 5
};

// These arrive as the sub argument of a table button click, while the row comes separately as
// text. A new button needs an entry here, a place in rowButtons() and a branch in handleEvent().
enum {
    BTN_DELETE = 80,
    BTN_EDIT = 81,
    BTN_RUN_MONITOR = 82,
    BTN_TRADE_QUERY = 83,
    BTN_SAFETY_CHECK = 84
};

// Passed unchanged to checkUserAuth(), so the numbers have to stay those the user manager knows.
// Changing one here would silently hide or show the matching button.
enum {
    RIGHT_ADD = 12531,
    RIGHT_EDIT = 12532,
    RIGHT_DELETE = 12533,
    RIGHT_RUN_MONITOR = 12534,
    RIGHT_TRADE_QUERY = 12536,
    RIGHT_SAFETY_CHECK = 12538
};

CUserManager* userManager() { return utils::CSingletonT<CUserManager>::instance(); }

// The button list of a row, by the rights held and the safety check state. Rows share the
// lists, so a row costs no allocation for them and the delegate measures each list once.
const QVector<UW::ButtonData>& rowButtons(bool del, bool edit, bool monitor, bool query, bool check, bool checking)
{
    // Function statics live until the program ends and the array never grows, so the returned
    // reference stays valid. No lock covers the filling: calls must come from one thread.
    static QVector<UW::ButtonData> lists[64];
    static bool made[64] = {};
    // One bit for each argument makes the index: delete, monitor and a running check give 1 + 4 +
    // 16 + 32 = 53. The checking bit counts only together with the check right, because without
    // that button its caption makes no difference. The highest key is 63, the last slot of the
    // array.
    const int key = (del ? 1 : 0) | (edit ? 2 : 0) | (monitor ? 4 : 0) | (query ? 8 : 0) | (check ? 16 : 0) |
                    (check && checking ? 32 : 0);
    // The flag is needed beside the list because an empty list is a valid result: key 0, no right
    // held, is made once like the others.
    if (!made[key]) {
        QVector<UW::ButtonData>& list = lists[key];
        if (del)
            list.append(UW::ButtonData(BTN_DELETE, QStringLiteral("删除"), 1));
        if (edit)
            list.append(UW::ButtonData(BTN_EDIT, QStringLiteral("编辑"), 1));
        if (monitor)
            list.append(UW::ButtonData(BTN_RUN_MONITOR, QStringLiteral("运行监控"), 1));
        if (query)
            list.append(UW::ButtonData(BTN_TRADE_QUERY, QStringLiteral("交易查询"), 1));
        if (check)
            list.append(UW::ButtonData(BTN_SAFETY_CHECK,
                                       checking ? QStringLiteral("停止") : QStringLiteral("开始安全性校验"), 1));
        made[key] = true;
    }
    return lists[key];
}

bool hasRight(int right) { return userManager()->checkUserAuth(right); }

// The texts of a row's cells, in this order.
enum RowText { ROW_TEXT_NAME, ROW_TEXT_RUN_STATE, ROW_TEXT_SCOPE, ROW_TEXT_REMARK, ROW_TEXTS };

// The texts of a row for its record; touches nothing else.
void makeRowTexts(const rkservice::CFrameWorkWhite& record, QString* texts)
{
    texts[ROW_TEXT_NAME] = UW::sToQs(record.m_strName);
    // The state is derived, not stored: a module counts as running as long as its run info map has
    // an entry. editModule() and deleteModule() test the same map before they let a change
    // through.
    texts[ROW_TEXT_RUN_STATE] = record.m_mapRunInfo.empty() ? QStringLiteral("-") : QStringLiteral("运行中");
    // An empty user list means the entry applies to everybody, so removing the last user of a
    // custom entry turns it into a global one. With three user ids the cell says custom.
    texts[ROW_TEXT_SCOPE] = record.m_vecUserIds.empty() ? QStringLiteral("全局") : QStringLiteral("自定义");
    texts[ROW_TEXT_REMARK] = UW::sToQs(record.m_strRemark);
}

boost::shared_ptr<rkservice::CItsmQueryDataReq> queryRequest(int dataType)
{
    boost::shared_ptr<rkservice::CItsmQueryDataReq> req(new rkservice::CItsmQueryDataReq());
    req->m_nDataType = dataType;
    return req;
}
} // namespace

CStrengthenTradeListPanel::CStrengthenTradeListPanel(QWidget* /*parent*/)
    : KDS::IitsmDockableWidget(false, QStringLiteral("strengthentrade"), nullptr),
      m_pSafetyCheck(new CSafetyCheck(this, this, "KDS::CStrengthenTradeListPanel")),
      m_pLifeGuard(utils::CLifeGuard::create())
{
    // The widgets come first and the signals next, with the first query last: its completion emits
    // a signal that needs its slot connected by then.
    createUi();
    qRegisterMetaType<CStrengthenTradeListPanel::OperatorType>("CStrengthenTradeListPanel::OperatorType");

    connect(this, &CStrengthenTradeListPanel::sigOperator, this, &CStrengthenTradeListPanel::slotOperator);
    connect(this, &CStrengthenTradeListPanel::sigMsgCallBack, this, &CStrengthenTradeListPanel::slotMsgCallBack);
    connect(this, &CStrengthenTradeListPanel::sigQueryData, this, &CStrengthenTradeListPanel::slotQueryData);
    connect(this, &CStrengthenTradeListPanel::sigOnAccountInfo, this,
            &CStrengthenTradeListPanel::slotOnAccountInfo);
    connect(utils::CSingletonT<CItsmClientCenter>::instance(), &CItsmClientCenter::sigPushFrameWorkStation, this,
            &CStrengthenTradeListPanel::slotPushFrameWorkStation);

    // Fetches the users only. The entries are not loaded until switchSystem() names a client or a
    // reload is asked for.
    initData();
}

CStrengthenTradeListPanel::~CStrengthenTradeListPanel()
{
    // First: a completion still in flight must not reach a half-destroyed panel.
    m_pLifeGuard->invalidate();
    // The check's threads end before the panel's members go.
    m_pSafetyCheck.reset();
}

void CStrengthenTradeListPanel::setParam(const QString& /*param*/) {}

QString CStrengthenTradeListPanel::param() const
{
    return QString();
}

void CStrengthenTradeListPanel::switchSystem(int system, QString clientName)
{
    KDS::IitsmDockableWidget::switchSystem(system, clientName);
    // Another client's entries must not stay on screen, should this client's load fail.
    if (clientName != m_strClientName) {
        // Table, map and filter state are dropped together. m_vecResultOrder holds plain pointers
        // to records the map keeps alive, so it must not outlast the map's content.
        m_pTable->clear();
        m_mapWhiteList.clear();
        m_vecFilterNames.clear();
        m_bFilterMatchesAll = false;
        m_vecResultOrder.clear();
        m_mapAccounts.clear();
    }
    // Stored before the request, since the follow-up query for the accounts, the reloads and the
    // check keys all read the member and not the argument.
    m_strClientName = clientName;
    request(clientName);
}

bool CStrengthenTradeListPanel::isSafetyCheckAvailable() const
{
    // The user's right is asked first, and the module switch only when it is held. Both must
    // agree; otherwise the check column is removed and rows get no check button.
    if (!hasRight(RIGHT_SAFETY_CHECK))
        return false;
    // Built at the first call that gets past the right and then reused, as this method runs for
    // each row filled.
    static const std::list<std::string> path{"mdl_auth", "mdl_auth_strengthen_trade_safty_check"};
    return utils::CSingletonT<luawrapper::LuaModuleCtrl>::instance()->checkModule(path);
}

void CStrengthenTradeListPanel::createUi()
{
    UW::CWidgetList* topBar = new UW::CWidgetList(Qt::Horizontal, this);
    topBar->setFixedHeight(36);
    topBar->setSpacing(0);
    topBar->setMargin(3, 5, 0, 5);
    topBar->setMinimumWidth(900);

    m_pSearchLabel = new UW::CSimpleTextWidget(false, 0, QStringLiteral("查询功能扩展模块: "), topBar);
    topBar->addFixedWidget(m_pSearchLabel, UW::ANCHOR_LEADING);

    m_pFilterEdit = new UW::CLineEdit(ID_FILTER, false, topBar);
    m_pFilterEdit->setFixedSize(190, 26);
    m_pFilterEdit->setEmptyHintText(QStringLiteral("请输入模块名称, 按'Enter'查询"));
    m_pFilterEdit->setEmptyHintColor(QStringLiteral("clr_lineedit_empty_hint"));
    topBar->addFixedWidget(m_pFilterEdit, UW::ANCHOR_LEADING);

    UW::CSmallNormalButton* refreshButton = new UW::CSmallNormalButton(ID_REFRESH, true, 1, topBar);
    refreshButton->setFixedSize(70, 26);
    refreshButton->setText(QStringLiteral("立即刷新"));
    topBar->addFixedSpace(15);
    topBar->addFixedWidget(refreshButton, UW::ANCHOR_CENTER);

    // Decided once, when the panel is built: a right granted later does not bring the button in,
    // and m_pAddButton is assigned only here.
    if (hasRight(RIGHT_ADD)) {
        m_pAddButton = new UW::CSmallNormalButton(ID_ADD, true, 1, topBar);
        m_pAddButton->setFixedSize(150, 26);
        m_pAddButton->setText(QStringLiteral("添加功能扩展模块白名单"));
        topBar->addFixedSpace(15);
        topBar->addFixedWidget(m_pAddButton, UW::ANCHOR_CENTER);
    }

    UW::CWidgetList* body = new UW::CWidgetList(Qt::Vertical, this);

    m_pTable = new UW::CStandardTable(0, body, 0x1ff);
    m_pTable->setColumnCount(6);
    m_pTable->setColumnHeader(COL_NAME, QStringLiteral("功能扩展模块"));
    m_pTable->setColumnHeader(COL_RUN_STATE, QStringLiteral("运行状态"));
    m_pTable->setColumnHeader(COL_OPERATE, QStringLiteral("操作"));
    m_pTable->setColumnHeader(COL_CHECK, QStringLiteral("安全校验结果"));
    m_pTable->setColumnHeader(COL_SCOPE, QStringLiteral("范围"));
    m_pTable->setColumnHeader(COL_REMARK, QStringLiteral("备注"));
    m_pTable->setColumnDelegate(COL_OPERATE, new UW::CBaseTableColumnMultiButtonsDelegate(COL_OPERATE, m_pTable));
    // The column is either given a delegate or removed at construction, which is why later code
    // tests the delegate it gets back for null before writing a check cell.
    if (isSafetyCheckAvailable())
        m_pTable->setColumnDelegate(COL_CHECK, new UW::CBaseTableColumnSimpleTextDelegate(COL_CHECK, m_pTable));
    else
        m_pTable->removeColumn(COL_CHECK);

    body->setSpacing(0);
    body->setMargin(0, 0, 0, 0);
    body->addFixedWidget(topBar, UW::ANCHOR_CENTER);
    body->addStretchWidget(m_pTable, 1, UW::ANCHOR_CENTER);
    UW::CTableActions::of(m_pTable->view())->setTableName(QStringLiteral("功能扩展模块白名单"));
    m_pCountLine = new CTableCountLine(m_pTable, body);
    body->addFixedWidget(m_pCountLine, UW::ANCHOR_CENTER);
    new CPanelKeys(this, m_pFilterEdit, refreshButton, m_pTable, COL_OPERATE, BTN_DELETE);
    // The name cell shows the module's MD5, a custom entry's scope cell its users.
    m_pTable->setToolTipProvider([this](int row, int column) {
        if (column != COL_NAME && column != COL_SCOPE)
            return QString();
        // The cell text is turned back into the UTF-8 key of the map. Going by name and not by row
        // number keeps the tip right when the rows are filtered or sorted.
        const auto it = m_mapWhiteList.find(m_pTable->itemText(row, COL_NAME).toUtf8().toStdString());
        if (it == m_mapWhiteList.end())
            return QString();
        if (column == COL_NAME)
            return QStringLiteral("MD5: %1").arg(UW::sToQs(it->second->m_strMd5));
        // A global entry has no users to list and so gets no tip. m_vecUsers is read at the moment
        // of hovering, so users that arrived after the rows were filled are named too.
        return it->second->m_vecUserIds.empty() ? QString() : CEntryUsers::namesText(it->second->m_vecUserIds, m_vecUsers);
    });
    setInnerStretchWidget(body, 0, 0, 0, 0);

    m_pLoadingMask = new UW::CLoadingMaskWidget(QStringLiteral("正在加载数据"), this);
    m_pLoadingMask->hide();
    m_pLoadingMask->holdRepaintsOf(m_pTable->view()->viewport());
}

void CStrengthenTradeListPanel::initData()
{
    // The user list always comes from the centre, whatever client the panel works against.
    const utils::CLifeGuard::QueryCallback done = boost::bind(&CStrengthenTradeListPanel::onData, this, _1, _2, _3);
    utils::CSingletonT<CItsmClientCenter>::instance()->queryData_async(
        queryRequest(rkservice::DATA_TYPE_USER), utils::CLifeGuard::guard(m_pLifeGuard, done), 0);
}

void CStrengthenTradeListPanel::request(QString clientName)
{
    if (m_pLoadingMask)
        m_pLoadingMask->attach(this);
    // The bound callback holds a plain this pointer. Wrapping it in the life guard is what keeps a
    // late completion off a destroyed panel, as the destructor invalidates that guard first; any
    // new asynchronous call needs the same wrapping.
    const utils::CLifeGuard::QueryCallback done =
        boost::bind(&CStrengthenTradeListPanel::onDataCallBack, this, _1, _2, _3);
    const bool sent = CServiceRoute::queryAsync(clientName, queryRequest(rkservice::DATA_TYPE_FRAMEWORK_WHITE),
                                                utils::CLifeGuard::guard(m_pLifeGuard, done));
    // No completion will come to hide it.
    if (!sent && m_pLoadingMask)
        m_pLoadingMask->hide();
    // The quiet flag is meant for the reply of this one request. Left set after a failed send, it
    // would swallow the error message of some later, unrelated reload.
    if (!sent)
        m_bQuietReload = false;
}

// Second step of a load, started by slotMsgCallBack() with the mask still up. If the query cannot
// be sent no slot will follow, so the mask has to be hidden here.
void CStrengthenTradeListPanel::requestAccounts()
{
    const utils::CLifeGuard::QueryCallback done =
        boost::bind(&CStrengthenTradeListPanel::onAccountInfo, this, _1, _2, _3);
    const bool sent = CServiceRoute::queryAsync(m_strClientName, queryRequest(rkservice::DATA_TYPE_ACCOUNT),
                                                utils::CLifeGuard::guard(m_pLifeGuard, done));
    if (!sent && m_pLoadingMask)
        m_pLoadingMask->hide();
}

// Like the three completions below it, this one does nothing but emit. With Qt's automatic
// connection type the slot then runs in the panel's own thread, whichever thread the completion
// came in on, so widgets and maps need no lock. The error is unpacked into a flag and a text
// before it crosses.
void CStrengthenTradeListPanel::onData(const utils::RKError& err, const std::vector<rkservice::IDataPtr>& records,
                                       bson::BSONObj /*obj*/)
{
    emit sigQueryData(err.isSuccess(), records, UW::sToQs(err.errorMsg()));
}

void CStrengthenTradeListPanel::onDataCallBack(const utils::RKError& err,
                                               const std::vector<rkservice::IDataPtr>& records,
                                               bson::BSONObj /*obj*/)
{
    emit sigMsgCallBack(err.isSuccess(), records, UW::sToQs(err.errorMsg()));
}

void CStrengthenTradeListPanel::onAccountInfo(const utils::RKError& err,
                                              const std::vector<rkservice::IDataPtr>& records,
                                              bson::BSONObj /*obj*/)
{
    emit sigOnAccountInfo(err.isSuccess(), records, UW::sToQs(err.errorMsg()));
}

// The type was bound in by sendOperate(), so the slot can tell which kind of change this reply
// belongs to.
void CStrengthenTradeListPanel::onOperateData(const utils::RKError& err, bson::BSONObj /*obj*/, OperatorType type)
{
    emit sigOperator(err.isSuccess(), UW::sToQs(err.errorMsg()), int(type));
}

void CStrengthenTradeListPanel::slotQueryData(bool /*ok*/, const std::vector<rkservice::IDataPtr>& records,
                                              QString /*msg*/)
{
    // Adds to m_vecUsers without clearing it, which fits a query sent once, from initData().
    // Asking again would need the list emptied first, or users would appear twice.
    CPanelRecords::appendSelectableUsers(records, m_vecUsers);
}

void CStrengthenTradeListPanel::slotMsgCallBack(bool ok, const std::vector<rkservice::IDataPtr>& records,
                                                QString msg)
{
    // Taken and cleared before anything else, so the silence covers exactly one reply, whether
    // that reply is a success or a failure.
    const bool quiet = m_bQuietReload;
    m_bQuietReload = false;
    // A failed load leaves the table and the map as they were, and the accounts are not asked for.
    // The mask goes before the message box, which would otherwise sit over a panel still shown as
    // loading.
    if (!ok) {
        if (m_pLoadingMask)
            m_pLoadingMask->hide();
        if (!quiet)
            UW::CMessageBox::information(nullptr, this, QStringLiteral("提示"), msg, QMessageBox::Ok);
        return;
    }

    // The mask stays up until the accounts have arrived.
    m_pTable->clear();
    typedef CNameMapT<rkservice::CFrameWorkWhite> NameMap;
    // The table shows what the filter box says, after a reload as after Enter.
    const QString filter = m_pFilterEdit->text();
    // With a filter the map must be complete before any row is made, because filterTradeTable()
    // walks it. Without one the rows come straight from the records and can be filled while the
    // map is being built.
    if (!filter.isEmpty()) {
        NameMap::rebuild(m_mapWhiteList, records);
        NameMap::resultOrder(m_mapWhiteList, records, m_vecResultOrder);
        filterTradeTable(filter);
    } else {
        m_pCountLine->setFilter(false, 0);
        // The rows need no name look-up: the name map is built beside them.
        NameMap::rebuildWhile(m_mapWhiteList, records, [this, &records] {
            // The order list is filled first because fillRows() reads it on the next line. Its
            // pointers refer to records owned elsewhere, here by the reply and afterwards by the
            // map.
            NameMap::recordsOf(records, m_vecResultOrder);
            fillRows(m_vecResultOrder);
            // While the map is finished: the rows reach the view, and a sorted column its keys
            // (the map takes the longer at 1 000 000 entries on 2 cores: a sorted reload took
            // 740-940 ms, 560-770 ms so).
            m_pTable->flush();
        });
    }
    // No name twice: each record is the map's own.
    if (m_vecResultOrder.size() != m_mapWhiteList.size())
        m_vecResultOrder.clear();

    // A module deleted elsewhere takes its check result with it; a check of it ends.
    m_pSafetyCheck->keepOnly(m_strClientName.toUtf8().toStdString(),
                             [this](const std::string& name) { return m_mapWhiteList.count(name) != 0; });

    // An open run detail dialog shows the reloaded record of its module (an empty handle,
    // which it ignores, when the module is gone).
    if (m_pRunDetailDialog && m_pRunDetailDialog->isVisible()) {
        // The dialog object is kept after closing, so being non-null does not mean it is open;
        // hence the visibility test. The client is set before the record, in the same order as in
        // showRunDetail().
        m_pRunDetailDialog->setClientName(m_strClientName);
        const auto it = m_mapWhiteList.find(m_pRunDetailDialog->getModuleName());
        m_pRunDetailDialog->setData(it == m_mapWhiteList.end() ? boost::shared_ptr<rkservice::CFrameWorkWhite>()
                                                               : it->second);
    }

    // Reached only when the entries were loaded. The mask is still up at this point and is now in
    // the hands of the account query and its slot.
    requestAccounts();
}

void CStrengthenTradeListPanel::slotOnAccountInfo(bool ok, const std::vector<rkservice::IDataPtr>& records,
                                                  QString msg)
{
    // The entries already stand in the table, so a failure here costs only the new accounts:
    // m_mapAccounts keeps its previous content and the rows remain usable.
    if (!ok) {
        if (m_pLoadingMask)
            m_pLoadingMask->hide();
        UW::CMessageBox::information(nullptr, this, QStringLiteral("提示"), msg, QMessageBox::Ok);
        return;
    }
    m_mapAccounts = CPanelRecords::accountsByKey(records);
    // The rows are laid out before the mask goes, so both show in one repaint.
    m_pTable->flush();
    if (m_pLoadingMask)
        m_pLoadingMask->hide();
}

void CStrengthenTradeListPanel::slotPushFrameWorkStation()
{
    // A push carries no data of its own here; it just triggers a full reload for the current
    // client. Text in the filter box is applied again when the reply comes.
    request(m_strClientName);
}

// Moves the strings out of the array, leaving it with unspecified content. The caller must run
// makeRowTexts() again before the next row and must not read a text from it afterwards.
void CStrengthenTradeListPanel::writeRowTexts(int row, QString* texts)
{
    m_pTable->setItemText(row, COL_NAME, std::move(texts[ROW_TEXT_NAME]), true);
    m_pTable->setItemText(row, COL_RUN_STATE, std::move(texts[ROW_TEXT_RUN_STATE]), true);
    m_pTable->setItemText(row, COL_SCOPE, std::move(texts[ROW_TEXT_SCOPE]), true);
    m_pTable->setItemText(row, COL_REMARK, std::move(texts[ROW_TEXT_REMARK]), true);
}

void CStrengthenTradeListPanel::addTableDelegate(int row)
{
    if (!m_pTable)
        return;
    // For a row already in the table: the key is read from its name cell, so that text must be
    // written before this is called. fillRows() knows the state already and uses the other
    // overload.
    addTableDelegate(row, isSafetyCheckAvailable() ? m_pSafetyCheck->state(checkKey(row)) : CSafetyCheck::NONE);
}

void CStrengthenTradeListPanel::addTableDelegate(int row, int checkState)
{
    if (!m_pTable)
        return;
    const bool safetyCheck = isSafetyCheckAvailable();
    // The delegates address a row by its number as text, so row 12 has the key "12". The same text
    // comes back with a click and is turned into a number again in handleEvent().
    const QString& rowKey = CRowKeyText::of(row);

    UW::CBaseTableColumnMultiButtonsDelegate* buttons =
        qobject_cast<UW::CBaseTableColumnMultiButtonsDelegate*>(m_pTable->columnDelegate(COL_OPERATE));
    QVector<UW::ButtonData> list;
    if (buttons) {
        // Every right asked for every row, in the order of the buttons.
        const bool del = hasRight(RIGHT_DELETE);
        const bool edit = hasRight(RIGHT_EDIT);
        const bool monitor = hasRight(RIGHT_RUN_MONITOR);
        const bool query = hasRight(RIGHT_TRADE_QUERY);
        // QVector shares its data implicitly, so this copy of the shared list costs a reference
        // count and no allocation.
        list = rowButtons(del, edit, monitor, query, safetyCheck, checkState == CSafetyCheck::RUNNING);
        buttons->setItemButtons(rowKey, list);
        buttons->setItemVisible(rowKey, true);
    }

    // The list stays empty when the user holds none of the rights, and then the whole column goes.
    // With the safety check available the list has at least that button, so a user holding only
    // the check right still gets both columns.
    if (list.isEmpty()) {
        m_pTable->removeColumn(COL_OPERATE);
    } else if (safetyCheck) {
        UW::CBaseTableColumnSimpleTextDelegate* check =
            qobject_cast<UW::CBaseTableColumnSimpleTextDelegate*>(m_pTable->columnDelegate(COL_CHECK));
        if (check) {
            switch (checkState) {
            case CSafetyCheck::RUNNING:
                check->setItemText(rowKey, QStringLiteral("校验中"), false);
                check->setItemColorKey(rowKey, QStringLiteral("clr_text_default"), false);
                check->setItemClickable(rowKey, false, false);
                break;
            case CSafetyCheck::NONE:
                check->setItemText(rowKey, QString(), false);
                break;
            case CSafetyCheck::PASSED:
                check->setItemText(rowKey, QStringLiteral("校验通过"), false);
                check->setItemColorKey(rowKey, QStringLiteral("clr_text_default"), false);
                check->setItemClickable(rowKey, false, false);
                break;
            case CSafetyCheck::FAILED:
                check->setItemText(rowKey, QStringLiteral("校验未通过"), false);
                check->setItemColorKey(rowKey, QStringLiteral("clr_global_rise"), false);
                // A failed result is the one state that can be clicked. The click arrives as a
                // table text event and opens the report through showCheckResult().
                check->setItemClickable(rowKey, true, true);
                break;
            }
        }
    }

    m_pTable->adjustColumnWidth();
}

void CStrengthenTradeListPanel::filterTradeTable(QString text)
{
    m_vecFilterNames.clear();
    // The matching entries are kept from the walk, so the rows need no look-up by name.
    std::vector<const rkservice::CFrameWorkWhite*> entries;
    // An empty text matches every name: the map's own keys stand for the list, not a copy of
    // each (100 000 names, 2 cores: clearing the filter 1-2 ms faster).
    m_bFilterMatchesAll = text.isEmpty();
    if (m_bFilterMatchesAll) {
        allEntries(entries);
    } else {
        // The match is a substring search over UTF-8 bytes and respects case: "abc" finds "xabc1"
        // but not "ABC1". Since a UTF-8 character never begins inside another, Chinese text cannot
        // match halfway through a character.
        const std::string needle = text.toUtf8().toStdString();
        for (const auto& entry : m_mapWhiteList) {
            if (entry.first.find(needle) != std::string::npos) {
                // The name is remembered even if its handle is empty; such an entry just gives no
                // row, because fillRows() dereferences what it is given.
                m_vecFilterNames.append(entry.first);
                if (entry.second)
                    entries.push_back(entry.second.get());
            }
        }
    }
    m_pTable->clear();
    fillRows(entries);
    // The number passed is the size of the whole map, not of the matches: with 3 hits among 50
    // entries the count line receives 50.
    m_pCountLine->setFilter(!text.isEmpty(), int(m_mapWhiteList.size()));
}

// Fills the table again from the entries already held, without asking the service. The names kept
// by filterTradeTable() are looked up afresh, so the rows show the records the map holds now, not
// those it held when the filter ran.
void CStrengthenTradeListPanel::updataMyTable()
{
    m_pTable->clear();
    std::vector<const rkservice::CFrameWorkWhite*> entries;
    if (m_bFilterMatchesAll)
        allEntries(entries);
    else
        CNameMapT<rkservice::CFrameWorkWhite>::entriesNamed(m_mapWhiteList, false, m_vecFilterNames, entries);
    fillRows(entries);
}

void CStrengthenTradeListPanel::allEntries(std::vector<const rkservice::CFrameWorkWhite*>& entries) const
{
    // An empty m_vecResultOrder is a normal argument here: a delete or a repeated name in the
    // reply clears it. The map is then the remaining source of the entries.
    CNameMapT<rkservice::CFrameWorkWhite>::allEntries(m_mapWhiteList, m_pTable->sortColumn() >= 0, m_vecResultOrder, entries);
}

// Appends one row for each entry. It does not clear the table, which is up to the caller, and the
// pointers must be non-null and stay valid throughout, as each is dereferenced.
void CStrengthenTradeListPanel::fillRows(const std::vector<const rkservice::CFrameWorkWhite*>& entries)
{
    // Check states are looked up by the record's own name, and not at all when there are none.
    // They are copied at once unless they outnumber an eighth of the rows: two locks a row were a
    // third of the rows' time (1 000 000 rows with 2 000 results: 640-690 ms of rows, 460-520 ms
    // so), where copying 500 000 results made a filter's 100 000 rows 2.5 times slower and
    // 1 000 000 rows no faster.
    const bool anyCheck = isSafetyCheckAvailable() && m_pSafetyCheck->hasResults();
    // Converted once before the loop and not per row, and left empty when no state will be looked
    // up.
    const std::string client = anyCheck ? m_strClientName.toUtf8().toStdString() : std::string();
    CCheckStates states;
    // With 1 000 rows the limit is 125 results. If the copy is refused for exceeding it, eachRow
    // becomes true and each row asks the check itself; without any results states stays empty and
    // serves the look-ups below.
    const bool eachRow = anyCheck && !m_pSafetyCheck->states(client, entries.size() / 8, states);
    QString texts[ROW_TEXTS];
    for (size_t i = 0; i < entries.size(); ++i) {
        // After a filter the entries come in name order, scattered over memory the load left
        // long ago: each row waited for its record, then for its name. Both are asked for ahead,
        // the record's three cache lines a row reads first (100 000 rows, 2 cores: clearing the
        // filter took 53-55 ms, 37-41 ms so, where a load takes 40-46 ms).
        if (i + 16 < entries.size()) {
            __builtin_prefetch(&entries[i + 16]->m_strName);
            __builtin_prefetch(&entries[i + 16]->m_strRemark);
            __builtin_prefetch(&entries[i + 16]->m_mapRunInfo);
        }
        if (i + 8 < entries.size())
            __builtin_prefetch(entries[i + 8]->m_strName.data());
        const int row = m_pTable->appendRow();
        makeRowTexts(*entries[i], texts);
        writeRowTexts(row, texts);
        // The name is taken from the record because writeRowTexts() has just moved the text out of
        // the array.
        const std::string& name = entries[i]->m_strName;
        addTableDelegate(row, eachRow ? m_pSafetyCheck->state(client, name) : states.of(name));
    }
}

// Results belong to a pair of client and module name, so a module of the same name on two clients
// has two separate results. Both parts are UTF-8, matching the keys fillRows() uses.
std::pair<std::string, std::string> CStrengthenTradeListPanel::checkKey(int row) const
{
    return std::make_pair(m_strClientName.toUtf8().toStdString(), m_pTable->itemText(row, COL_NAME).toUtf8().toStdString());
}

void CStrengthenTradeListPanel::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(252, 252, 252));
}

// Finds the record through the name shown, so sorting or filtering cannot lead to a wrong entry.
// The result is empty for a row whose module was just deleted and that waits for the reload. The
// returned handle shares ownership: the record stays alive in a dialog even if a reload replaces
// the map meanwhile.
boost::shared_ptr<rkservice::CFrameWorkWhite> CStrengthenTradeListPanel::rowRecord(int row) const
{
    const auto it = m_mapWhiteList.find(m_pTable->itemText(row, COL_NAME).toUtf8().toStdString());
    if (it == m_mapWhiteList.end())
        return boost::shared_ptr<rkservice::CFrameWorkWhite>();
    return it->second;
}

void CStrengthenTradeListPanel::showRunningRefusal(int row)
{
    UW::CMessageBox::information(nullptr, this, QStringLiteral("错误提示"),
                                 QStringLiteral("功能扩展模块 %1 正在运行, 请勿操作")
                                     .arg(m_pTable->itemText(row, COL_NAME), 0, QLatin1Char(' ')),
                                 QMessageBox::Ok, QMessageBox::NoButton);
}

bool CStrengthenTradeListPanel::handleEvent(int event, int id, int sub, QString text, void* data)
{
    // The handled kinds of event return true even when no id matches; anything else is passed on
    // to the base widget.
    switch (event) {
    case UW::EVT_BUTTON_CLICKED:
        if (id == ID_ADD)
            addModule();
        else if (id == ID_REFRESH)
            request(m_strClientName);
        return true;
    case UW::EVT_LINEEDIT_ENTER:
        if (id == ID_FILTER)
            filterTradeTable(m_pFilterEdit->text());
        return true;
    case UW::EVT_TABLE_TEXT_CLICKED:
        showCheckResult(text);
        return true;
    case UW::EVT_TABLE_BUTTON_CLICKED:
        // For table buttons sub names the button and text holds the row key, a decimal row number,
        // so "7" leads to row 7. The safety check takes the key as text because its delegates are
        // addressed by it.
        if (sub == BTN_DELETE)
            deleteModule(text.toInt(nullptr, 10));
        else if (sub == BTN_EDIT)
            editModule(text.toInt(nullptr, 10));
        else if (sub == BTN_RUN_MONITOR)
            showRunDetail(text.toInt(nullptr, 10));
        else if (sub == BTN_TRADE_QUERY)
            openTradeQuery(text.toInt(nullptr, 10));
        else if (sub == BTN_SAFETY_CHECK)
            toggleSafetyCheck(text);
        return true;
    default:
        return UW::CBaseWidget::handleEvent(event, id, sub, text, data);
    }
}

void CStrengthenTradeListPanel::openTradeQuery(int row)
{
    const boost::shared_ptr<rkservice::CFrameWorkWhite> record = rowRecord(row);
    if (!record)
        return;
    if (!m_pQueryDialog)
        m_pQueryDialog = new CStrengthenTradeQueryDialog(this);
    // Handed over at each opening, since the dialog is reused for other modules and every
    // successful account query replaces the map.
    m_pQueryDialog->setModuleInfo(UW::sToQs(record->m_strName), m_mapAccounts);
    m_pQueryDialog->exec();
}

void CStrengthenTradeListPanel::showRunDetail(int row)
{
    if (!m_pRunDetailDialog) {
        m_pRunDetailDialog = new CRunDetailDialog(this);
        m_pRunDetailDialog->setTitle(QStringLiteral("运行监控"));
        // After a refused change: show again what the service holds.
        QPointer<CStrengthenTradeListPanel> self(this);
        m_pRunDetailDialog->setReloadHandler([self]() {
            if (self)
                self->request(self->m_strClientName);
        });
    }
    m_pRunDetailDialog->setClientName(m_strClientName);
    // The handle may be empty when the row's module has left the map. The dialog is still opened
    // then, with no new record to show.
    m_pRunDetailDialog->setData(rowRecord(row));
    m_pRunDetailDialog->setUserList(m_vecUsers);
    m_pRunDetailDialog->exec();
}

void CStrengthenTradeListPanel::addModule()
{
    if (!m_pEntryDialog)
        m_pEntryDialog = new COperatorStrengthenTradeDialog(this);
    // At every opening: the user list may have arrived after the dialog was made.
    m_pEntryDialog->setUserList(m_vecUsers);
    // The dialog object is shared with editing, so name field, mode, title and contents must all
    // be set again here. Leaving one out would carry over what the last edit left behind.
    m_pEntryDialog->setNameEditable(true);
    m_pEntryDialog->setExistModuleNames(m_mapWhiteList, false);
    m_pEntryDialog->clearData();
    m_pEntryDialog->initUserList();
    m_pEntryDialog->setTitle(QStringLiteral("添加功能扩展模块白名单"));
    m_pEntryDialog->showUserRow(0);
    m_pEntryDialog->clearCheckUsers();
    runAddDialog();
}

// Shows the dialog without preparing it. slotOperator() relies on that: after a service fault it
// calls this directly, and the fields still hold what the user typed.
void CStrengthenTradeListPanel::runAddDialog()
{
    const CModalGuard guard(this);
    // exec() runs its own event loop, in which the panel can be destroyed. The guard is therefore
    // asked before any member is touched again; 1 is the dialog's accepted result.
    if (m_pEntryDialog->exec() != 1 || !guard.alive())
        return;

    boost::shared_ptr<rkservice::CFrameWorkWhite> record(new rkservice::CFrameWorkWhite());
    m_pEntryDialog->getData(record);
    sendOperate(rkservice::OPERATE_ADD, record, OPERATOR_ADD);
}

void CStrengthenTradeListPanel::editModule(int row)
{
    const boost::shared_ptr<rkservice::CFrameWorkWhite> found = rowRecord(row);
    if (!found)
        return; // the row is waiting for a reload after a delete
    // A running module is refused before the dialog opens. The test relies on the run info of the
    // last load, which a pushed reload keeps current.
    if (!found->m_mapRunInfo.empty()) {
        showRunningRefusal(row);
        return;
    }
    if (!m_pEntryDialog)
        m_pEntryDialog = new COperatorStrengthenTradeDialog(this);
    // At every opening: the user list may have arrived after the dialog was made.
    m_pEntryDialog->setUserList(m_vecUsers);
    m_pEntryDialog->setData(found);
    m_pEntryDialog->setNameEditable(false);
    m_pEntryDialog->setExistModuleNames(m_mapWhiteList, true);
    m_pEntryDialog->setTitle(QStringLiteral("编辑功能扩展模块白名单"));
    // The record found here is passed along as the state the user started from; the map may hold a
    // newer one by the time the dialog closes.
    runEditDialog(found);
}

void CStrengthenTradeListPanel::runEditDialog(const boost::shared_ptr<rkservice::CFrameWorkWhite>& original)
{
    const CModalGuard guard(this);
    if (m_pEntryDialog->exec() != 1 || !guard.alive())
        return;

    // The input goes into a new record and not into the original, which the map and an open dialog
    // may share. The table thus shows the new values only after the reload.
    boost::shared_ptr<rkservice::CFrameWorkWhite> record(new rkservice::CFrameWorkWhite());
    m_pEntryDialog->getData(record);
    // The service stores the blacklist of every save as sent: keep the module's own.
    record->m_vecBlackList = original->m_vecBlackList;
    // ... and only if nobody changed the module since it was loaded.
    record->m_nRevision = original->m_nRevision;
    sendOperate(rkservice::OPERATE_SAVE, record, OPERATOR_EDIT, original);
}

void CStrengthenTradeListPanel::deleteModule(int row)
{
    const boost::shared_ptr<rkservice::CFrameWorkWhite> found = rowRecord(row);
    // Also covers a second click on a row whose module has already been taken out of the map.
    if (!found)
        return;
    if (!found->m_mapRunInfo.empty()) {
        showRunningRefusal(row);
        return;
    }
    const CModalGuard guard(this);
    if (UW::CMessageBox::information(nullptr, this, QStringLiteral("删除功能扩展模块"),
                                     QStringLiteral("确定删除该功能扩展模块"),
                                     QStringLiteral("功能扩展模块: %1").arg(UW::sToQs(found->m_strName)),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) != QMessageBox::Yes ||
        !guard.alive())
        return;
    // Removed before the service answers, so buttons on the row still showing find no record and
    // do nothing. The reload after the reply settles it: a refused delete brings the entry back.
    m_mapWhiteList.erase(found->m_strName);
    m_vecResultOrder.clear(); // it may hold the record erased
    sendOperate(rkservice::OPERATE_DELETE, found, OPERATOR_DELETE);
}

void CStrengthenTradeListPanel::sendOperate(int operateType, const boost::shared_ptr<rkservice::CFrameWorkWhite>& record,
                                            OperatorType type,
                                            const boost::shared_ptr<rkservice::CFrameWorkWhite>& original)
{
    boost::shared_ptr<rkservice::COperateDataReq> req(new rkservice::COperateDataReq());
    req->m_nDataType = rkservice::DATA_TYPE_FRAMEWORK_WHITE;
    req->m_nOperateType = operateType;
    req->m_vecDatas.push_back(record);
    // Remembers which kind of save is under way so that slotOperator() can give the input back. A
    // delete has no typed input and stores 0.
    m_nPendingSave = type == OPERATOR_ADD || type == OPERATOR_EDIT ? int(type) : 0;
    // Empty except for an edit, where it is needed to reopen the dialog with the same blacklist
    // and revision.
    m_pPendingOriginal = original;
    if (m_pLoadingMask)
        m_pLoadingMask->attach(this);
    // The type travels with the callback, so the reply identifies its own operation and does not
    // depend on the pending members.
    const utils::CLifeGuard::OperateCallback done =
        boost::bind(&CStrengthenTradeListPanel::onOperateData, this, _1, _2, type);
    const bool sent = CServiceRoute::operateAsync(m_strClientName, req, utils::CLifeGuard::guard(m_pLifeGuard, done));
    if (!sent && m_pLoadingMask)
        m_pLoadingMask->hide();
}

void CStrengthenTradeListPanel::slotOperator(bool isError, QString msg, int type)
{
    // The flag is true on success, whatever its name says.
    if (m_pLoadingMask)
        m_pLoadingMask->hide();
    // Two kinds of failure are told apart. If the entry itself was refused, the message is shown
    // and the input is not brought back; any other failure counts as a fault of the service, after
    // which the same input may well succeed.
    const bool serviceFault = !isError && !CSaveFailure::isEntryRefusal(msg);
    // Nothing typed is lost when the service could not take it: the dialog comes back as it was.
    const bool giveBack = serviceFault && type == m_nPendingSave && m_pEntryDialog;
    // Copied and cleared before the first message box: the box runs an event loop, and a dialog
    // reopened below may store a new pending save through sendOperate().
    const boost::shared_ptr<rkservice::CFrameWorkWhite> original = m_pPendingOriginal;
    m_nPendingSave = 0;
    m_pPendingOriginal.reset();
    const CModalGuard guard(this);
    if (giveBack) {
        UW::CMessageBox::information(nullptr, this, QStringLiteral("数据保存失败"), msg,
                                     QStringLiteral("输入的内容已保留, 关闭本提示后可再次保存。"), QMessageBox::Ok);
    } else if (!isError) {
        UW::CMessageBox::information(nullptr, this, QStringLiteral("数据保存失败"), msg, QMessageBox::Ok,
                                     QMessageBox::NoButton);
    } else if (type == OPERATOR_DELETE) {
        UW::CMessageBox::information(nullptr, this, QStringLiteral("删除功能扩展模块"), QStringLiteral("操作成功"),
                                     QMessageBox::Ok, QMessageBox::NoButton);
    } else if (type == OPERATOR_EDIT || type == OPERATOR_ADD) {
        UW::CMessageBox::information(nullptr, this, QStringLiteral("数据保存"), QStringLiteral("数据保存成功"),
                                     QMessageBox::Ok, QMessageBox::NoButton);
    }
    if (!guard.alive())
        return;
    // The user has just been told about the service fault. If the reload fails for the same
    // reason, a second box would only repeat it and would cover the reopened dialog.
    m_bQuietReload = serviceFault;
    // Sent before a dialog is reopened, because that call blocks until the dialog closes. The
    // reload then finishes behind it.
    request(m_strClientName);
    // An add starts from nothing and needs no original. An edit can only be resumed with one, as
    // its revision and blacklist go into the record sent.
    if (giveBack && type == OPERATOR_ADD)
        runAddDialog();
    else if (giveBack && original)
        runEditDialog(original);
}

bool CStrengthenTradeListPanel::startSaftyCheck(int row)
{
    return m_pSafetyCheck->start(checkKey(row));
}

void CStrengthenTradeListPanel::requestIPWhiteList()
{
    m_pSafetyCheck->requestIPWhiteList();
}

void CStrengthenTradeListPanel::onIlleagleIPFind(std::string address)
{
    m_pSafetyCheck->onIlleagleIPFind(std::move(address));
}

void CStrengthenTradeListPanel::toggleSafetyCheck(const QString& rowKey)
{
    // Fetched from the table each time, because either column may have been removed for lack of
    // rights; without the button column there is nothing to toggle.
    UW::CBaseTableColumnMultiButtonsDelegate* buttons =
        qobject_cast<UW::CBaseTableColumnMultiButtonsDelegate*>(m_pTable->columnDelegate(COL_OPERATE));
    UW::CBaseTableColumnSimpleTextDelegate* check =
        qobject_cast<UW::CBaseTableColumnSimpleTextDelegate*>(m_pTable->columnDelegate(COL_CHECK));
    if (!buttons)
        return;

    const int row = rowKey.toInt(nullptr, 10);
    // The caption of the button is the state that decides between stopping and starting. It must
    // stay the same literal as in rowButtons() and in the branch below, or a running check could
    // not be stopped from its row.
    if (buttons->getText(rowKey, BTN_SAFETY_CHECK) == QStringLiteral("停止")) {
        m_pSafetyCheck->stop();
        buttons->setItemButtonText(rowKey, BTN_SAFETY_CHECK, QStringLiteral("开始安全性校验"));
        if (check) {
            const bool passed = m_pSafetyCheck->state(checkKey(row)) != CSafetyCheck::FAILED;
            check->setItemColorKey(rowKey, passed ? QStringLiteral("clr_text_default") : QStringLiteral("clr_global_rise"),
                                   false);
            check->setItemText(rowKey, passed ? QStringLiteral("校验通过") : QStringLiteral("校验未通过"), false);
            check->setItemClickable(rowKey, !passed, false);
        }
    } else {
        // Needed because starting may bring up a message box, whose event loop can see the panel
        // closed. The delegates fetched above are not used until the guard has confirmed the
        // panel.
        const CModalGuard guard(this);
        const bool started = startSaftyCheck(row);
        if (!guard.alive())
            return; // closed while a box was up
        // If the check did not start, button and cell keep their previous state, so an earlier
        // result remains readable.
        if (started) {
            buttons->setItemButtonText(rowKey, BTN_SAFETY_CHECK, QStringLiteral("停止"));
            if (check) {
                check->setItemText(rowKey, QStringLiteral("校验中"), true);
                check->setItemColorKey(rowKey, QStringLiteral("clr_text_default"), false);
                check->setItemClickable(rowKey, false, false);
            }
        }
    }
    m_pTable->update();
}

void CStrengthenTradeListPanel::showCheckResult(const QString& rowKey)
{
    const int row = rowKey.toInt(nullptr, 10);
    if (!m_pCheckResultDialog)
        m_pCheckResultDialog = new CCheckResultDlg(this);
    m_pCheckResultDialog->setModuleName(m_pTable->itemText(row, COL_NAME));
    CCheckReport report;
    // Looked up by client and module name, not by row, so the report belongs to the module shown
    // in the title even after the rows were filled anew.
    if (m_pSafetyCheck->report(checkKey(row), report)) {
        m_pCheckResultDialog->setData(report.addresses);
        m_pCheckResultDialog->setDetails(report);
    }
    m_pCheckResultDialog->exec();
}

} // namespace KDS
