/*
 * Answers typed read requests and carries out write requests against an SQL database, on behalf of
 * the user signed in to the store. A handler found by data type supplies the names, rights and
 * statements, and this code adds the checks, the transactions and the audit trail around it. A
 * read either goes out as one combined statement or runs in a read transaction, through a per-type
 * cache when the type has a change log. A write copies its records, opens a locked transaction,
 * checks rights, applies the records under a savepoint and commits them with their trail entries.
 * Caches, user and client names, and the trail listener are guarded by separate mutexes.
 */
#include "CSqlStore.h"

#include "CDriverFailureText.h"
#include "CStoreLog.h"

#include "CChangeLogCache.h"
#include "CPreparedQueries.h"
#include "CStoreHandlers.h"
#include "CStoreSql.h"
#include "IStoreDialect.h"
#include "IStoreHandler.h"
#include "records/DataTypes.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSqlError>
#include <QSysInfo>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <memory>

using rkservice::IDataPtr;
using storesql::failure;
using storesql::qs;
using utils::RKError;

namespace {
// users.status of an account that may sign in and work.
const int kUserEnabled = 1;

// An object without fields becomes "{}" and not a null, so the before and after texts of a trail
// row are present even where nothing was known.
QString jsonText(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
} // namespace

// Opens no database: a connection is asked for only when a request runs its first statement. The
// client name starts as the host name, until setClientName() replaces it.
CSqlStore::CSqlStore(int busyTimeoutMs)
    : m_nBusyTimeoutMs(busyTimeoutMs), m_strClient(QSysInfo::machineHostName().toStdString())
{
}

CSqlStore::~CSqlStore() = default;

// Hands records of an earlier read to the cache of their type for reuse. A type that has not been
// read through a cache has none, and its records are then left as they are.
void CSqlStore::giveBack(int dataType, std::vector<rkservice::IDataPtr>& records)
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    const auto it = m_mapCaches.find(dataType);
    if (it != m_mapCaches.end())
        it->second->reuse(records);
}

// Tells how the latest cached read of the type was served, None when no cache exists for it yet.
// It looks the type up with find(), since operator[] would add an empty pointer that giveBack()
// would then dereference.
int CSqlStore::lastCachedRead(int dataType)
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    const auto it = m_mapCaches.find(dataType);
    return it == m_mapCaches.end() ? CChangeLogCache::None : it->second->lastKind();
}

// Takes effect from the next look at the name: requests read it when they run and keep no session
// of their own.
void CSqlStore::setSignedInUser(const std::string& userName)
{
    std::lock_guard<std::mutex> lock(m_userMutex);
    m_strUser = userName;
}

// Returns a copy, so that no caller holds a reference to the string after the lock is gone.
std::string CSqlStore::signedInUser() const
{
    std::lock_guard<std::mutex> lock(m_userMutex);
    return m_strUser;
}

// Shares the mutex of the user name. Trail rows written afterwards carry the new name, rows
// already written keep theirs.
void CSqlStore::setClientName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_userMutex);
    m_strClient = name;
}

// Waits for a notification under way, so once this returns the former listener is no longer
// running and what it refers to may be destroyed.
void CSqlStore::setTrailListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_trailListener = std::move(listener);
}

// Called once a commit has succeeded or its outcome is unknown. The listener runs on the thread of
// the request with the mutex held, so it must not set a listener or start an operation itself: the
// mutex is not recursive and the thread would wait for itself.
void CSqlStore::notifyTrail() const
{
    // Under the lock, so that clearing the listener waits for a call under way.
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    if (m_trailListener)
        m_trailListener();
}

// Inserts one trail row per entry and stops at the first failure. It neither begins nor ends a
// transaction: the caller must have a write transaction open and must roll back on error, or part
// of the rows could stay. An empty `refusal` means the operation was carried out (flag 0), any
// other text marks the rows as refused (flag 1).
RKError CSqlStore::writeAudit(const CStoreSql& sql, int dataType, int op, const std::string& user,
                              const std::vector<AuditRow>& rows, const QString& refusal) const
{
    std::string client;
    {
        // Held only for the copy, so setting a name does not wait for the inserts.
        std::lock_guard<std::mutex> lock(m_userMutex);
        client = m_strClient;
    }
    // Taken once, so all rows of one request carry the same UTC time.
    const QString at = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    RKError err;
    // A literal "" is bound instead of the given empty string because Qt binds a null QString as
    // SQL NULL.
    for (size_t i = 0; err.isSuccess() && i < rows.size(); ++i)
        err = sql.exec(dialect().insertAudit(),
                       {at, qs(user), qs(client), dataType, op, qs(rows[i].name), jsonText(rows[i].before),
                        jsonText(rows[i].after), refusal.isEmpty() ? 0 : 1, refusal.isEmpty() ? QStringLiteral("") : refusal});
    return err;
}

// Records a refusal made before the request had a transaction, in a write transaction of its own.
// It must not be called while the request's transaction is open, as it would begin a second one on
// top; perform() uses its own lambda from there on. `handler` may be null, and the rows then carry
// keys but no fields.
void CSqlStore::recordRefusal(const rkservice::COperateDataReq& req, const IStoreHandler* handler, const RKError& refusal)
{
    std::vector<AuditRow> rows;
    for (const IDataPtr& data : req.m_vecDatas) {
        if (data)
            rows.push_back({data->getKey(), QJsonObject(), handler ? handler->auditFields(*data) : QJsonObject()});
    }
    // A request without usable records still leaves one row, with an empty name, so that the
    // refusal shows in the trail.
    if (rows.empty())
        rows.push_back(AuditRow());
    QSqlDatabase* db = nullptr;
    // What cannot be recorded (no database) leaves the refusal as it is.
    if (!begin(dialect().beginWrite(), dialect().lockForWrite(), db).isSuccess())
        return;
    const CStoreSql sql(*db, dialect(), m_nBusyTimeoutMs);
    // An empty message is written as "-", since writeAudit() takes an empty text to mean that the
    // operation was not refused.
    const QString text = qs(refusal.errorMsg());
    if (writeAudit(sql, req.m_nDataType, req.m_nOperateType, signedInUser(), rows, text.isEmpty() ? QStringLiteral("-") : text)
            .isSuccess() &&
        sql.exec(dialect().commit()).isSuccess())
        notifyTrail();
    else
        sql.exec(dialect().rollback());
}

// `held` is false on an error as well, so a caller has to look at the returned error to tell "not
// granted" from "could not be read".
RKError CSqlStore::holdsRight(const CStoreSql& sql, const std::string& user, int right, bool& held) const
{
    // A disabled user holds no right, whatever is granted to him.
    QSqlQuery q(sql.db());
    RKError err = sql.exec(q, QStringLiteral("SELECT 1 FROM user_rights r JOIN users u ON u.id = r.user_id "
                                             "WHERE u.name = ? AND u.status = ? AND r.right_id = ?"),
                           {qs(user), kUserEnabled, right});
    held = err.isSuccess() && q.next();
    return err;
}

// Fetches the status and database login of the user and leaves the verdict to judgeUser(). `what`
// names the action in the refusal text.
RKError CSqlStore::checkUser(const CStoreSql& sql, const std::string& user, const QString& what) const
{
    if (user.empty())
        return failure(QStringLiteral("没有登录用户, 不能%1").arg(what));
    // Read in the request's own transaction: a user disabled or removed while signed in is
    // refused from his next request on.
    QSqlQuery own(sql.db());
    // `q` points to the local query unless the prepared queries redirect it to one they keep, so
    // results are read through `q` and not `own`.
    QSqlQuery* q = &own;
    CPreparedQueries* kept = preparedQueries();
    const RKError err = kept ? kept->exec(sql, dialect().userStatus(), {qs(user)}, q)
                             : sql.exec(own, dialect().userStatus(), {qs(user)});
    if (!err.isSuccess())
        return err;
    // The values are copied out before finish(), which discards the row.
    const bool known = q->next();
    const int status = known ? q->value(0).toInt() : 0;
    const QVariant login = known ? q->value(1) : QVariant();
    q->finish(); // a kept query must not hold the connection
    return judgeUser(user, what, known, status, login);
}

// The rules shared by checkUser() and readSingle(), in order: the user exists, is enabled, and
// matches the database login. A null `login` skips the last rule. With login "a" and signed-in
// user "b" the request is refused even if "b" is enabled.
RKError CSqlStore::judgeUser(const std::string& user, const QString& what, bool known, int status, const QVariant& login)
{
    if (!known)
        return failure(QStringLiteral("用户 %1 不存在, 不能%2").arg(qs(user), what));
    if (status != kUserEnabled)
        return failure(QStringLiteral("用户 %1 已被停用, 不能%2").arg(qs(user), what));
    // Where the server knows the login as a user of its own, the request is his or nobody's.
    if (!login.isNull() && login.toString() != qs(user))
        return failure(QStringLiteral("数据库登录的用户是 %1, 不能以用户 %2 的身份%3").arg(login.toString(), qs(user), what));
    return RKError::ok();
}

// Checks the user and reads the records in one round trip. Columns 0 and 1 are the user's status
// and login, the record starts at column 2, which is the 3 of ORDER BY. An unknown user gives one
// row of nulls, a disabled one a row with his status and a null record, an enabled one with three
// records three rows that repeat his status. It therefore relies on userStatus() yielding exactly
// two columns.
RKError CSqlStore::readSingle(const IStoreHandler& handler, std::vector<IDataPtr>& records)
{
    const std::string user = signedInUser();
    if (user.empty())
        return failure(QStringLiteral("没有登录用户, 不能%1").arg(handler.readName()));
    // One row for the user's own, whatever he may read; the records beside it only for an
    // enabled user. The statement is its own transaction.
    const QString select = QStringLiteral("WITH who AS (%1) SELECT w.*, r.* FROM (SELECT 1) AS one LEFT JOIN who AS w ON 1 = 1 "
                                          "LEFT JOIN (%2) AS r ON w.status = %3 ORDER BY 3")
                               .arg(dialect().userStatus(), handler.singleSelect())
                               .arg(kUserEnabled);
    // Declared outside the lambda because the rows are fetched after it has returned.
    std::unique_ptr<QSqlQuery> own;
    QSqlQuery* q = nullptr;
    QSqlDatabase* db = nullptr;
    const RKError err = firstStatement(
        [&](QSqlDatabase& connection, QSqlError& error) {
            const CStoreSql sql(connection, dialect(), m_nBusyTimeoutMs);
            // Made anew on each attempt, since a query belongs to the connection it was created
            // for and a retry may use another.
            own.reset(new QSqlQuery(connection));
            q = own.get();
            CPreparedQueries* kept = preparedQueries();
            const RKError result = kept ? kept->exec(sql, select, {qs(user)}, q, &error) : sql.exec(*own, select, {qs(user)});
            // firstStatement() decides on a retry by this driver error, so it has to be filled on
            // this path too; the kept query gets it as an argument.
            if (!kept && !result.isSuccess())
                error = own->lastError();
            return result;
        },
        db);
    if (!err.isSuccess())
        return err;
    bool known = false;
    int status = 0;
    QVariant login;
    for (bool first = true; q->next(); first = false) {
        if (first) {
            known = !q->value(0).isNull();
            status = q->value(0).toInt();
            login = q->value(1);
        }
        // A null in column 2 means that the join found no record, as for an enabled user when the
        // table is empty.
        if (known && status == kUserEnabled && !q->value(2).isNull())
            handler.takeSelected(*q, 2, records);
    }
    q->finish();
    const RKError refusal = judgeUser(user, handler.readName(), known, status, login);
    // A login that belongs to someone else is noticed only here, after records were taken, so they
    // must be dropped before returning.
    if (!refusal.isSuccess())
        records.clear();
    return refusal;
}

// Turns a missing right into a refusal and passes a database error on unchanged.
RKError CSqlStore::checkRight(const CStoreSql& sql, const std::string& user, int right, const QString& what) const
{
    bool held = false;
    RKError err = holdsRight(sql, user, right, held);
    if (err.isSuccess() && !held)
        return failure(QStringLiteral("用户 %1 没有%2的权限").arg(qs(user), what));
    return err;
}

// The user is checked first, then the operation's own right, then the alternative one record by
// record. With two records, of which only the first has an alternative right the user holds, the
// whole operation is refused. An empty list gets no alternative.
RKError CSqlStore::checkOperateRight(const CStoreSql& sql, const IStoreHandler& handler, int op, const std::string& user,
                                     const std::vector<IDataPtr>& records) const
{
    const QString what = handler.operationName(op);
    RKError err = checkUser(sql, user, what);
    if (!err.isSuccess())
        return err;
    bool held = false;
    err = holdsRight(sql, user, handler.requiredRight(op), held);
    // Set to true only to enter the loop; each turn resets it, so a record whose alternative right
    // is 0 (none) ends the loop with the right not held.
    if (err.isSuccess() && !held && !records.empty()) {
        // Without the operation's right, every record needs the handler's alternative one.
        held = true;
        for (size_t i = 0; err.isSuccess() && held && i < records.size(); ++i) {
            int right = 0;
            err = handler.alternativeRight(sql, op, *records[i], right);
            held = false;
            if (err.isSuccess() && right != 0)
                err = holdsRight(sql, user, right, held);
        }
    }
    if (err.isSuccess() && !held)
        return failure(QStringLiteral("用户 %1 没有%2的权限").arg(qs(user), what));
    return err;
}

// Runs `first` on the store's connection and leaves that connection in `db`, which is null if
// there is none. `first` may run twice, so it must set its results afresh each time and fill
// `error` when it fails. Only work that opens a request belongs here: a later statement repeated
// on a new connection would have lost its transaction.
RKError CSqlStore::firstStatement(const std::function<RKError(QSqlDatabase&, QSqlError&)>& first, QSqlDatabase*& db)
{
    // A connection whose server went away (and came back) is noticed at its next statement: open a
    // new one and try again once, which is safe since nothing has happened on it yet.
    for (int attempt = 0;; ++attempt) {
        QString why;
        db = database(&why);
        if (!db)
            return failure(why);
        QSqlError error;
        const RKError err = first(*db, error);
        if (!err.isSuccess() && attempt == 0 && (!db->isOpen() || dialect().isConnectionLost(error))) {
            db->close();
            continue;
        }
        return err;
    }
}

// Starts a transaction and, for a non-empty `lock`, runs that statement in it. On failure no
// transaction is left for the caller to end. Only the begin statement is retried on a new
// connection, not the lock.
RKError CSqlStore::begin(const QString& begin, const QString& lock, QSqlDatabase*& db)
{
    RKError err = firstStatement(
        [&](QSqlDatabase& connection, QSqlError& error) {
            QSqlQuery q(connection);
            if (q.exec(begin))
                return RKError::ok();
            error = q.lastError();
            return CStoreSql(connection, dialect(), m_nBusyTimeoutMs).error(error);
        },
        db);
    if (!err.isSuccess() || lock.isEmpty())
        return err;
    const CStoreSql sql(*db, dialect(), m_nBusyTimeoutMs);
    err = sql.exec(lock);
    // The transaction has begun by now and the caller will not end it, so it would stay open on
    // the connection.
    if (!err.isSuccess())
        sql.exec(dialect().rollback());
    return err;
}

// Wraps queryOnce() to log each failure with the user and the read's name, or the bare type number
// if no handler is known.
RKError CSqlStore::query(const rkservice::CItsmQueryDataReq& req, std::vector<IDataPtr>& records)
{
    const RKError err = queryOnce(req, records);
    if (!err.isSuccess()) {
        const IStoreHandler* handler = CStoreHandlers::find(req.m_nDataType);
        CStoreLog::warn(QStringLiteral("%1失败 (用户 %2): %3")
                            .arg(handler ? handler->readName() : QStringLiteral("查询数据类型 %1").arg(req.m_nDataType),
                                 qs(signedInUser()), qs(err.errorMsg())));
    }
    return err;
}

// Wraps perform() to log what did not succeed. `refused` separates a request turned down, which
// perform() tries to record in the trail, from one that failed on the way.
RKError CSqlStore::operate(const rkservice::COperateDataReq& req)
{
    bool refused = false;
    const RKError err = perform(req, refused);
    if (err.isSuccess())
        return err;
    const IStoreHandler* handler = CStoreHandlers::find(req.m_nDataType);
    const QString what = handler ? handler->operationName(req.m_nOperateType)
                                 : QStringLiteral("数据类型 %1 的操作 %2").arg(req.m_nDataType).arg(req.m_nOperateType);
    QStringList names;
    for (const IDataPtr& data : req.m_vecDatas)
        if (data)
            names << qs(data->getKey());
    CStoreLog::warn(QStringLiteral("%1%2 \"%3\" (用户 %4): %5")
                        .arg(what, refused ? QStringLiteral("被拒绝") : QStringLiteral("失败"),
                             names.join(QStringLiteral("\", \"")), qs(signedInUser()), qs(err.errorMsg())));
    return err;
}

// Does the read proper. `records` is emptied at the start and again on an error, so a caller never
// gets part of a list along with a failure.
RKError CSqlStore::queryOnce(const rkservice::CItsmQueryDataReq& req, std::vector<IDataPtr>& records)
{
    records.clear();
    const IStoreHandler* handler = CStoreHandlers::find(req.m_nDataType);
    if (!handler)
        return failure(QStringLiteral("不支持的数据类型 %1").arg(req.m_nDataType));
    if (handler->centreOnly() && !m_bCentre)
        return failure(QStringLiteral("数据类型 %1 只由服务中心提供").arg(req.m_nDataType));
    // A type that needs no right of its own and has no change log can do without a transaction:
    // one statement checks the user and reads the rows.
    if (!handler->singleSelect().isEmpty() && handler->readRight() == 0 && !handler->hasChangeLog())
        return readSingle(*handler, records);
    // A change-logged read whose log went missing under it is read once more, in full, in a
    // transaction of its own.
    for (int attempt = 0;; ++attempt) {
        QSqlDatabase* db = nullptr;
        // One read transaction, so the lists and their rows agree.
        RKError err = begin(dialect().beginRead(), QString(), db);
        if (!err.isSuccess())
            return err;
        const CStoreSql sql(*db, dialect(), m_nBusyTimeoutMs);
        // Every read needs a known, enabled user, whatever the type.
        const std::string user = signedInUser();
        err = checkUser(sql, user, handler->readName());
        if (err.isSuccess() && handler->readRight() != 0)
            err = checkRight(sql, user, handler->readRight(), handler->readName());
        bool again = false;
        if (err.isSuccess() && handler->hasChangeLog()) {
            // Held for the whole read, database work included, because the cache changes as it
            // reads. A cached read of another type and giveBack() wait meanwhile.
            std::lock_guard<std::mutex> lock(m_cacheMutex);
            std::unique_ptr<CChangeLogCache>& cache = m_mapCaches[req.m_nDataType];
            if (!cache)
                cache.reset(new CChangeLogCache());
            err = cache->read(sql, *handler, records, preparedQueries());
            // Only the first attempt may ask again, so the loop ends after two rounds at most.
            again = attempt == 0 && cache->askAgain();
        } else if (err.isSuccess()) {
            err = handler->read(sql, req, records);
        }
        // The result is not looked at: the rows are already in memory. The transaction must end in
        // either case, before the next begin on this connection.
        sql.exec(again ? dialect().rollback() : dialect().commit());
        if (!err.isSuccess())
            records.clear();
        if (!again)
            return err;
    }
}

// Carries out a write in full or not at all. Refusals before begin() go through `refuse`, which
// records them in a separate transaction; later ones go through `recordRefused`, inside the open
// one. Errors of the database before the savepoint are returned without a trail entry and with
// `refused` still false.
RKError CSqlStore::perform(const rkservice::COperateDataReq& req, bool& refused)
{
    const int dt = req.m_nDataType;
    const int op = req.m_nOperateType;
    const IStoreHandler* handler = CStoreHandlers::find(dt);
    // From here on a read-only type is treated like an unknown one, so its refusal is recorded
    // without fields.
    if (handler && !handler->writable())
        handler = nullptr;
    auto refuse = [&](const RKError& refusal) {
        refused = true;
        recordRefusal(req, handler, refusal);
        return refusal;
    };
    if (!handler)
        return refuse(failure(QStringLiteral("不支持的数据类型 %1").arg(dt)));
    // A required right of 0 marks an operation the type does not have; it does not mean that
    // anyone may do it.
    if (handler->requiredRight(op) == 0)
        return refuse(failure(QStringLiteral("数据类型 %1 不支持操作 %2").arg(dt).arg(op)));
    if (req.m_vecDatas.empty())
        return refuse(failure(QStringLiteral("请求中没有%1记录").arg(handler->noun())));

    // Copies, taken first: the caller keeps the records.
    std::vector<IDataPtr> copies;
    RKError err = handler->takeRecords(op, req.m_vecDatas, copies);
    if (!err.isSuccess())
        return refuse(err);

    QSqlDatabase* db = nullptr;
    err = begin(dialect().beginWrite(), dialect().lockForWrite(), db);
    if (!err.isSuccess())
        return err;
    const CStoreSql sql(*db, dialect(), m_nBusyTimeoutMs);
    // Read once and used for both the check and the trail, so the two agree even if another user
    // signs in meanwhile.
    const std::string user = signedInUser();
    // The trail keeps each entry's fields as they were and as asked for (nothing after a delete).
    std::vector<AuditRow> rows(copies.size());
    // Has to come before apply(), or `before` would show the new values. The write lock is already
    // taken, so the values read are the ones the operation will replace.
    for (size_t i = 0; err.isSuccess() && i < copies.size(); ++i) {
        rows[i].name = copies[i]->getKey();
        if (op != rkservice::OPERATE_DELETE)
            rows[i].after = handler->auditFields(*copies[i]);
        err = handler->storedFields(sql, *copies[i], rows[i].before);
    }
    if (!err.isSuccess()) {
        sql.exec(dialect().rollback());
        return err;
    }
    // A refusal is recorded in the same transaction, once what it would have changed is undone.
    const auto recordRefused = [&](const RKError& refusal) {
        refused = true;
        if (writeAudit(sql, dt, op, user, rows, qs(refusal.errorMsg())).isSuccess() &&
            sql.exec(dialect().commit()).isSuccess())
            notifyTrail();
        else
            sql.exec(dialect().rollback());
        return refusal;
    };
    err = checkOperateRight(sql, *handler, op, user, copies);
    if (!err.isSuccess())
        return recordRefused(err);
    // Lets the changes be undone while the transaction lives on to take the refusal. If the second
    // of three records fails, the first is undone too and all three are recorded as refused.
    // PostgreSQL also accepts no further statement after a failed one until this rollback, so the
    // trail insert depends on it.
    err = sql.exec(QStringLiteral("SAVEPOINT operation"));
    for (size_t i = 0; err.isSuccess() && i < copies.size(); ++i)
        err = handler->apply(sql, op, *copies[i]);
    if (!err.isSuccess()) {
        // An error of apply() counts as a refusal as long as this works. If it does not, for
        // example because the savepoint was never set or the connection is gone, nothing can be
        // recorded and the whole transaction is given up.
        if (sql.exec(QStringLiteral("ROLLBACK TO SAVEPOINT operation")).isSuccess())
            return recordRefused(err);
        sql.exec(dialect().rollback());
        return err;
    }
    // No change without its entry in the trail.
    const RKError audit = writeAudit(sql, dt, op, user, rows, QString());
    if (!audit.isSuccess()) {
        sql.exec(dialect().rollback());
        return failure(QStringLiteral("操作记录无法写入, 操作未执行: %1").arg(qs(audit.errorMsg())));
    }
    return commitWrite(*db, sql);
}

// Ends a write in one of three ways: committed, surely not committed, or unknown. The trail
// listener is called for the first and the last, since in both there may be new rows to show.
RKError CSqlStore::commitWrite(QSqlDatabase& db, const CStoreSql& sql)
{
    // A failed COMMIT may have committed all the same (the server's answer was lost with the
    // connection, and the driver may give no code for that): unless the engine says surely
    // not, the outcome is unknown, and the client is told to look instead of being told "not done".
    RKError err;
    QSqlQuery commit(db);
    if (!commit.exec(dialect().commit())) {
        const QSqlError e = commit.lastError();
        if (!dialect().commitSurelyFailed(e)) {
            // The trail may hold the operation now: its readers look again as well.
            notifyTrail();
            return failure(CDriverFailureText::describe(
                QStringLiteral("提交时出错, 无法确定操作是否已保存, 请刷新后查看"), dialect().faultText(e)));
        }
        err = sql.error(e);
        // SQLite keeps the transaction open when COMMIT fails because the database is busy, and
        // the next begin on this connection would then fail.
        sql.exec(dialect().rollback());
    }
    if (err.isSuccess())
        notifyTrail();
    return err;
}
