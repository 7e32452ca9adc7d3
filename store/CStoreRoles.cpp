/*
 * Sets up the PostgreSQL roles of a store database, ties logins to users and decides which user a
 * login may sign in as. Each change runs in one CRoleSession, a transaction that remembers its
 * first error and skips the statements after it, so callers issue steps in a row and learn the
 * outcome at commit(). secure() has to come first, because addMember() refuses a database whose
 * group role does not exist. The link between login and user is a row in store_logins. Signing in
 * changes nothing: it reads the session's user over a read-only connection.
 */
#include "CStoreRoles.h"

#include "CDbLocation.h"
#include "CPgDialect.h"
#include "CPgServerChecks.h"
#include "CSqlConnection.h"
#include "CStoreSchema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// PostgreSQL cuts longer names (with a notice only), and a login would no longer match its mapping.
const int kMaxNameBytes = 63;

// One transaction on a connection of its own, under the store's write lock; every failure ends it.
class CRoleSession
{
public:
    explicit CRoleSession(const QString& uri) : m_conn(uri)
    {
        if (!m_conn.isOpen())
            m_strError = QStringLiteral("%1: 无法打开: %2").arg(uri, m_conn.openError());
        else if (!m_conn.isPostgres())
            m_strError = QStringLiteral("%1: 数据库角色只用于 PostgreSQL 服务器上的数据库").arg(uri);
        else if (!exec(QStringLiteral("BEGIN")) || !exec(CPgDialect::instance().lockForWrite()))
            return;
        // Set only once both BEGIN and the lock have succeeded; until then ok() is false and
        // commit() refuses.
        m_bOpen = m_strError.isEmpty();
    }
    ~CRoleSession()
    {
        // Reached with the flag still set when a caller returns early or a step or the commit
        // failed, so nothing half done stays behind.
        if (m_bOpen)
            QSqlQuery(m_conn.db()).exec(QStringLiteral("ROLLBACK"));
    }

    bool ok() const { return m_bOpen && m_strError.isEmpty(); }
    QString error() const { return m_strError; }

    bool exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(m_conn.db());
        return run(q, sql, values);
    }
    // First column of the first row. An invalid QVariant means either no row or a failed
    // statement, so a caller to whom the difference matters has to ask ok() as well.
    QVariant value(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(m_conn.db());
        if (!run(q, sql, values))
            return QVariant();
        return q.next() ? q.value(0) : QVariant();
    }
    // Reads the whole result into a list, so the caller can alter the listed objects without a
    // query still open over the catalogue.
    QStringList texts(const QString& sql)
    {
        QSqlQuery q(m_conn.db());
        QStringList out;
        if (run(q, sql, {}))
            while (q.next())
                out << q.value(0).toString();
        return out;
    }
    // The name as an identifier for statements (roles cannot be bound).
    QString ident(const QString& name) { return value(QStringLiteral("SELECT quote_ident(?)"), {name}).toString(); }
    // Also false once the session has failed, which is why callers test ok() before taking false
    // to mean that the role is missing.
    bool roleExists(const QString& name)
    {
        return value(QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = ?"), {name}).toInt() > 0;
    }
    // Keeps the first error, since later ones are mostly its consequences. From here on run()
    // refuses every statement and commit() fails.
    bool fail(const QString& text)
    {
        if (m_strError.isEmpty())
            m_strError = text;
        return false;
    }
    bool commit()
    {
        if (!ok())
            return false;
        if (!m_conn.db().commit())
            return fail(m_conn.db().lastError().text().simplified());
        // Cleared only after a successful commit, so the destructor does not roll back; after a
        // failed one it still does.
        m_bOpen = false;
        return true;
    }
    // A step that may fail without ending the transaction.
    bool tryExec(const QString& sql)
    {
        // PostgreSQL refuses every further statement in a transaction after an error until it is
        // rolled back, at least to a savepoint. The savepoint confines the failure to this one
        // step.
        if (!exec(QStringLiteral("SAVEPOINT try_step")))
            return false;
        // Executed directly and not through run(), which would record the error and so end the
        // whole session.
        QSqlQuery q(m_conn.db());
        if (q.exec(sql))
            return exec(QStringLiteral("RELEASE SAVEPOINT try_step"));
        exec(QStringLiteral("ROLLBACK TO SAVEPOINT try_step"));
        return false;
    }

private:
    // The one gate for ordinary statements: does nothing after an earlier error, and records the
    // first failure itself, so callers may ignore the result.
    bool run(QSqlQuery& q, const QString& sql, const QVariantList& values)
    {
        if (!m_strError.isEmpty())
            return false;
        bool done = false;
        // Statements such as CREATE ROLE or GRANT take no bound parameters, so text without values
        // is sent as it is.
        if (values.isEmpty()) {
            done = q.exec(sql);
        } else if (q.prepare(sql)) {
            for (const QVariant& v : values)
                q.addBindValue(v);
            done = q.exec();
        }
        // Prefers the server's own message; the driver's text stands in when the server gave none,
        // for instance on a lost connection.
        if (!done)
            fail(q.lastError().databaseText().simplified().isEmpty() ? q.lastError().text().simplified()
                                                                      : q.lastError().databaseText().simplified());
        return done;
    }

    CSqlConnection m_conn;
    QString m_strError;
    bool m_bOpen = false;
};

bool nameFits(const QString& name, QString* errorText)
{
    // The limit counts UTF-8 bytes, not characters: 21 Chinese characters of 3 bytes make 63 and
    // fit, 22 make 66 and are refused. An empty name is refused too.
    const int bytes = name.toUtf8().size();
    if (bytes > 0 && bytes <= kMaxNameBytes)
        return true;
    *errorText = QStringLiteral("数据库角色名 \"%1\" 须为 1 到 %2 个字节").arg(name).arg(kMaxNameBytes);
    return false;
}

} // namespace

bool CStoreRoles::secure(const QString& uri, QString* errorText)
{
    // The schema is prepared before the session opens, so the tables and functions handed over
    // below exist by then.
    if (!CStoreSchema::prepare(uri, CStoreSchema::MustExist, errorText))
        return false;
    CRoleSession s(uri);
    const QString database = s.value(QStringLiteral("SELECT current_database()")).toString();
    const QString owner = ownerRole(database), admin = adminRole(database), terminal = terminalRole(database);
    for (const QString& role : {owner, admin, terminal}) {
        if (!nameFits(role, errorText))
            return false;
        // A role left from an earlier run is used again, so secure() can be repeated. The three
        // roles are NOLOGIN: they only carry ownership and rights for the logins that join them.
        if (s.ok() && !s.roleExists(role))
            s.exec(QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(s.ident(role)));
    }
    const QString ownerId = s.ident(owner), adminId = s.ident(admin), terminalId = s.ident(terminal);
    // The tables can only be handed to a role one is a member of; a superuser is one of every role.
    if (s.ok() && !s.value(QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user")).toBool())
        s.exec(QStringLiteral("GRANT %1 TO CURRENT_USER").arg(ownerId));
    // A new owner must be able to create in the schema (and migrations later do).
    const QString schema = s.value(QStringLiteral("SELECT quote_ident(current_schema())")).toString();
    // Has to precede the ALTER ... OWNER statements: unless a superuser runs them, PostgreSQL
    // demands that the new owner hold CREATE on the schema.
    s.exec(QStringLiteral("GRANT USAGE, CREATE ON SCHEMA %1 TO %2").arg(schema, ownerId));
    for (const QString& table :
         s.texts(QStringLiteral("SELECT quote_ident(tablename) FROM pg_tables WHERE schemaname = current_schema()")))
        s.exec(QStringLiteral("ALTER TABLE %1 OWNER TO %2").arg(table, ownerId));
    // The escaped underscore matches itself and not just any character, so only functions whose
    // names start with store_ change hands. The regprocedure text includes the argument types,
    // which tells overloads apart.
    for (const QString& function : s.texts(QStringLiteral("SELECT p.oid::regprocedure::text FROM pg_proc p "
                                                          "WHERE p.pronamespace = current_schema()::regnamespace "
                                                          "AND p.proname LIKE 'store\\_%'")))
        s.exec(QStringLiteral("ALTER FUNCTION %1 OWNER TO %2").arg(function, ownerId));

    const QString groups = adminId + QStringLiteral(", ") + terminalId;
    // PostgreSQL lets PUBLIC execute new functions by default, so the rights of PUBLIC are
    // withdrawn before the two groups get theirs. Grants to named roles are not touched by a
    // REVOKE from PUBLIC. A table missing from these lists stays closed to both groups unless
    // granted elsewhere.
    const QStringList statements{
        QStringLiteral("REVOKE ALL ON ALL TABLES IN SCHEMA %1 FROM PUBLIC").arg(schema),
        QStringLiteral("REVOKE ALL ON ALL SEQUENCES IN SCHEMA %1 FROM PUBLIC").arg(schema),
        QStringLiteral("REVOKE ALL ON ALL FUNCTIONS IN SCHEMA %1 FROM PUBLIC").arg(schema),
        QStringLiteral("REVOKE CREATE ON SCHEMA %1 FROM PUBLIC").arg(schema),
        QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(schema, groups),
        QStringLiteral("GRANT SELECT ON %1, store_revisions, store_version, module_changes, network_changes, module_change_log, module_change_log_floor TO %2")
            .arg(CPgServerChecks::readTables().join(QStringLiteral(", ")), adminId),
        QStringLiteral("GRANT INSERT, UPDATE, DELETE ON %1 TO %2").arg(CPgServerChecks::entryTables().join(QStringLiteral(", ")), adminId),
        QStringLiteral("GRANT DELETE ON module_runs TO %1").arg(adminId),
        QStringLiteral("GRANT UPDATE ON store_revisions TO %1").arg(adminId),
        QStringLiteral("GRANT INSERT, UPDATE ON network_usage TO %1").arg(adminId),
        QStringLiteral("GRANT SELECT ON %1, store_version TO %2")
            .arg(CPgServerChecks::terminalReadTables().join(QStringLiteral(", ")), terminalId),
        QStringLiteral("GRANT INSERT, DELETE ON module_runs TO %1").arg(terminalId),
        QStringLiteral("GRANT SELECT, INSERT, UPDATE ON module_usage TO %1").arg(terminalId),
        QStringLiteral("GRANT EXECUTE ON FUNCTION %1 TO %2").arg(CPgServerChecks::loginFunctions().join(QStringLiteral(", ")), groups)};
    for (const QString& sql : statements)
        s.exec(sql);
    // New entries take their ids from the tables' sequences.
    for (const char* table : {"network_white", "module_white"}) {
        // INSERT on the table alone is not enough, as drawing the next id needs a right on the
        // sequence. The name comes back already quoted for use in a statement, and null when the
        // column owns no sequence; that table is then passed over.
        const QString sequence = s.value(QStringLiteral("SELECT pg_get_serial_sequence(?, 'id')"), {QLatin1String(table)}).toString();
        if (s.ok() && !sequence.isEmpty())
            s.exec(QStringLiteral("GRANT USAGE ON SEQUENCE %1 TO %2").arg(sequence, adminId));
    }
    // The only check of all the steps above: an error in any of them makes this fail, and the
    // roles, owners and grants are undone together.
    if (!s.commit()) {
        *errorText = QStringLiteral("%1: 无法设置数据库角色: %2").arg(CDbLocation::redacted(uri), s.error());
        return false;
    }
    return true;
}

// Makes role a member of one group and records its user in store_logins, in one transaction. An
// empty userName records a login without a user. Any group other than "admin" means the terminal
// group.
bool CStoreRoles::addMember(const QString& uri, const QString& role, const QString& group, const QString& userName,
                            QString* errorText)
{
    if (!nameFits(role, errorText))
        return false;
    CRoleSession s(uri);
    const QString database = s.value(QStringLiteral("SELECT current_database()")).toString();
    const QString groupRole = group == QLatin1String("admin") ? adminRole(database) : terminalRole(database);
    if (s.ok() && !s.roleExists(groupRole))
        s.fail(QStringLiteral("数据库还没有设置角色 (先运行 secure)"));
    QVariant userId;
    if (s.ok() && !userName.isEmpty()) {
        // No row leaves userId invalid. Without this refusal the login would be stored with no
        // user, just like a terminal's.
        userId = s.value(QStringLiteral("SELECT id FROM users WHERE name = ?"), {userName});
        if (s.ok() && !userId.isValid())
            s.fail(QStringLiteral("用户 \"%1\" 不存在").arg(userName));
    }
    // The owner's rights would pass every check, and a role that may create roles (or skip row
    // security) could take them: such a role is no administrator's login.
    if (s.ok() && s.roleExists(role) &&
        (s.value(QStringLiteral("SELECT pg_has_role(?, ?, 'USAGE')"), {role, ownerRole(database)}).toBool() ||
         s.value(QStringLiteral("SELECT rolsuper OR rolcreaterole OR rolbypassrls FROM pg_roles WHERE rolname = ?"), {role}).toBool()))
        s.fail(QStringLiteral("角色 \"%1\" 有数据表所有者的权限或能创建角色, 不能作为登录").arg(role));
    if (s.ok()) {
        // An existing role only gains the membership and keeps its other attributes. A new one may
        // log in but is given no password here.
        if (s.roleExists(role))
            s.exec(QStringLiteral("GRANT %1 TO %2").arg(s.ident(groupRole), s.ident(role)));
        else
            s.exec(QStringLiteral("CREATE ROLE %1 LOGIN IN ROLE %2").arg(s.ident(role), s.ident(groupRole)));
    }
    // Adding a login again replaces its user: a role mapped to user 3 and added for user 5 ends
    // with the one row, for user 5. The typed null stands for no user.
    s.exec(QStringLiteral("INSERT INTO store_logins(role_name, user_id) VALUES(?, ?) "
                          "ON CONFLICT (role_name) DO UPDATE SET user_id = excluded.user_id"),
           {role, userName.isEmpty() ? QVariant(QVariant::Int) : userId});
    if (!s.commit()) {
        *errorText = QStringLiteral("%1: 无法添加登录 %2: %3").arg(CDbLocation::redacted(uri), role, s.error());
        return false;
    }
    return true;
}

bool CStoreRoles::addLogin(const QString& uri, const QString& role, const QString& userName, QString* errorText)
{
    // addMember() would take the empty name as a login without a user, which is meant for
    // terminals only, so it is stopped here.
    if (userName.isEmpty()) {
        *errorText = QStringLiteral("登录须对应一个用户");
        return false;
    }
    return addMember(uri, role, QStringLiteral("admin"), userName, errorText);
}

bool CStoreRoles::addTerminalLogin(const QString& uri, const QString& role, QString* errorText)
{
    return addMember(uri, role, QStringLiteral("terminal"), QString(), errorText);
}

// Removes the mapping and both group memberships, then tries to drop the role itself. kept tells
// that the role remains on the server although it is no longer a login of this database; it counts
// only when the method returns true.
bool CStoreRoles::dropLogin(const QString& uri, const QString& role, bool* kept, QString* errorText)
{
    *kept = false;
    CRoleSession s(uri);
    const QString database = s.value(QStringLiteral("SELECT current_database()")).toString();
    // Only roles listed in store_logins may be removed, so a mistyped name cannot drop an
    // unrelated role of the server.
    const bool mapped = s.value(QStringLiteral("SELECT count(*) FROM store_logins WHERE role_name = ?"), {role}).toInt() > 0;
    if (s.ok() && !mapped)
        s.fail(QStringLiteral("\"%1\" 不是本数据库的登录").arg(role));
    s.exec(QStringLiteral("DELETE FROM store_logins WHERE role_name = ?"), {role});
    if (s.ok() && s.roleExists(role)) {
        const QString id = s.ident(role);
        // Memberships go before the DROP ROLE attempt, so a role that cannot be dropped still
        // loses the rights it had through these groups.
        for (const QString& group : {adminRole(database), terminalRole(database)})
            if (s.ok() && s.roleExists(group) &&
                s.value(QStringLiteral("SELECT pg_has_role(?, ?, 'MEMBER')"), {role, group}).toBool())
                s.exec(QStringLiteral("REVOKE %1 FROM %2").arg(s.ident(group), id));
        // The drop fails, for example, when the role owns objects or holds grants in another
        // database. That is no error here: the savepoint is rolled back and the removals above are
        // still committed.
        if (s.ok())
            *kept = !s.tryExec(QStringLiteral("DROP ROLE %1").arg(id));
    }
    if (!s.commit()) {
        *errorText = QStringLiteral("%1: 无法删除登录 %2: %3").arg(CDbLocation::redacted(uri), role, s.error());
        return false;
    }
    return true;
}

// Asks the server who the connection's login is, which user it stands for and whether it is exempt
// from needing one. The results are written only on success.
bool CStoreRoles::sessionUser(const QString& uri, QString* login, QString* userName, bool* owner, QString* errorText)
{
    CSqlConnection conn(uri, CSqlConnection::ReadOnly);
    if (!conn.isOpen()) {
        *errorText = QStringLiteral("%1: 无法打开: %2").arg(CDbLocation::redacted(uri), conn.openError());
        return false;
    }
    QSqlQuery q(conn.db());
    if (!q.exec(QStringLiteral("SELECT session_user, store_session_user(), store_exempt()")) || !q.next()) {
        *errorText = QStringLiteral("%1: 无法读取登录的用户: %2").arg(CDbLocation::redacted(uri), q.lastError().text().simplified());
        return false;
    }
    *login = q.value(0).toString();
    *userName = q.value(1).toString();
    *owner = q.value(2).toBool();
    return true;
}

// Settles the user name to sign in with; userName is written only on success. A file database
// takes the asked name as it is, while on PostgreSQL the login's mapping decides.
bool CStoreRoles::signInName(const QString& uri, const QString& asked, bool askedExplicitly, QString* userName,
                             QString* errorText)
{
    if (!CDbLocation::parse(uri).isPostgres()) {
        *userName = asked;
        return true;
    }
    QString login, mapped;
    bool owner = false;
    if (!sessionUser(uri, &login, &mapped, &owner, errorText))
        return false;
    if (!mapped.isEmpty()) {
        // With a login mapped to user A, asking for B explicitly is refused, but a B that was
        // merely a default gives way to A.
        if (askedExplicitly && asked != mapped) {
            *errorText = QStringLiteral("数据库登录 %1 是用户 %2 的登录, 不能以用户 %3 登录").arg(login, mapped, asked);
            return false;
        }
        *userName = mapped;
        return true;
    }
    // Only an exempt session may go on without a mapping, and it signs in under the name asked
    // for.
    if (!owner) {
        *errorText = QStringLiteral("数据库登录 %1 不是本数据库任何用户的登录 (由数据库管理员用 itsm-terminal add-login 添加)").arg(login);
        return false;
    }
    *userName = asked;
    return true;
}
