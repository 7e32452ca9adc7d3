/*
 * Lists who is running one module, stops runs on request and applies blacklist changes to the
 * module's record. setData fills both tables from the record; a click or the blacklist widget's
 * signal then changes that record first and posts it with requestOperate, so the request already
 * holds the new list. Results return through onForceStopResult and onSaveResult, which hand a
 * message over to the dialog's own thread; a failure also calls the reload handler. m_mapUserRows
 * maps each listed user to his rows in the run table, so rows have to be removed through
 * removeRunRow to keep its numbers right.
 */
#include "monitor/CRunDetailDialog.h"

#include "common/CModalGuard.h"
#include "common/CQueuedCall.h"
#include "common/CServiceRoute.h"
#include "monitor/CBlackNameListWidget.h"

#include "kit/CBaseTableColumnMultiButtonsDelegate.h"
#include "kit/CItsmFrameWidget.h"
#include "kit/CMessageBox.h"
#include "kit/CStandardSimpleTable.h"
#include "kit/CTableActions.h"
#include "kit/CVScrollWidgetList.h"
#include "kit/CWidgetList.h"
#include "kit/KitEvents.h"
#include "kit/StringConv.h"
#include "records/COperateDataReq.h"
#include "records/DataTypes.h"

#include <algorithm>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/bind/bind.hpp>

using namespace boost::placeholders;

namespace KDS {

namespace {
enum { ID_RUN_TABLE = 0, ID_STOP_BUTTONS = 1 };
enum { COL_USER = 0, COL_ADDRESS = 1, COL_STARTED = 2, COL_OPERATE = 3 };
enum { BTN_STOP = 1 };
// The run table's 300 plus the blacklist frame's 285; the constructor uses it as a lower limit.
const int kListHeight = 585;
} // namespace

CRunDetailDialog::CRunDetailDialog(QWidget* parent)
    : UW::CCommonDialog(parent), m_pLifeGuard(utils::CLifeGuard::create())
{
    // Qt can carry an argument through a queued connection only if its type is registered;
    // sigUpdateBlackList has a QSet<QString>.
    qRegisterMetaType<QSet<QString>>("QSet<QString>");

    UW::CWidgetList* inner = new UW::CWidgetList(Qt::Vertical, this);
    inner->setMargin(0, 0, 0, 0);
    m_pScrollList = new UW::CVScrollWidgetList(UW::CVScrollWidgetList::FLAG_FIT_WIDTH, inner);
    inner->addStretchWidget(m_pScrollList, 1, UW::ANCHOR_CENTER);

    UW::CWidgetList* list = new UW::CWidgetList(Qt::Vertical);
    list->setMargin(0, 3, 6, 3);

    KDS::CItsmFrameWidget* runFrame = new KDS::CItsmFrameWidget(QStringLiteral("运行详情"), list);
    m_pRunTable = new UW::CStandardSimpleTable(ID_RUN_TABLE, runFrame);
    m_pRunTable->setColumnCount(4);
    m_pRunTable->setColumnHeader(COL_USER, QStringLiteral("用户"));
    m_pRunTable->setColumnHeader(COL_ADDRESS, QStringLiteral("ip地址"));
    m_pRunTable->setColumnHeader(COL_STARTED, QStringLiteral("运行开始时间"));
    m_pRunTable->setColumnHeader(COL_OPERATE, QStringLiteral("操作"));
    m_pStopButtons = new UW::CBaseTableColumnMultiButtonsDelegate(ID_STOP_BUTTONS, m_pRunTable);
    m_pRunTable->setColumnDelegate(COL_OPERATE, m_pStopButtons);
    m_pRunTable->setFixedHeight(300);
    UW::CTableActions::of(m_pRunTable->view())->setTableName(QStringLiteral("运行详情"));
    runFrame->setInnerWidget(m_pRunTable);
    list->addFixedWidget(runFrame, UW::ANCHOR_CENTER);

    KDS::CItsmFrameWidget* blackFrame = new KDS::CItsmFrameWidget(QStringLiteral("黑名单"), list);
    m_pBlackList = new CBlackNameListWidget(blackFrame);
    blackFrame->setInnerWidget(m_pBlackList);
    blackFrame->setFixedHeight(285);
    list->addFixedWidget(blackFrame, UW::ANCHOR_CENTER);
    // At least the list's height, and never less than its frames need (their title strips
    // come on top of the table's and the blacklist's own heights).
    list->setFixedHeight(std::max(kListHeight, list->sizeHint().height()));
    m_pScrollList->setInnerWidget(list);

    setInnerWidget(inner);
    setFixedSize(620, 660);

    // The signal is the dialog's own, so that a completion can emit it from another thread: the
    // default connection then queues the call, and the message box opens in the dialog's thread.
    connect(this, &CRunDetailDialog::sigForceStopUser, this, &CRunDetailDialog::slotForceStopUser);
    connect(m_pBlackList, &CBlackNameListWidget::sigUpdateBlackList, this, &CRunDetailDialog::slotUpdateBlackList);
}

CRunDetailDialog::~CRunDetailDialog()
{
    // First: a completion still in flight must not reach a half-destroyed dialog.
    m_pLifeGuard->invalidate();
}

// Requests are routed by this name. It has to be set before setData, which may already send a
// forced stop.
void CRunDetailDialog::setClientName(const QString& clientName)
{
    m_strClientName = clientName;
}

// Empty until setData has been given a record.
std::string CRunDetailDialog::getModuleName() const
{
    return m_pRecord ? m_pRecord->m_strName : std::string();
}

void CRunDetailDialog::setUserList(const std::vector<boost::shared_ptr<rkservice::CItsmUserInfo>>& users)
{
    if (m_pBlackList)
        m_pBlackList->setUserList(users);
}

// Called by reportFailure after its message box; with an empty handler nothing is reloaded.
void CRunDetailDialog::setReloadHandler(const std::function<void()>& handler)
{
    m_fnReload = handler;
}

// The record is shared, not copied: later blacklist changes in this dialog are seen by everyone
// else who holds it. A null record leaves the dialog as it was.
void CRunDetailDialog::setData(const boost::shared_ptr<rkservice::CFrameWorkWhite>& record)
{
    if (!record)
        return;
    m_mapUserRows.clear();
    m_pRecord = record;
    // A refill after a failure must not send the stop again. Barred users still running would
    // cause the same request, which could fail again and bring the next box and reload, without
    // end. The mark counts for one fill only, so it is cleared at once.
    const bool sendStop = !m_bReloadAfterFailure;
    m_bReloadAfterFailure = false;

    if (m_pRunTable) {
        m_pRunTable->clear();
        // Lets stopRow notice that the table was refilled while its question was open.
        ++m_nFillCount;
        QString toStop;
        const std::vector<std::string>& blackList = record->m_vecBlackList;
        for (const auto& run : record->m_mapRunInfo) {
            std::vector<std::string> parts;
            boost::split(parts, run.first, boost::is_any_of(":"));
            // The key needs a user, an address and at least one more field: "u1:a1:7" gives three
            // parts and is listed, "u1:a1" gives two and is skipped.
            if (parts.size() < 3)
                continue;
            const std::string& user = parts[0];
            if (std::find(blackList.begin(), blackList.end(), user) != blackList.end()) {
                // Barred but still running: stopped below, not listed.
                toStop += UW::sToQs(user) + QLatin1Char(' ');
                continue;
            }
            const int row = m_pRunTable->appendRow();
            const QString key = QString::number(row, 10);
            m_pRunTable->setItemText(row, COL_USER, UW::sToQs(user), true);
            m_pRunTable->setItemText(row, COL_ADDRESS, UW::sToQs(parts[1]), true);
            m_pRunTable->setItemText(row, COL_STARTED, UW::sToQs(run.second), true);
            // A set, because one user may run the module several times and then has a row for each
            // run.
            m_mapUserRows[UW::sToQs(user)].insert(row);
            m_pStopButtons->setItemButtons(key, {UW::ButtonData(BTN_STOP, QStringLiteral("停止"), 1)});
            m_pStopButtons->setItemVisible(key, true);
        }
        m_pRunTable->adjustColumnWidth();
        m_pRunTable->update();
        // One request after the loop covers all barred users found. The names, each followed by a
        // space, are only for the success message.
        if (!toStop.isEmpty() && sendStop)
            requestOperate(toStop, KIND_FORCE_STOP);
    }

    if (m_pBlackList) {
        QSet<QString> users;
        for (const std::string& user : record->m_vecBlackList)
            users.insert(UW::sToQs(user));
        m_pBlackList->setBlackUsers(users);
    }
    update();
}

bool CRunDetailDialog::handleEvent(int event, int id, int sub, QString text, void* data)
{
    if (event == UW::EVT_TABLE_BUTTON_CLICKED) {
        if (sub == BTN_STOP)
            stopRow(text);
        return true;
    }
    return UW::CCommonDialog::handleEvent(event, id, sub, text, data);
}

// Stopping a run also puts its user on the blacklist, so both the record and the blacklist widget
// are updated here.
void CRunDetailDialog::stopRow(const QString& rowKey)
{
    int row = rowKey.toInt(nullptr, 10);
    if (!m_pRunTable || row < 0 || row >= m_pRunTable->rowCount())
        return;
    // Read before asking: a reload while the box is open may refill the table, and the user
    // confirmed is the one whose row was clicked.
    const QString user = m_pRunTable->itemText(row, COL_USER);
    const int fill = m_nFillCount;

    // The box runs its own event loop, in which this dialog can be destroyed. No member may be
    // touched afterwards until alive() has been checked.
    const CModalGuard guard(this);
    const QMessageBox::StandardButton answer = UW::CMessageBox::information(
        nullptr, this, QStringLiteral("提示"), QStringLiteral("用户正在使用，您确定要强制停止?"),
        QStringLiteral("用户: %1, 地址: %2").arg(user, m_pRunTable->itemText(row, COL_ADDRESS)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (!guard.alive() || answer != QMessageBox::Yes)
        return;

    // Before the request, because the posted record has to contain the user already.
    updateBlackList(QSet<QString>{user}, CBlackNameListWidget::OP_ADD);
    requestOperate(user, KIND_FORCE_STOP);
    // addUser emits no signal, so slotUpdateBlackList does not run and no second request is sent.
    if (m_pBlackList)
        m_pBlackList->addUser(user);
    if (fill == m_nFillCount) {
        removeRunRow(row);
        m_mapUserRows.remove(user);
    } else {
        // Refilled meanwhile: the clicked row is gone; the user's rows now are his runs.
        removeRunUsers(QSet<QString>{user}, CBlackNameListWidget::OP_ADD);
    }
}

// Handles the blacklist widget's add and delete. Adding a running user sends one forced stop with
// the changed record in place of a save; all other changes are sent as a save. If every user was
// declined, the set is empty and nothing is sent.
void CRunDetailDialog::slotUpdateBlackList(const QSet<QString>& requested, int nOp)
{
    QSet<QString> userSet = requested;
    if (nOp == CBlackNameListWidget::OP_ADD && !confirmStopOnBlacklist(userSet))
        return;
    updateBlackList(userSet, nOp);
    if (!userSet.isEmpty()) {
        QString running;
        if (nOp == CBlackNameListWidget::OP_ADD) {
            // Has to come before removeRunUsers, which drops these users from m_mapUserRows.
            for (const QString& user : userSet) {
                if (m_mapUserRows.contains(user))
                    running += user + QLatin1Char(' ');
            }
        }
        if (!running.isEmpty())
            requestOperate(running, KIND_FORCE_STOP);
        else
            requestOperate(QString(), nOp);
    }
    removeRunUsers(userSet, nOp);
}

// Takes declined users out of the set given. False means only that the dialog is gone; after a
// "No" the result is still true, possibly with an empty set.
bool CRunDetailDialog::confirmStopOnBlacklist(QSet<QString>& users)
{
    QStringList running;
    for (const QString& user : qAsConst(users))
        if (m_mapUserRows.contains(user))
            running << user;
    if (running.isEmpty())
        return true;
    running.sort();
    // Each with the addresses he runs the module from.
    QStringList named;
    for (const QString& user : qAsConst(running)) {
        QStringList addresses;
        for (int row : m_mapUserRows.value(user))
            addresses << m_pRunTable->itemText(row, COL_ADDRESS);
        addresses.sort();
        named << QStringLiteral("%1 (%2)").arg(user, addresses.join(QStringLiteral(", ")));
    }
    const CModalGuard guard(this);
    const QMessageBox::StandardButton answer = UW::CMessageBox::information(
        nullptr, this, QStringLiteral("提示"), QStringLiteral("加入黑名单将立即强制停止正在运行的用户, 确定加入?"),
        QStringLiteral("正在运行: %1").arg(named.join(QStringLiteral("; "))), QMessageBox::Yes | QMessageBox::No,
        QMessageBox::NoButton);
    if (!guard.alive())
        return false;
    if (answer == QMessageBox::Yes)
        return true;
    // Declined: they stay off the list and keep running; the others are added all the same.
    for (const QString& user : qAsConst(running))
        users.remove(user);
    // The widget has already added all ticked users to its own list. It is rebuilt from the
    // record, which does not have the new users yet, joined with those still accepted.
    if (m_pBlackList && m_pRecord) {
        QSet<QString> listed;
        for (const std::string& user : m_pRecord->m_vecBlackList)
            listed.insert(UW::sToQs(user));
        m_pBlackList->setBlackUsers(listed.unite(users));
    }
    return true;
}

// Changes only the record in memory; sending it is up to the caller. Adding skips names already
// present: {a, b} with b and c added becomes {a, b, c}.
void CRunDetailDialog::updateBlackList(const QSet<QString>& users, int nOp)
{
    if (!m_pRecord)
        return;
    std::vector<std::string>& blackList = m_pRecord->m_vecBlackList;
    for (const QString& name : users) {
        const std::string user = name.toUtf8().toStdString();
        if (nOp == CBlackNameListWidget::OP_REMOVE)
            blackList.erase(std::remove(blackList.begin(), blackList.end(), user), blackList.end());
        else if (std::find(blackList.begin(), blackList.end(), user) == blackList.end())
            blackList.push_back(user);
    }
}

// Sends the whole record, not the single change. The users text is not part of the request: it is
// bound to the completion for the success message. Any kind other than KIND_FORCE_STOP is sent as
// a save, so adding and removing need no difference here.
void CRunDetailDialog::requestOperate(const QString& users, int kind)
{
    if (!m_pRecord)
        return;
    boost::shared_ptr<rkservice::COperateDataReq> req(new rkservice::COperateDataReq());
    req->m_nDataType = rkservice::DATA_TYPE_FRAMEWORK_WHITE;
    req->m_nOperateType = rkservice::OPERATE_SAVE;
    // The service copies the record when the request is posted; this dialog keeps changing it.
    req->m_vecDatas.push_back(m_pRecord);
    utils::CLifeGuard::OperateCallback done;
    if (kind == KIND_FORCE_STOP) {
        req->m_nOperateType = rkservice::OPERATE_FORCE_STOP;
        done = boost::bind(&CRunDetailDialog::onForceStopResult, this, users, _1);
    } else {
        // A refused save is reported too: the record on screen would otherwise keep a
        // blacklist that the service never took.
        done = boost::bind(&CRunDetailDialog::onSaveResult, this, _1);
    }
    // The callback holds a plain this pointer; the guard ties it to m_pLifeGuard, which the
    // destructor invalidates.
    CServiceRoute::operateAsync(m_strClientName, req, utils::CLifeGuard::guard(m_pLifeGuard, done));
}

// Rows below the removed one move up, so their stored numbers drop by one: with row 2 removed, {1,
// 2, 4} becomes {1, 3}. A user left without rows keeps an empty entry, which the caller removes.
void CRunDetailDialog::removeRunRow(int row)
{
    m_pRunTable->removeRow(row);
    for (auto it = m_mapUserRows.begin(); it != m_mapUserRows.end(); ++it) {
        QSet<int> renumbered;
        for (int r : qAsConst(it.value())) {
            if (r != row)
                renumbered.insert(r > row ? r - 1 : r);
        }
        it.value().swap(renumbered);
    }
}

// Only an addition takes rows away; a user removed from the blacklist has no run to drop, and the
// table is just repainted.
void CRunDetailDialog::removeRunUsers(const QSet<QString>& users, int nOp)
{
    if (!m_pRunTable)
        return;
    if (nOp == CBlackNameListWidget::OP_ADD) {
        for (const QString& user : users) {
            auto it = m_mapUserRows.find(user);
            if (it == m_mapUserRows.end())
                continue;
            // A copy of the numbers, because removeRunRow replaces the set they come from.
            QList<int> rows = it.value().values();
            // Highest first, so that the indices still to remove stay valid.
            std::sort(rows.begin(), rows.end(), std::greater<int>());
            for (int row : qAsConst(rows))
                removeRunRow(row);
            m_mapUserRows.remove(user);
        }
    }
    m_pRunTable->update();
}

// Opens no box itself: success goes out as a signal and failure as a queued call, so both are
// shown in the dialog's thread.
void CRunDetailDialog::onForceStopResult(const QString& users, const utils::RKError& err)
{
    if (err.isSuccess()) {
        emit sigForceStopUser(users);
        return;
    }
    const QString msg = UW::sToQs(err.errorMsg());
    // The text is captured by value, since err belongs to the caller and may be gone when the
    // queued call runs.
    CQueuedCall::post(this, [this, msg]() { reportFailure(msg); });
}

// A successful save stays silent, as the screen already shows the new list.
void CRunDetailDialog::onSaveResult(const utils::RKError& err)
{
    if (err.isSuccess())
        return;
    const QString msg = UW::sToQs(err.errorMsg());
    CQueuedCall::post(this, [this, msg]() { reportFailure(msg); });
}

void CRunDetailDialog::slotForceStopUser(const QString& users)
{
    const QString module = m_pRecord ? UW::sToQs(m_pRecord->m_strName) : QString();
    // One pass over both: a user name holding "%2" stays as it is.
    UW::CMessageBox::information(nullptr, this, QStringLiteral("提示"),
                                 QStringLiteral("用户 %1运行的增强模块 %2 强制停止成功，已自动加入黑名单!").arg(users, module),
                                 QMessageBox::Ok, QMessageBox::NoButton);
}

// The record was changed before the service refused it and is not rolled back here; the reload has
// to bring the service's state back.
void CRunDetailDialog::reportFailure(const QString& msg)
{
    const CModalGuard guard(this);
    UW::CMessageBox::information(nullptr, this, QStringLiteral("数据保存失败"), msg, QMessageBox::Ok,
                                 QMessageBox::NoButton);
    if (!guard.alive())
        return;
    // Only a refill while the dialog is open is the one this reload causes.
    if (isVisible())
        m_bReloadAfterFailure = true;
    // Called after the mark is set, so that a handler that fills the dialog at once already finds
    // it.
    if (m_fnReload)
        m_fnReload();
}

// A mark left from a reload that never filled the open dialog must not last until the next
// opening, whose first fill would then leave barred users running.
void CRunDetailDialog::hideEvent(QHideEvent* event)
{
    m_bReloadAfterFailure = false;
    UW::CCommonDialog::hideEvent(event);
}

} // namespace KDS
