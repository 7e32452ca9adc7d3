/*
 * Starts, ends and lists module runs and grants or revokes user rights over one store connection.
 * Each change opens a write transaction with begin(), resolves names to ids, does its work and
 * finishes in commit(); an exit on failure in between rolls back. Failures come back as false or
 * -1 with the text in m_strError, which a later success does not clear. A run is a row of
 * module_runs whose key joins user, address and instance; end() and list() split that key again,
 * so they depend on the form start() gives it.
 */
#include "CRunRegistry.h"

#include "CModuleUsageRecorder.h"

#include "CSqlConnection.h"
#include "CPgDialect.h"
#include "CSqliteDialect.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

CRunRegistry::CRunRegistry(const QString& path) : m_pConnection(new CSqlConnection(path))
{
    // A failed open does not throw: the object stays usable, and start(), end(), list() and
    // setRight() return early, leaving this message in place.
    if (!m_pConnection->isOpen())
        m_strError = QStringLiteral("%1: cannot be opened: %2").arg(path, m_pConnection->openError());
}

CRunRegistry::~CRunRegistry() = default;

bool CRunRegistry::isOpen() const
{
    return m_pConnection->isOpen();
}

// Returns false so that a caller can store the message and leave in one statement.
bool CRunRegistry::fail(const QString& text)
{
    m_strError = text;
    return false;
}

const IStoreDialect& CRunRegistry::dialect() const
{
    if (m_pConnection->isPostgres())
        return CPgDialect::instance();
    return CSqliteDialect::instance();
}

bool CRunRegistry::begin()
{
    // The store's write lock: a force stop and a start of the same module cannot interleave.
    QSqlQuery q(m_pConnection->db());
    if (!q.exec(dialect().beginWrite()))
        return fail(q.lastError().text());
    // An empty lock statement means the dialect needs nothing beyond beginWrite(). If the lock
    // fails, the transaction is already open and has to be rolled back here, since callers just
    // return when begin() fails.
    if (dialect().lockForWrite().isEmpty() || q.exec(dialect().lockForWrite()))
        return true;
    fail(q.lastError().text());
    rollback();
    return false;
}

bool CRunRegistry::commit()
{
    if (m_pConnection->db().commit())
        return true;
    fail(m_pConnection->db().lastError().text());
    rollback();
    return false;
}

// The result is ignored, so the message of the failure that led here stays in m_strError.
void CRunRegistry::rollback()
{
    QSqlQuery(m_pConnection->db()).exec(dialect().rollback());
}

// Gives -1 with the message set when the query fails or the name is unknown. It leaves the
// transaction open; the caller rolls back.
qint64 CRunRegistry::userId(const QString& user)
{
    QSqlQuery q(m_pConnection->db());
    q.prepare(QStringLiteral("SELECT id FROM users WHERE name = ?"));
    q.addBindValue(user);
    if (!q.exec()) {
        fail(q.lastError().text());
        return -1;
    }
    if (!q.next()) {
        fail(QStringLiteral("unknown user \"%1\"").arg(user));
        return -1;
    }
    return q.value(0).toLongLong();
}

qint64 CRunRegistry::moduleId(const QString& module)
{
    QSqlQuery q(m_pConnection->db());
    q.prepare(QStringLiteral("SELECT id FROM module_white WHERE name = ?"));
    q.addBindValue(module);
    if (!q.exec()) {
        fail(q.lastError().text());
        return -1;
    }
    if (!q.next()) {
        fail(QStringLiteral("module \"%1\" is not on the whitelist").arg(module));
        return -1;
    }
    return q.value(0).toLongLong();
}

// Checks and insert run under one write lock, so two starts with the same key cannot both find it
// free.
bool CRunRegistry::start(const QString& user, const QString& module, const QString& address, const QString& instance)
{
    if (!isOpen())
        return false;
    // The run key joins the parts with ':', so no part may hold one.
    for (const QString& part : {user, address, instance}) {
        if (part.isEmpty() || part.contains(QLatin1Char(':')))
            return fail(QStringLiteral("user, address and instance must be non-empty and without ':' (\"%1\")").arg(part));
    }
    if (!begin())
        return false;
    const qint64 uid = userId(user);
    // The module is looked up only for a known user; otherwise its own error could replace the one
    // about the user.
    const qint64 mid = uid < 0 ? -1 : moduleId(module);
    if (mid < 0) {
        rollback();
        return false;
    }
    QSqlQuery q(m_pConnection->db());
    // One row of four counts: users listed for the module, this user among them, his blacklist
    // entries, and runs under the same key.
    q.prepare(QStringLiteral("SELECT (SELECT count(*) FROM module_white_users WHERE module_id = :m),"
                             " (SELECT count(*) FROM module_white_users WHERE module_id = :m AND user_id = :u),"
                             " (SELECT count(*) FROM module_blacklist WHERE module_id = :m AND user_name = :n),"
                             " (SELECT count(*) FROM module_runs WHERE module_id = :m AND run_key = :k)"));
    const QString key = user + QLatin1Char(':') + address + QLatin1Char(':') + instance;
    q.bindValue(QStringLiteral(":m"), mid);
    q.bindValue(QStringLiteral(":u"), QString::number(uid));
    q.bindValue(QStringLiteral(":n"), user);
    q.bindValue(QStringLiteral(":k"), key);
    QString refusal;
    // A module with no listed users is open to all: counts 0 and 0 pass, while 3 and 0 refuse. The
    // blacklist is checked after that, so it also stops a listed user.
    if (!q.exec() || !q.next())
        refusal = q.lastError().text();
    else if (q.value(0).toInt() > 0 && q.value(1).toInt() == 0)
        refusal = QStringLiteral("user \"%1\" may not run \"%2\" (not among its users)").arg(user, module);
    else if (q.value(2).toInt() > 0)
        refusal = QStringLiteral("user \"%1\" is on the blacklist of \"%2\"").arg(user, module);
    else if (q.value(3).toInt() > 0)
        refusal = QStringLiteral("\"%1\" already runs \"%2\"").arg(key, module);
    q.finish();
    if (!refusal.isEmpty()) {
        rollback();
        return fail(refusal);
    }
    q.prepare(QStringLiteral("INSERT INTO module_runs(module_id, run_key, started) VALUES(?, ?, ?)"));
    q.addBindValue(mid);
    q.addBindValue(key);
    q.addBindValue(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    QString error;
    // The run and its usage record share the transaction, so neither stays without the other. When
    // the insert fails, record() is not reached and error stays empty, which is why the driver's
    // text is used then.
    if (!q.exec() || !CModuleUsageRecorder::record(m_pConnection->db(), mid, user, address, &error)) {
        fail(error.isEmpty() ? q.lastError().text() : error);
        rollback();
        return false;
    }
    return commit();
}

// Ends all runs of the user on the module, whatever their instance; an empty address matches every
// address. Returns how many were ended, 0 if none matched, -1 on failure. The user is not looked
// up, so runs of a name no longer in users can still be ended.
int CRunRegistry::end(const QString& user, const QString& module, const QString& address)
{
    if (!isOpen() || !begin())
        return -1;
    const qint64 mid = moduleId(module);
    if (mid < 0) {
        rollback();
        return -1;
    }
    QSqlQuery q(m_pConnection->db());
    q.prepare(QStringLiteral("SELECT run_key FROM module_runs WHERE module_id = ?"));
    q.addBindValue(mid);
    if (!q.exec()) {
        fail(q.lastError().text());
        rollback();
        return -1;
    }
    QStringList keys;
    while (q.next()) {
        const QString key = q.value(0).toString();
        // For the key "anna:pc7:2", section 0 is "anna" and section 1 is "pc7". Comparing whole
        // parts keeps "ann" from matching "anna", as a prefix test would not.
        if (key.section(QLatin1Char(':'), 0, 0) == user &&
            (address.isEmpty() || key.section(QLatin1Char(':'), 1, 1) == address))
            keys << key;
    }
    q.finish();
    // The keys were collected first because q is prepared anew for each delete. One failure undoes
    // the deletes before it too.
    for (const QString& key : keys) {
        q.prepare(QStringLiteral("DELETE FROM module_runs WHERE module_id = ? AND run_key = ?"));
        q.addBindValue(mid);
        q.addBindValue(key);
        QString error;
        if (!q.exec() ||
            !CModuleUsageRecorder::record(m_pConnection->db(), mid, key.section(QLatin1Char(':'), 0, 0),
                                          key.section(QLatin1Char(':'), 1, 1), &error)) {
            fail(error.isEmpty() ? q.lastError().text() : error);
            rollback();
            return -1;
        }
    }
    // The count is reported only once the deletes are committed.
    return commit() ? keys.size() : -1;
}

// Reads without the write lock. The caller's list is cleared only after the query has succeeded,
// so a failed query leaves it as it was.
bool CRunRegistry::list(QList<Run>* runs)
{
    if (!isOpen())
        return false;
    QSqlQuery q(m_pConnection->db());
    if (!q.exec(QStringLiteral("SELECT m.name, r.run_key, r.started FROM module_runs r JOIN module_white m ON m.id = r.module_id "
                               "ORDER BY m.id, r.run_key")))
        return fail(q.lastError().text());
    runs->clear();
    while (q.next()) {
        const QString key = q.value(1).toString();
        // The instance is everything from the third part on, not just one section.
        runs->append({q.value(0).toString(), key.section(QLatin1Char(':'), 0, 0), key.section(QLatin1Char(':'), 1, 1),
                      key.section(QLatin1Char(':'), 2), q.value(2).toString()});
    }
    return true;
}

bool CRunRegistry::setRight(const QString& user, int right, bool granted)
{
    if (!isOpen() || !begin())
        return false;
    const qint64 uid = userId(user);
    if (uid < 0) {
        rollback();
        return false;
    }
    QSqlQuery q(m_pConnection->db());
    // Both statements take the user id first and the right second, so the same two binds serve
    // either. Revoking a right the user does not hold deletes no row and still succeeds.
    q.prepare(granted ? dialect().upsert(QStringLiteral("user_rights"), {QStringLiteral("user_id"), QStringLiteral("right_id")}, {})
                      : QStringLiteral("DELETE FROM user_rights WHERE user_id = ? AND right_id = ?"));
    q.addBindValue(uid);
    q.addBindValue(right);
    if (!q.exec()) {
        fail(q.lastError().text());
        rollback();
        return false;
    }
    return commit();
}
