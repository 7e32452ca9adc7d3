/*
 * Answers queries and operations on an SQL database by handing each data type to its handler
 * inside one transaction. Both paths first run the handler checks that need no database, then
 * begin(), then checkRight() and the handler on that same connection. Once begun, query() ends
 * with a commit, while operate() commits only if the right and the records passed, and otherwise
 * rolls back. The signed-in user's name may be set while another thread reads it, so a mutex
 * guards it.
 */
#include "CSqlStore.h"

#include "CStoreHandlers.h"
#include "CStoreSql.h"
#include "IStoreDialect.h"
#include "IStoreHandler.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using rkservice::IDataPtr;
using storesql::failure;
using storesql::qs;
using utils::RKError;

CSqlStore::CSqlStore(int busyTimeoutMs) : m_nBusyTimeoutMs(busyTimeoutMs) {}

CSqlStore::~CSqlStore() = default;

void CSqlStore::setSignedInUser(const std::string& userName)
{
    std::lock_guard<std::mutex> lock(m_userMutex);
    m_strUser = userName;
}

std::string CSqlStore::signedInUser() const
{
    std::lock_guard<std::mutex> lock(m_userMutex);
    return m_strUser;
}

// Runs on the caller's open transaction, so the right is read together with the data it guards. An
// SQL error is returned as it is; only a successful query without a row becomes the missing-right
// message, which also covers an unknown user name.
RKError CSqlStore::checkRight(const CStoreSql& sql, int right, const QString& what) const
{
    const std::string user = signedInUser();
    if (user.empty())
        return failure(QStringLiteral("没有登录用户, 不能%1").arg(what));
    QSqlQuery q(sql.db());
    RKError err = sql.exec(q, QStringLiteral("SELECT 1 FROM user_rights r JOIN users u ON u.id = r.user_id "
                                             "WHERE u.name = ? AND r.right_id = ?"),
                           {qs(user), right});
    if (err.isSuccess() && !q.next())
        return failure(QStringLiteral("用户 %1 没有%2的权限").arg(qs(user), what));
    return err;
}

// On success the transaction is open on db and the caller must end it; on failure none is left
// open.
RKError CSqlStore::begin(const QString& begin, const QString& lock, QSqlDatabase*& db)
{
    // A connection whose server went away (and came back) is noticed at its next statement: open a
    // new one and try again once, which is safe since the transaction has not started.
    for (int attempt = 0;; ++attempt) {
        QString why;
        db = database(&why);
        if (!db)
            return failure(why);
        const CStoreSql sql(*db, dialect(), m_nBusyTimeoutMs);
        QSqlQuery q(*db);
        if (!q.exec(begin)) {
            const QSqlError e = q.lastError();
            // Only the first attempt may reopen, so a server that stays away ends in an error and
            // not in an endless loop.
            if (attempt == 0 && (!db->isOpen() || dialect().isConnectionLost(e))) {
                db->close();
                continue;
            }
            return sql.error(e);
        }
        if (lock.isEmpty())
            return RKError::ok();
        const RKError err = sql.exec(lock);
        // The transaction has already begun and the thread will use this connection again, so a
        // failed lock must be rolled back.
        if (!err.isSuccess())
            sql.exec(dialect().rollback());
        return err;
    }
}

RKError CSqlStore::query(const rkservice::CItsmQueryDataReq& req, std::vector<IDataPtr>& records)
{
    records.clear();
    const IStoreHandler* handler = CStoreHandlers::find(req.m_nDataType);
    if (!handler)
        return failure(QStringLiteral("不支持的数据类型 %1").arg(req.m_nDataType));
    if (handler->centreOnly() && !m_bCentre)
        return failure(QStringLiteral("数据类型 %1 只由服务中心提供").arg(req.m_nDataType));
    QSqlDatabase* db = nullptr;
    // One read transaction, so the lists and their rows agree.
    RKError err = begin(dialect().beginRead(), QString(), db);
    if (!err.isSuccess())
        return err;
    const CStoreSql sql(*db, dialect(), m_nBusyTimeoutMs);
    // A read right of 0 means no check, even with nobody signed in.
    if (handler->readRight() != 0)
        err = checkRight(sql, handler->readRight(), handler->readName());
    if (err.isSuccess())
        err = handler->read(sql, req, records);
    // Also runs after a failure, since the connection is reused and must not keep the read
    // transaction open.
    sql.exec(dialect().commit());
    // A handler may fail after adding some records; the caller gets all or none.
    if (!err.isSuccess())
        records.clear();
    return err;
}

RKError CSqlStore::operate(const rkservice::COperateDataReq& req)
{
    const int dt = req.m_nDataType;
    const int op = req.m_nOperateType;
    const IStoreHandler* handler = CStoreHandlers::find(dt);
    if (!handler || !handler->writable())
        return failure(QStringLiteral("不支持的数据类型 %1").arg(dt));
    // Here 0 means the operation is not supported, unlike readRight(), where it means no check.
    if (handler->requiredRight(op) == 0)
        return failure(QStringLiteral("数据类型 %1 不支持操作 %2").arg(dt).arg(op));
    if (req.m_vecDatas.empty())
        return failure(QStringLiteral("请求中没有%1记录").arg(handler->noun()));

    // Copies, taken first: the caller keeps the records.
    std::vector<IDataPtr> copies;
    RKError err = handler->takeRecords(req.m_vecDatas, copies);
    if (!err.isSuccess())
        return err;

    QSqlDatabase* db = nullptr;
    err = begin(dialect().beginWrite(), dialect().lockForWrite(), db);
    if (!err.isSuccess())
        return err;
    const CStoreSql sql(*db, dialect(), m_nBusyTimeoutMs);
    err = checkRight(sql, handler->requiredRight(op), handler->operationName(op));
    // The first failure ends the loop: if the second of three records fails, the third is not
    // tried and the first is rolled back.
    for (size_t i = 0; err.isSuccess() && i < copies.size(); ++i)
        err = handler->apply(sql, op, *copies[i]);
    if (!err.isSuccess()) {
        sql.exec(dialect().rollback());
        return err;
    }
    // A connection lost during the commit leaves its outcome open: say so, not that nothing happened.
    QSqlQuery commit(*db);
    if (!commit.exec(dialect().commit())) {
        const QSqlError e = commit.lastError();
        if (dialect().isConnectionLost(e))
            return failure(QStringLiteral("与数据库的连接在提交时中断, 无法确定操作是否已保存, 请刷新后查看: %1")
                               .arg(e.text().simplified()));
        err = sql.error(e);
        sql.exec(dialect().rollback());
    }
    return err;
}
