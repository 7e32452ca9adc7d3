/*
 * Supplies the SQL store with a database connection and prepared statements for the calling
 * thread, and looks up users at sign-in. The location text picks the dialect once, at
 * construction. A thread's connection is opened by its first call to database and reused by later
 * ones; preparedQueries then finds the statements that belong to it.
 */
#include "CDatabaseStore.h"

#include "CDbLocation.h"
#include "CPreparedQueries.h"
#include "CSqlConnection.h"

#include "CPgDialect.h"
#include "CSqliteDialect.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }

const IStoreDialect& dialectOf(const QString& path)
{
    if (CDbLocation::parse(path).isPostgres())
        return CPgDialect::instance();
    return CSqliteDialect::instance();
}
} // namespace

CDatabaseStore::CDatabaseStore(const QString& path, int busyTimeoutMs)
    : CSqlStore(busyTimeoutMs), m_strPath(path), m_dialect(dialectOf(path))
{
}

CDatabaseStore::~CDatabaseStore() = default;

const IStoreDialect& CDatabaseStore::dialect() const
{
    return m_dialect;
}

QSqlDatabase* CDatabaseStore::database(QString* errorText)
{
    // The lock guards the map, not the connection. A std::map keeps its nodes in place, so the
    // returned pointer stays valid while other threads add entries.
    std::lock_guard<std::mutex> lock(m_mutex);
    Connection& entry = m_mapConnections[std::this_thread::get_id()];
    std::unique_ptr<CSqlConnection>& conn = entry.connection;
    if (!conn || !conn->isOpen()) {
        // Prepared statements belong to the old connection, so they go before it is replaced; new
        // ones are made once the new connection is open.
        entry.queries.reset();
        conn.reset(new CSqlConnection(m_strPath, CSqlConnection::ReadWrite, busyTimeoutMs()));
    }
    if (conn->isOpen()) {
        if (!entry.queries)
            entry.queries.reset(new CPreparedQueries(conn->db()));
        return &conn->db();
    }
    *errorText = QStringLiteral("无法打开数据库 %1: %2").arg(m_strPath, conn->openError());
    return nullptr;
}

// Looks up without inserting: null for a thread that has not called database yet, or whose
// connection failed to open.
CPreparedQueries* CDatabaseStore::preparedQueries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapConnections.find(std::this_thread::get_id());
    return it == m_mapConnections.end() ? nullptr : it->second.queries.get();
}

// Opens a read-only connection for this call alone, so the thread's entry in the map is not
// touched. If only the rights query fails, user is already filled in while rights keeps its old
// content.
bool CDatabaseStore::findUser(const std::string& userName, rkservice::CUserInfo& user, std::set<int>& rights,
                            QString* errorText) const
{
    CSqlConnection conn(m_strPath, CSqlConnection::ReadOnly, busyTimeoutMs());
    if (!conn.isOpen()) {
        *errorText = QStringLiteral("%1: 无法打开: %2").arg(m_strPath, conn.openError());
        return false;
    }
    QSqlQuery q(conn.db());
    q.prepare(QStringLiteral("SELECT id, real_name, status FROM users WHERE name = ?"));
    q.addBindValue(qs(userName));
    if (!q.exec()) {
        *errorText = QStringLiteral("%1: cannot read the users: %2").arg(m_strPath, q.lastError().text());
        return false;
    }
    if (!q.next()) {
        *errorText = QStringLiteral("用户 \"%1\" 不存在 (%2)").arg(qs(userName), m_strPath);
        return false;
    }
    // A disabled account must not sign in.
    if (q.value(2).toInt() != 1) {
        *errorText = QStringLiteral("用户 \"%1\" 已被停用 (%2)").arg(qs(userName), m_strPath);
        return false;
    }
    user.m_nUserId = q.value(0).toInt();
    user.m_strUserName = userName;
    user.m_strRealName = q.value(1).toString().toStdString();
    // Ends the first SELECT before the same query object is prepared for the second.
    q.finish();
    q.prepare(QStringLiteral("SELECT right_id FROM user_rights WHERE user_id = ?"));
    q.addBindValue(user.m_nUserId);
    if (!q.exec()) {
        *errorText = QStringLiteral("%1: cannot read the rights: %2").arg(m_strPath, q.lastError().text());
        return false;
    }
    rights.clear();
    while (q.next())
        rights.insert(q.value(0).toInt());
    return true;
}
