/*
 * Serves the admin client's queries and changes from an SQL database, with one connection per
 * calling thread. query() picks a reader by data type and runs it in a read transaction; operate()
 * checks the whole request first, then takes the write lock, checks the signed-in user's right and
 * applies the records, all or none. The helpers open no transaction themselves and rely on that of
 * their caller. They pass failures on as RKError values, and each step runs only while the ones
 * before it succeeded. findUser() stands apart: it uses a short-lived read-only connection for
 * signing in.
 */
#include "CSqliteStore.h"

#include "CSqlConnection.h"

#include "records/CFrameWorkWhite.h"
#include "records/CItsmAccountInfo.h"
#include "records/CItsmUserInfo.h"
#include "records/CNetworkConnectWhite.h"
#include "records/DataTypes.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using rkservice::IDataPtr;
using utils::RKError;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
// An SQL NULL becomes an empty string, so records do not tell the two apart.
std::string ss(const QVariant& v) { return v.toString().toStdString(); }
RKError failure(const QString& text) { return RKError::fail(text.toStdString()); }

// The right each operation needs; 0 for an operation this store does not serve.
int requiredRight(int dataType, int op)
{
    // The table is also the list of supported operations: what is missing here gets 0, and
    // operate() refuses it before opening the database. A new operation needs an entry as well as
    // its code.
    static const std::map<std::pair<int, int>, int> rights = {
        {{rkservice::DATA_TYPE_NETWORK_WHITE, rkservice::OPERATE_ADD}, 10672},
        {{rkservice::DATA_TYPE_NETWORK_WHITE, rkservice::OPERATE_SAVE}, 10674},
        {{rkservice::DATA_TYPE_NETWORK_WHITE, rkservice::OPERATE_DELETE}, 10676},
        {{rkservice::DATA_TYPE_FRAMEWORK_WHITE, rkservice::OPERATE_ADD}, 12531},
        {{rkservice::DATA_TYPE_FRAMEWORK_WHITE, rkservice::OPERATE_SAVE}, 12532},
        {{rkservice::DATA_TYPE_FRAMEWORK_WHITE, rkservice::OPERATE_DELETE}, 12533},
        {{rkservice::DATA_TYPE_FRAMEWORK_WHITE, rkservice::OPERATE_FORCE_STOP}, 12534},
    };
    auto it = rights.find({dataType, op});
    return it == rights.end() ? 0 : it->second;
}

QString noun(int dataType)
{
    // Whatever is not the network type counts as a module; operate() lets only these two types
    // through.
    return dataType == rkservice::DATA_TYPE_NETWORK_WHITE ? QStringLiteral("网络连接") : QStringLiteral("功能扩展模块");
}

QString operationName(int dataType, int op)
{
    const QString what = dataType == rkservice::DATA_TYPE_NETWORK_WHITE ? QStringLiteral("网络连接白名单")
                                                                        : QStringLiteral("功能扩展模块白名单");
    switch (op) {
    case rkservice::OPERATE_ADD: return QStringLiteral("添加") + what;
    case rkservice::OPERATE_SAVE: return QStringLiteral("编辑") + what;
    case rkservice::OPERATE_DELETE: return QStringLiteral("删除") + what;
    // Only a force stop reaches this, because operate() has already turned away operations without
    // an entry in the rights table.
    default: return QStringLiteral("强制停止功能扩展模块");
    }
}

// Runs statements on one connection and turns SQL failures into the texts an administrator reads.
class CSql
{
public:
    // Only a reference to the database is held, so the connection must outlive this object. The
    // timeout serves the error text alone; the waiting itself is set on the connection.
    CSql(QSqlDatabase& db, int busyTimeoutMs) : m_db(db), m_nBusyTimeoutMs(busyTimeoutMs) {}

    RKError exec(QSqlQuery& q, const QString& sql, const QVariantList& values = {}) const
    {
        // Rows are read once from front to back, so Qt need not cache them. It must be set before
        // the statement runs.
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            return error(q.lastError());
        // Values are bound by position and must come in the order of the question marks.
        for (const QVariant& v : values)
            q.addBindValue(v);
        return q.exec() ? RKError::ok() : error(q.lastError());
    }

    RKError exec(const QString& sql, const QVariantList& values = {}) const
    {
        // For statements whose rows or new id nobody needs: the query ends with this call. Callers
        // that read results pass in their own.
        QSqlQuery q(m_db);
        return exec(q, sql, values);
    }

    RKError error(const QSqlError& e) const
    {
        const QString code = e.nativeErrorCode();
        // SQLite's codes for a busy and a locked database. They get a text that asks to try again,
        // with the timeout in seconds: 2000 ms is shown as 2.
        if (code == QLatin1String("5") || code == QLatin1String("6"))
            return failure(QStringLiteral("数据库正被其他连接占用, 等待 %1 秒后仍未释放, 请稍后重试")
                               .arg(m_nBusyTimeoutMs / 1000.0));
        return failure(QStringLiteral("数据库错误: %1").arg(e.text()));
    }

    QSqlDatabase& db() const { return m_db; }

private:
    QSqlDatabase& m_db;
    int m_nBusyTimeoutMs;
};

// id of the named row, 0 when there is none.
RKError findId(const CSql& sql, const char* table, const std::string& name, qint64& id)
{
    // A table name cannot be bound as a value, so it is put into the text; the callers pass fixed
    // names only. The record's name is bound.
    QSqlQuery q(sql.db());
    RKError err = sql.exec(q, QStringLiteral("SELECT id FROM %1 WHERE name = ?").arg(QLatin1String(table)), {qs(name)});
    // A failed query gives 0 as well, so callers must look at the error before they take 0 for a
    // missing row.
    id = err.isSuccess() && q.next() ? q.value(0).toLongLong() : 0;
    return err;
}

// Replaces the whole list of one owner: the old rows go, then each value is written with its index
// as position. For id 4 and the values "7", "3" the rows are (4, 0, "7") and (4, 1, "3"). An empty
// list just clears. If an insert fails the old rows are already deleted, so the caller has to roll
// back.
RKError replaceList(const CSql& sql, const char* table, const char* owner, const char* column, qint64 id,
                    const std::vector<std::string>& values)
{
    RKError err = sql.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(QLatin1String(table), QLatin1String(owner)), {id});
    const QString insert = QStringLiteral("INSERT INTO %1(%2, pos, %3) VALUES(?, ?, ?)")
                               .arg(QLatin1String(table), QLatin1String(owner), QLatin1String(column));
    for (size_t i = 0; err.isSuccess() && i < values.size(); ++i)
        err = sql.exec(insert, {id, qint64(i), qs(values[i])});
    return err;
}

// Rows of (owner id, text) in position order, grouped by owner.
RKError readLists(const CSql& sql, const QString& select, std::map<qint64, std::vector<std::string>>& lists)
{
    // The grouping works for rows in any order, but the order within a list is that of the rows,
    // so the select must sort by position.
    QSqlQuery q(sql.db());
    RKError err = sql.exec(q, select);
    while (err.isSuccess() && q.next())
        lists[q.value(0).toLongLong()].push_back(ss(q.value(1)));
    return err;
}

RKError queryUsers(const CSql& sql, std::vector<IDataPtr>& records)
{
    QSqlQuery q(sql.db());
    RKError err = sql.exec(q, QStringLiteral("SELECT id, name, real_name, kind, status FROM users ORDER BY id"));
    while (err.isSuccess() && q.next()) {
        boost::shared_ptr<rkservice::CItsmUserInfo> u(new rkservice::CItsmUserInfo());
        u->m_nUserId = q.value(0).toInt();
        u->m_strUserName = ss(q.value(1));
        u->m_strRealName = ss(q.value(2));
        u->m_nUserType = q.value(3).toInt();
        u->m_nUserStatus = q.value(4).toInt();
        records.push_back(u);
    }
    return err;
}

RKError queryAccounts(const CSql& sql, std::vector<IDataPtr>& records)
{
    QSqlQuery q(sql.db());
    RKError err = sql.exec(q, QStringLiteral("SELECT broker_type, broker_name, account_name, account_id FROM accounts ORDER BY id"));
    while (err.isSuccess() && q.next()) {
        boost::shared_ptr<rkservice::CAccountInfo> a(new rkservice::CAccountInfo());
        a->m_nBrokerType = q.value(0).toInt();
        a->m_strBrokerName = ss(q.value(1));
        a->m_strAccountName = ss(q.value(2));
        a->m_strAccountId = ss(q.value(3));
        // The account travels inside a second record, because the request deals in IDataPtr items
        // and the wrapper is what goes into the list.
        boost::shared_ptr<rkservice::CItsmAccountInfo> rec(new rkservice::CItsmAccountInfo());
        rec->m_accountInfo = a;
        records.push_back(rec);
    }
    return err;
}

RKError queryNetwork(const CSql& sql, std::vector<IDataPtr>& records)
{
    // The user lists are read in one go before the entries, which saves a query for each entry.
    std::map<qint64, std::vector<std::string>> users;
    RKError err = readLists(sql, QStringLiteral("SELECT entry_id, user_id FROM network_white_users ORDER BY entry_id, pos"), users);
    QSqlQuery q(sql.db());
    if (err.isSuccess())
        err = sql.exec(q, QStringLiteral("SELECT id, name, address, port, remark FROM network_white ORDER BY id"));
    while (err.isSuccess() && q.next()) {
        boost::shared_ptr<rkservice::CNetworkConnectWhite> rec(new rkservice::CNetworkConnectWhite());
        rec->m_strName = ss(q.value(1));
        rec->m_strAddress = ss(q.value(2));
        rec->m_strPort = ss(q.value(3));
        rec->m_strRemark = ss(q.value(4));
        // An entry without users has no key in the map; operator[] then supplies an empty list.
        rec->m_vecUserIds = users[q.value(0).toLongLong()];
        records.push_back(rec);
    }
    return err;
}

RKError queryModules(const CSql& sql, std::vector<IDataPtr>& records)
{
    // Three side tables are collected by module id first, so that the last query can put each
    // record together in one pass.
    std::map<qint64, std::vector<std::string>> users, blacklist;
    std::map<qint64, std::map<std::string, std::string>> runs;
    RKError err = readLists(sql, QStringLiteral("SELECT module_id, user_id FROM module_white_users ORDER BY module_id, pos"), users);
    if (err.isSuccess())
        err = readLists(sql, QStringLiteral("SELECT module_id, user_name FROM module_blacklist ORDER BY module_id, pos"), blacklist);
    QSqlQuery q(sql.db());
    if (err.isSuccess())
        err = sql.exec(q, QStringLiteral("SELECT module_id, run_key, started FROM module_runs"));
    // Run keys are unique within a module here: a repeated key would overwrite the earlier start
    // text.
    while (err.isSuccess() && q.next())
        runs[q.value(0).toLongLong()][ss(q.value(1))] = ss(q.value(2));
    // The same query object is used again, which discards the finished result of the runs.
    if (err.isSuccess())
        err = sql.exec(q, QStringLiteral("SELECT id, name, md5, remark FROM module_white ORDER BY id"));
    while (err.isSuccess() && q.next()) {
        const qint64 id = q.value(0).toLongLong();
        boost::shared_ptr<rkservice::CFrameWorkWhite> rec(new rkservice::CFrameWorkWhite());
        rec->m_strName = ss(q.value(1));
        rec->m_strMd5 = ss(q.value(2));
        rec->m_strRemark = ss(q.value(3));
        // As with the network entries, a module without users, blacklist or runs gets empty
        // containers.
        rec->m_vecUserIds = users[id];
        rec->m_vecBlackList = blacklist[id];
        rec->m_mapRunInfo = runs[id];
        records.push_back(rec);
    }
    return err;
}

// The existing row a save, delete or force stop works on, or the refusal.
RKError existing(const CSql& sql, int dataType, const char* table, const std::string& name, qint64& id)
{
    // The error comes first: only a lookup that succeeded and found nothing is reported as a
    // missing record.
    RKError err = findId(sql, table, name, id);
    if (err.isSuccess() && id == 0)
        return failure(QStringLiteral("%1 \"%2\" 不存在").arg(noun(dataType), qs(name)));
    return err;
}

RKError addNew(const CSql& sql, int dataType, const char* table, const std::string& name, qint64& id)
{
    // On success id is 0, since the row does not exist yet; the caller takes the real id from its
    // insert.
    RKError err = findId(sql, table, name, id);
    if (err.isSuccess() && id != 0)
        return failure(QStringLiteral("%1 \"%2\" 已存在").arg(noun(dataType), qs(name)));
    return err;
}

// Applies one network record inside the caller's transaction. The name is the key for a save and a
// delete, so a save cannot rename an entry: under a new name it is refused as missing.
RKError operateNetwork(const CSql& sql, int op, const rkservice::CNetworkConnectWhite& rec)
{
    const int dt = rkservice::DATA_TYPE_NETWORK_WHITE;
    qint64 id = 0;
    RKError err;
    switch (op) {
    case rkservice::OPERATE_ADD: {
        err = addNew(sql, dt, "network_white", rec.m_strName, id);
        // Kept outside exec() because lastInsertId() must be asked of the query that ran the
        // insert.
        QSqlQuery q(sql.db());
        if (err.isSuccess())
            err = sql.exec(q, QStringLiteral("INSERT INTO network_white(name, address, port, remark) VALUES(?, ?, ?, ?)"),
                           {qs(rec.m_strName), qs(rec.m_strAddress), qs(rec.m_strPort), qs(rec.m_strRemark)});
        if (err.isSuccess())
            err = replaceList(sql, "network_white_users", "entry_id", "user_id", q.lastInsertId().toLongLong(), rec.m_vecUserIds);
        break;
    }
    case rkservice::OPERATE_SAVE:
        err = existing(sql, dt, "network_white", rec.m_strName, id);
        if (err.isSuccess())
            err = sql.exec(QStringLiteral("UPDATE network_white SET address = ?, port = ?, remark = ? WHERE id = ?"),
                           {qs(rec.m_strAddress), qs(rec.m_strPort), qs(rec.m_strRemark), id});
        if (err.isSuccess())
            err = replaceList(sql, "network_white_users", "entry_id", "user_id", id, rec.m_vecUserIds);
        break;
    // Only a delete arrives here, since a force stop of a network entry has no right in the table
    // and was refused earlier.
    default: // delete
        err = existing(sql, dt, "network_white", rec.m_strName, id);
        if (err.isSuccess())
            err = sql.exec(QStringLiteral("DELETE FROM network_white WHERE id = ?"), {id});
        break;
    }
    return err;
}

// Ends the runs of the module whose user (the first part of the run key) is on the blacklist.
RKError endBlacklistedRuns(const CSql& sql, qint64 id, const std::vector<std::string>& blacklist)
{
    // A set, as each run of the module is looked up in it.
    const std::set<std::string> barred(blacklist.begin(), blacklist.end());
    std::vector<QString> ended;
    QSqlQuery q(sql.db());
    RKError err = sql.exec(q, QStringLiteral("SELECT run_key FROM module_runs WHERE module_id = ?"), {id});
    while (err.isSuccess() && q.next()) {
        const QString key = q.value(0).toString();
        // The user is what stands before the first colon: a key "anna:3" belongs to "anna". A key
        // without a colon is compared as a whole.
        if (barred.count(key.section(QLatin1Char(':'), 0, 0).toStdString()))
            ended.push_back(key);
    }
    // The keys were collected first and the read is closed here, so the deletes below do not
    // change a table that is still being read.
    q.finish();
    for (size_t i = 0; err.isSuccess() && i < ended.size(); ++i)
        err = sql.exec(QStringLiteral("DELETE FROM module_runs WHERE module_id = ? AND run_key = ?"), {id, ended[i]});
    return err;
}

// Run state belongs to the service: m_mapRunInfo of a request is never written.
RKError operateModule(const CSql& sql, int op, const rkservice::CFrameWorkWhite& rec)
{
    // Add and save leave the switch with the module's id and share the list writing at the end;
    // delete and force stop return from inside it.
    const int dt = rkservice::DATA_TYPE_FRAMEWORK_WHITE;
    qint64 id = 0;
    RKError err;
    switch (op) {
    case rkservice::OPERATE_ADD: {
        err = addNew(sql, dt, "module_white", rec.m_strName, id);
        QSqlQuery q(sql.db());
        if (err.isSuccess())
            err = sql.exec(q, QStringLiteral("INSERT INTO module_white(name, md5, remark) VALUES(?, ?, ?)"),
                           {qs(rec.m_strName), qs(rec.m_strMd5), qs(rec.m_strRemark)});
        // The id is still 0 from the name check and must be set before the lists are written,
        // since their rows refer to it.
        if (err.isSuccess())
            id = q.lastInsertId().toLongLong();
        break;
    }
    // A save writes the blacklist too, further down, but ends no runs; only a force stop does
    // that.
    case rkservice::OPERATE_SAVE:
        err = existing(sql, dt, "module_white", rec.m_strName, id);
        if (err.isSuccess())
            err = sql.exec(QStringLiteral("UPDATE module_white SET md5 = ?, remark = ? WHERE id = ?"),
                           {qs(rec.m_strMd5), qs(rec.m_strRemark), id});
        break;
    case rkservice::OPERATE_DELETE:
        err = existing(sql, dt, "module_white", rec.m_strName, id);
        if (err.isSuccess())
            err = sql.exec(QStringLiteral("DELETE FROM module_white WHERE id = ?"), {id});
        return err;
    default: // force stop
        err = existing(sql, dt, "module_white", rec.m_strName, id);
        // A force stop replaces the stored blacklist with the one in the request instead of adding
        // to it. Hash, remark and user list stay as they are.
        if (err.isSuccess())
            err = replaceList(sql, "module_blacklist", "module_id", "user_name", id, rec.m_vecBlackList);
        if (err.isSuccess())
            err = endBlacklistedRuns(sql, id, rec.m_vecBlackList);
        return err;
    }
    if (err.isSuccess())
        err = replaceList(sql, "module_white_users", "module_id", "user_id", id, rec.m_vecUserIds);
    if (err.isSuccess())
        err = replaceList(sql, "module_blacklist", "module_id", "user_name", id, rec.m_vecBlackList);
    return err;
}

RKError checkRight(const CSql& sql, const std::string& user, int dataType, int op)
{
    // Refused before the query, with a text of its own, so that nobody signed in is not reported
    // as a lacking right.
    if (user.empty())
        return failure(QStringLiteral("没有登录用户, 不能%1").arg(operationName(dataType, op)));
    // The right is read from the database at each change and not from the set findUser() returned,
    // so a right taken away after signing in counts at once.
    QSqlQuery q(sql.db());
    RKError err = sql.exec(q, QStringLiteral("SELECT 1 FROM user_rights r JOIN users u ON u.id = r.user_id "
                                             "WHERE u.name = ? AND r.right_id = ?"),
                           {qs(user), requiredRight(dataType, op)});
    // No row means either that the user is unknown or that the right is missing; both give the
    // same refusal.
    if (err.isSuccess() && !q.next())
        return failure(QStringLiteral("用户 %1 没有%2的权限").arg(qs(user), operationName(dataType, op)));
    return err;
}

} // namespace

// Nothing is opened here; each thread gets its connection at its first request.
CSqliteStore::CSqliteStore(const QString& path, int busyTimeoutMs) : m_strPath(path), m_nBusyTimeoutMs(busyTimeoutMs) {}

CSqliteStore::~CSqliteStore() = default;

void CSqliteStore::setSignedInUser(const std::string& userName)
{
    // The name may be set on one thread while a request reads it on another. The getter returns a
    // copy for the same reason, so no reference outlives the lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strUser = userName;
}

std::string CSqliteStore::signedInUser() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strUser;
}

CSqlConnection* CSqliteStore::connection(QString* errorText)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Qt allows a connection only on the thread that opened it, hence the thread id as key. The
    // returned pointer is used after the lock is released, but only by its own thread.
    std::unique_ptr<CSqlConnection>& conn = m_mapConnections[std::this_thread::get_id()];
    // A connection that failed to open, or was closed since, is replaced at the next request, so a
    // database that becomes reachable later is picked up. The lock is held meanwhile, so other
    // threads wait for the opening.
    if (!conn || !conn->isOpen())
        conn.reset(new CSqlConnection(m_strPath, CSqlConnection::ReadWrite, m_nBusyTimeoutMs));
    if (conn->isOpen())
        return conn.get();
    *errorText = QStringLiteral("无法打开数据库 %1: %2").arg(m_strPath, conn->openError());
    return nullptr;
}

bool CSqliteStore::findUser(const std::string& userName, rkservice::CUserInfo& user, std::set<int>& rights,
                            QString* errorText) const
{
    // A connection of its own leaves the per-thread map alone, which lets this method be const. It
    // is declared before the query, so the query is destroyed first.
    CSqlConnection conn(m_strPath, CSqlConnection::ReadOnly, m_nBusyTimeoutMs);
    if (!conn.isOpen()) {
        *errorText = QStringLiteral("%1: cannot be opened: %2").arg(m_strPath, conn.openError());
        return false;
    }
    QSqlQuery q(conn.db());
    q.prepare(QStringLiteral("SELECT id, real_name, status FROM users WHERE name = ?"));
    q.addBindValue(qs(userName));
    if (!q.exec()) {
        *errorText = QStringLiteral("%1: cannot read the users: %2").arg(m_strPath, q.lastError().text());
        return false;
    }
    // An unknown name, a disabled account and a failed read each get their own text.
    if (!q.next()) {
        *errorText = QStringLiteral("unknown user \"%1\" in %2").arg(qs(userName), m_strPath);
        return false;
    }
    // A disabled account must not sign in.
    if (q.value(2).toInt() != 1) {
        *errorText = QStringLiteral("user \"%1\" is disabled in %2").arg(qs(userName), m_strPath);
        return false;
    }
    // The user is filled in before the rights are read. If that second read fails the record is
    // already changed, so callers must go by the return value.
    user.m_nUserId = q.value(0).toInt();
    user.m_strUserName = userName;
    user.m_strRealName = ss(q.value(1));
    // Ends the first result before the same object is prepared with a new statement.
    q.finish();
    q.prepare(QStringLiteral("SELECT right_id FROM user_rights WHERE user_id = ?"));
    q.addBindValue(user.m_nUserId);
    if (!q.exec()) {
        *errorText = QStringLiteral("%1: cannot read the rights: %2").arg(m_strPath, q.lastError().text());
        return false;
    }
    // Emptied only once the query has succeeded, so that a failure leaves the caller's set
    // untouched.
    rights.clear();
    while (q.next())
        rights.insert(q.value(0).toInt());
    return true;
}

RKError CSqliteStore::query(const rkservice::CItsmQueryDataReq& req, std::vector<IDataPtr>& records)
{
    records.clear();
    // The type selects the reader before a connection is opened, so an unsupported type costs no
    // database work. A new type needs a reader of this signature and a case below.
    RKError (*read)(const CSql&, std::vector<IDataPtr>&) = nullptr;
    switch (req.m_nDataType) {
    case rkservice::DATA_TYPE_USER: read = queryUsers; break;
    case rkservice::DATA_TYPE_ACCOUNT: read = queryAccounts; break;
    case rkservice::DATA_TYPE_NETWORK_WHITE: read = queryNetwork; break;
    case rkservice::DATA_TYPE_FRAMEWORK_WHITE: read = queryModules; break;
    default: return failure(QStringLiteral("不支持的数据类型 %1").arg(req.m_nDataType));
    }
    QString why;
    CSqlConnection* conn = connection(&why);
    if (!conn)
        return failure(why);
    const CSql sql(conn->db(), m_nBusyTimeoutMs);
    // One read transaction, so the lists and their rows agree.
    RKError err = sql.exec(QStringLiteral("BEGIN"));
    if (!err.isSuccess())
        return err;
    err = read(sql, records);
    // Ends the read transaction after a failure as well, since an open one would make the next
    // BEGIN on this thread's connection fail. Its own result is ignored, as nothing was written.
    sql.exec(QStringLiteral("COMMIT"));
    // Rows read before an error are dropped, so the caller gets a full list or none.
    if (!err.isSuccess())
        records.clear();
    return err;
}

RKError CSqliteStore::operate(const rkservice::COperateDataReq& req)
{
    const int dt = req.m_nDataType;
    const int op = req.m_nOperateType;
    if (dt != rkservice::DATA_TYPE_NETWORK_WHITE && dt != rkservice::DATA_TYPE_FRAMEWORK_WHITE)
        return failure(QStringLiteral("不支持的数据类型 %1").arg(dt));
    // From here on the pair of type and operation has a right, which checkRight() and the default
    // branches further up rely on.
    if (requiredRight(dt, op) == 0)
        return failure(QStringLiteral("数据类型 %1 不支持操作 %2").arg(dt).arg(op));
    if (req.m_vecDatas.empty())
        return failure(QStringLiteral("请求中没有%1记录").arg(noun(dt)));

    // Copies, taken first: the caller keeps the records.
    std::vector<rkservice::CNetworkConnectWhite> network;
    std::vector<rkservice::CFrameWorkWhite> modules;
    // All records are checked before the database is touched, and one bad record refuses the whole
    // request. Since they share one type, only one of the two vectors is filled.
    for (const IDataPtr& data : req.m_vecDatas) {
        std::string name;
        if (dt == rkservice::DATA_TYPE_NETWORK_WHITE) {
            // The cast gives null for a record of another type and for a null pointer, so both end
            // in the same refusal.
            auto rec = boost::dynamic_pointer_cast<rkservice::CNetworkConnectWhite>(data);
            if (!rec)
                return failure(QStringLiteral("请求中的记录不是网络连接白名单记录"));
            network.push_back(*rec);
            name = rec->m_strName;
        } else {
            auto rec = boost::dynamic_pointer_cast<rkservice::CFrameWorkWhite>(data);
            if (!rec)
                return failure(QStringLiteral("请求中的记录不是功能扩展模块白名单记录"));
            modules.push_back(*rec);
            name = rec->m_strName;
        }
        // The name is the key by which the later steps find a row, so an empty one is refused
        // here.
        if (name.empty())
            return failure(QStringLiteral("%1名称不能为空").arg(noun(dt)));
    }

    QString why;
    CSqlConnection* conn = connection(&why);
    if (!conn)
        return failure(why);
    const CSql sql(conn->db(), m_nBusyTimeoutMs);
    // IMMEDIATE takes the write lock now, so a busy database is waited for here and not midway.
    RKError err = sql.exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (!err.isSuccess())
        return err;
    // Checked under the write lock, so no other connection can change the rights between this
    // check and the commit.
    err = checkRight(sql, signedInUser(), dt, op);
    // Records are applied in request order, and each sees the effect of those before it: adding
    // one name twice in a request fails at the second record and undoes the first.
    for (size_t i = 0; err.isSuccess() && i < network.size(); ++i)
        err = operateNetwork(sql, op, network[i]);
    for (size_t i = 0; err.isSuccess() && i < modules.size(); ++i)
        err = operateModule(sql, op, modules[i]);
    if (err.isSuccess())
        err = sql.exec(QStringLiteral("COMMIT"));
    // Also runs after a failed COMMIT, because SQLite can leave the transaction open when it is
    // busy. The rollback's own result is ignored, so the caller sees the first error.
    if (!err.isSuccess())
        sql.exec(QStringLiteral("ROLLBACK"));
    return err;
}
