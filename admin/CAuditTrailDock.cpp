/*
 * Loads a client's audit trail, filters it in memory and shows it in a table. refresh() sends two
 * queries, for users and for the trail; their callbacks emit signals whose slots store the result
 * and call applyFilter(), which rebuilds the whole table from m_vecEntries. Changing a filter
 * therefore never queries again. Two single-shot timers gather bursts, one for reloads after
 * operations and one for typing. The rows shown are raw pointers into m_vecEntries, so whoever
 * replaces the entries must call applyFilter() straight after.
 */
#include "CAuditTrailDock.h"

#include "CAuditFieldsText.h"
#include "CTableDockFrame.h"
#include "CAuditOutcomeDelegate.h"

#include "store/CSqlStore.h"
#include "common/CServiceRoute.h"
#include "common/CTableCountLine.h"
#include "kit/CLineEdit.h"
#include "kit/CSmallNormalButton.h"
#include "kit/CStandardTable.h"
#include "records/CAuditEntry.h"
#include "records/CItsmUserInfo.h"
#include "records/CItsmQueryDataReq.h"
#include "records/DataTypes.h"
#include "utils/CLifeGuard.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QTableView>
#include <boost/bind/bind.hpp>

using namespace boost::placeholders;

namespace {
// Counted from the last call, since each one starts the timer anew: operations at 0, 100 and 250
// ms lead to one load at about 450 ms.
const int kRefreshDelayMs = 200;
const int kFilterDelayMs = 300;

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}
} // namespace

CAuditTrailDock::CAuditTrailDock(QWidget* parent)
    : QDockWidget(QStringLiteral("操作记录"), parent), m_pLifeGuard(utils::CLifeGuard::create())
{
    CTableDockFrame frame(this, QStringLiteral("auditTrail"));
    QWidget* bar = frame.bar();
    QHBoxLayout* row = frame.row();
    row->addWidget(new QLabel(QStringLiteral("用户:"), bar));
    m_pUserEdit = new UW::CLineEdit(1, false, bar);
    m_pUserEdit->setObjectName(QStringLiteral("auditUser"));
    m_pUserEdit->setFixedSize(110, 26);
    row->addWidget(m_pUserEdit);
    row->addWidget(new QLabel(QStringLiteral("条目:"), bar));
    m_pEntryEdit = new UW::CLineEdit(2, false, bar);
    m_pEntryEdit->setObjectName(QStringLiteral("auditEntry"));
    m_pEntryEdit->setFixedSize(150, 26);
    row->addWidget(m_pEntryEdit);
    m_pDateCheck = new QCheckBox(QStringLiteral("日期:"), bar);
    m_pDateCheck->setObjectName(QStringLiteral("auditByDate"));
    row->addWidget(m_pDateCheck);
    const QDate today = QDate::currentDate();
    m_pFromEdit = new QDateEdit(today.addDays(-7), bar);
    m_pToEdit = new QDateEdit(today, bar);
    // Disabled to match the unticked date box; its toggled handler below enables them.
    for (QDateEdit* e : {m_pFromEdit, m_pToEdit}) {
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        e->setCalendarPopup(true);
        e->setEnabled(false);
    }
    m_pFromEdit->setObjectName(QStringLiteral("auditFrom"));
    m_pToEdit->setObjectName(QStringLiteral("auditTo"));
    row->addWidget(m_pFromEdit);
    row->addWidget(new QLabel(QStringLiteral("至"), bar));
    row->addWidget(m_pToEdit);
    UW::CSmallNormalButton* refreshButton = frame.endBar();

    m_pTable = frame.addTable({QStringLiteral("时间"), QStringLiteral("用户"), QStringLiteral("客户端"), QStringLiteral("数据类型"),
                               QStringLiteral("操作"), QStringLiteral("条目"), QStringLiteral("结果"), QStringLiteral("修改前"),
                               QStringLiteral("修改后"), QStringLiteral("拒绝原因")},
                              QStringLiteral("操作记录"));
    // The view does not take ownership of a delegate, so it is made the parent to have it deleted.
    m_pTable->view()->setItemDelegateForColumn(COL_OUTCOME, new CAuditOutcomeDelegate(m_pTable->view()));
    // The stored fields as they are, for a reader who wants the exact record.
    m_pTable->setToolTipProvider([this](int row, int column) -> QString {
        if (column != COL_BEFORE && column != COL_AFTER)
            return QString();
        // A row with no entry behind it gets no tooltip instead of a read outside the vector.
        if (row < 0 || row >= m_vecShown.size())
            return QString();
        const auto* e = m_vecShown[row];
        return qs(column == COL_BEFORE ? e->m_strBefore : e->m_strAfter);
    });
    // The filter row needs about 800 px: narrower, the dock scrolls sideways.
    m_pCountLine = frame.finish(m_pTable);

    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshDelayMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &CAuditTrailDock::refresh);
    m_filterTimer.setSingleShot(true);
    m_filterTimer.setInterval(kFilterDelayMs);
    connect(&m_filterTimer, &QTimer::timeout, this, &CAuditTrailDock::applyFilter);
    // Each keystroke restarts the timer, so the table is rebuilt once typing pauses; the date
    // controls below filter at once. QOverload picks the start() that takes no interval.
    for (UW::CLineEdit* e : {m_pUserEdit, m_pEntryEdit})
        connect(e, &QLineEdit::textChanged, &m_filterTimer, QOverload<>::of(&QTimer::start));
    connect(m_pDateCheck, &QCheckBox::toggled, this, [this](bool on) {
        m_pFromEdit->setEnabled(on);
        m_pToEdit->setEnabled(on);
        applyFilter();
    });
    for (QDateEdit* e : {m_pFromEdit, m_pToEdit})
        connect(e, &QDateEdit::dateChanged, this, &CAuditTrailDock::applyFilter);
    connect(refreshButton, &QPushButton::clicked, this, &CAuditTrailDock::refresh);
    // The query callbacks reach the widgets only through these signals. With Qt's automatic
    // connection, one emitted on another thread is queued to the dock's own thread, where widgets
    // may be touched.
    connect(this, &CAuditTrailDock::sigTrail, this, &CAuditTrailDock::slotTrail);
    connect(this, &CAuditTrailDock::sigUsers, this, &CAuditTrailDock::slotUsers);
}

CAuditTrailDock::~CAuditTrailDock()
{
    // Clearing waits for a call under way; later operations no longer reach the dock.
    for (const boost::weak_ptr<CSqlStore>& followed : m_vecFollowed) {
        // The dock holds its stores weakly and does not keep them alive; one that has gone needs
        // no clearing.
        if (boost::shared_ptr<CSqlStore> store = followed.lock())
            store->setTrailListener({});
    }
    // The query callbacks hold a bare `this` and were wrapped with this guard, so it is ended
    // before the members go.
    m_pLifeGuard->invalidate();
}

void CAuditTrailDock::follow(const boost::shared_ptr<CSqlStore>& store)
{
    if (!store)
        return;
    // Runs on the operation's thread: it only posts to the dock.
    store->setTrailListener([this]() { QMetaObject::invokeMethod(this, &CAuditTrailDock::refreshSoon, Qt::QueuedConnection); });
    // Remembered so that the destructor can take the listener, which holds a bare `this`, off
    // again.
    m_vecFollowed.push_back(store);
}

void CAuditTrailDock::setClient(const QString& clientName)
{
    if (clientName != m_strClientName) {
        // Another client's trail must not stay on screen.
        m_vecEntries.clear();
        // Run with no entries, this empties the table and drops the pointers into the entries just
        // cleared.
        applyFilter();
    }
    // Set before refresh(), which queries for the client named here. For an unchanged client the
    // old rows stay until the new ones arrive.
    m_strClientName = clientName;
    refresh();
}

void CAuditTrailDock::refreshSoon()
{
    m_refreshTimer.start();
}

void CAuditTrailDock::refresh()
{
    // A load asked for by refreshSoon() and still waiting is covered by this one.
    m_refreshTimer.stop();
    boost::shared_ptr<rkservice::CItsmQueryDataReq> req(new rkservice::CItsmQueryDataReq());
    req->m_nDataType = rkservice::DATA_TYPE_AUDIT_TRAIL;
    // The names first: the trail, arriving after them, shows them at once.
    boost::shared_ptr<rkservice::CItsmQueryDataReq> users(new rkservice::CItsmQueryDataReq());
    users->m_nDataType = rkservice::DATA_TYPE_USER;
    KDS::CServiceRoute::queryAsync(
        m_strClientName, users,
        utils::CLifeGuard::guard(m_pLifeGuard, utils::CLifeGuard::QueryCallback(
                                                   [this](const utils::RKError& err, const std::vector<rkservice::IDataPtr>& records,
                                                          bson::BSONObj) {
                                                       // A failed user query is passed over without a
                                                       // message: the names already known stay in use, and
                                                       // the trail loads regardless.
                                                       if (err.isSuccess())
                                                           emit sigUsers(records);
                                                   })));
    KDS::CServiceRoute::queryAsync(
        m_strClientName, req,
        utils::CLifeGuard::guard(m_pLifeGuard, utils::CLifeGuard::QueryCallback(
                                                   boost::bind(&CAuditTrailDock::onTrail, this, _1, _2, _3))));
}

void CAuditTrailDock::slotUsers(const std::vector<rkservice::IDataPtr>& records)
{
    // Keyed by the id as text, because the ids in the stored fields are strings: user 1001 is
    // found under "1001".
    QHash<QString, QString> names;
    for (const rkservice::IDataPtr& data : records)
        if (const auto* u = dynamic_cast<const rkservice::CItsmUserInfo*>(data.get()))
            names.insert(QString::number(u->m_nUserId), qs(u->m_strUserName));
    // Each refresh brings the names again; without this check the table would be rebuilt an extra
    // time for the same list.
    if (names == m_mapUserNames)
        return;
    m_mapUserNames = names;
    applyFilter();
}

void CAuditTrailDock::onTrail(const utils::RKError& err, const std::vector<rkservice::IDataPtr>& records, bson::BSONObj)
{
    emit sigTrail(err.isSuccess(), records, qs(err.errorMsg()));
}

void CAuditTrailDock::slotTrail(bool ok, const std::vector<rkservice::IDataPtr>& records, QString message)
{
    // On failure the rows already shown stay, and sigLoaded is not emitted.
    if (!ok) {
        // Shown where the trail is, not in a box: the dock reloads by itself after operations.
        m_pCountLine->setText(QStringLiteral("无法读取操作记录: %1").arg(message));
        return;
    }
    // Releases the old records, to which m_vecShown still points until applyFilter() clears it;
    // nothing that reads m_vecShown may come between.
    m_vecEntries = records;
    applyFilter();
    emit sigLoaded();
}

// Rebuilds the table from the loaded entries. The filters combine: an entry is shown only if it
// passes each one that is set, and an empty text filter passes all.
void CAuditTrailDock::applyFilter()
{
    // Whatever called this, the current texts are applied now, so a filter run still waiting would
    // only repeat the work.
    m_filterTimer.stop();
    const QString user = m_pUserEdit->text().trimmed();
    const QString entry = m_pEntryEdit->text().trimmed();
    const bool byDate = m_pDateCheck->isChecked();
    const QDate from = m_pFromEdit->date();
    const QDate to = m_pToEdit->date();
    // The table and m_vecShown are emptied and filled together, which keeps a row's number equal
    // to its entry's index.
    m_pTable->clear();
    m_vecShown.clear();
    for (const rkservice::IDataPtr& data : m_vecEntries) {
        const auto* e = dynamic_cast<const rkservice::CAuditEntry*>(data.get());
        if (!e)
            continue;
        // The date filter works on local time, as displayed: an entry stored as
        // 2024-03-01T23:30:00.000Z counts as 2024-03-02 in a UTC+8 zone.
        const QDateTime at = QDateTime::fromString(qs(e->m_strTime), Qt::ISODateWithMs).toLocalTime();
        if (!user.isEmpty() && !qs(e->m_strUser).contains(user, Qt::CaseInsensitive))
            continue;
        if (!entry.isEmpty() && !qs(e->m_strEntryName).contains(entry, Qt::CaseInsensitive))
            continue;
        // Both ends are included: 03-01 to 03-07 covers seven days. A start after the end matches
        // nothing. An unreadable time has a null date, which sorts before any real one, so such an
        // entry is hidden while this filter is on.
        if (byDate && (at.date() < from || at.date() > to))
            continue;
        const int r = m_pTable->appendRow();
        m_vecShown.append(e);
        m_pTable->setItemText(r, COL_TIME, at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        m_pTable->setItemText(r, COL_USER, qs(e->m_strUser));
        m_pTable->setItemText(r, COL_CLIENT, qs(e->m_strClient));
        m_pTable->setItemText(r, COL_TYPE, qs(e->m_strDataTypeName));
        // Takes the stored JSON, not the readable text of the later columns, as it compares the
        // fields themselves.
        m_pTable->setItemText(r, COL_OPERATION, CAuditFieldsText::operation(e->m_nDataType, e->m_nOperation,
                                                                            qs(e->m_strOperationName), qs(e->m_strBefore),
                                                                            qs(e->m_strAfter)));
        m_pTable->setItemText(r, COL_ENTRY, qs(e->m_strEntryName));
        m_pTable->setItemText(r, COL_OUTCOME, e->m_bRefused ? QStringLiteral("拒绝") : QStringLiteral("执行"));
        m_pTable->setItemText(r, COL_BEFORE, CAuditFieldsText::readable(qs(e->m_strBefore), m_mapUserNames));
        m_pTable->setItemText(r, COL_AFTER, CAuditFieldsText::readable(qs(e->m_strAfter), m_mapUserNames));
        m_pTable->setItemText(r, COL_REFUSAL, qs(e->m_strRefusal));
    }
    m_pTable->adjustColumnWidth();
    // Passes the number of entries loaded, not of rows shown.
    m_pCountLine->setFilter(!user.isEmpty() || !entry.isEmpty() || byDate, int(m_vecEntries.size()));
}
