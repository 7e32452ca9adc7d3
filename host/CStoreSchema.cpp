/*
 * Brings one SQLite file to the schema version the program expects, or refuses it with a message.
 * Control starts in prepare, which first has inspect judge the file through a read-only connection
 * and then, if work is left, opens a writing connection and does everything in a single
 * transaction. A new file passes through createTables, migrate and the demo data, an older one
 * through migrate alone. The version is read twice, before and after taking the write lock, since
 * other processes may prepare the same file at the same time.
 */
#include "CStoreSchema.h"

#include "CDemoData.h"
#include "CSqlConnection.h"
#include "store/CSqliteDialect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace {

// Run in list order by createTables, so the INSERT for module_changes has to follow its table. The
// cascades take effect only on connections that have SQLite's foreign_keys setting on. The
// (parent, pos) keys keep two rows of one parent from sharing a position, but do not stop the same
// user from appearing at two positions.
const char* const kSchema[] = {
    "CREATE TABLE users("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE,"
    " real_name TEXT NOT NULL DEFAULT '',"
    " kind INTEGER NOT NULL,"
    " status INTEGER NOT NULL)",
    "CREATE TABLE user_rights("
    " user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
    " right_id INTEGER NOT NULL,"
    " PRIMARY KEY(user_id, right_id))",
    "CREATE TABLE accounts("
    " id INTEGER PRIMARY KEY,"
    " broker_type INTEGER NOT NULL,"
    " broker_name TEXT NOT NULL,"
    " account_name TEXT NOT NULL,"
    " account_id TEXT NOT NULL,"
    " UNIQUE(broker_type, account_id))",
    "CREATE TABLE network_white("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE,"
    " address TEXT NOT NULL,"
    " port TEXT NOT NULL,"
    " remark TEXT NOT NULL)",
    "CREATE TABLE network_white_users("
    " entry_id INTEGER NOT NULL REFERENCES network_white(id) ON DELETE CASCADE,"
    " pos INTEGER NOT NULL,"
    " user_id TEXT NOT NULL,"
    " PRIMARY KEY(entry_id, pos))",
    "CREATE TABLE module_white("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE,"
    " md5 TEXT NOT NULL,"
    " remark TEXT NOT NULL)",
    "CREATE TABLE module_white_users("
    " module_id INTEGER NOT NULL REFERENCES module_white(id) ON DELETE CASCADE,"
    " pos INTEGER NOT NULL,"
    " user_id TEXT NOT NULL,"
    " PRIMARY KEY(module_id, pos))",
    "CREATE TABLE module_blacklist("
    " module_id INTEGER NOT NULL REFERENCES module_white(id) ON DELETE CASCADE,"
    " pos INTEGER NOT NULL,"
    " user_name TEXT NOT NULL,"
    " PRIMARY KEY(module_id, pos))",
    // Written by the terminals, never by an operate request.
    "CREATE TABLE module_runs("
    " module_id INTEGER NOT NULL REFERENCES module_white(id) ON DELETE CASCADE,"
    " run_key TEXT NOT NULL,"
    " started TEXT NOT NULL,"
    " PRIMARY KEY(module_id, run_key))",
    // Bumped by triggers on every module table, so a watcher can tell module changes from others.
    "CREATE TABLE module_changes(id INTEGER PRIMARY KEY CHECK(id = 1), counter INTEGER NOT NULL)",
    "INSERT INTO module_changes(id, counter) VALUES(1, 0)",
};

// Each step upgrades a database of the version before it; a new database gets the version 1
// tables and then every step, so new and upgraded files cannot differ.
struct Migration
{
    // Compared with the version the file has: a step with toVersion 2 runs for a file at 1 and is
    // skipped for one at 2.
    int toVersion;
    std::vector<const char*> statements;
};

// Steps are run in list order, so they must be sorted by rising toVersion. The list is built on
// the first call and shared afterwards.
const std::vector<Migration>& migrations()
{
    static const std::vector<Migration> steps = {
    };
    return steps;
}

// Each name here is combined with each event below, giving 4 x 3 = 12 triggers. A table left out
// of this list would change without moving the counter.
const char* const kModuleTables[] = {"module_white", "module_white_users", "module_blacklist", "module_runs"};
const char* const kEvents[] = {"INSERT", "UPDATE", "DELETE"};

// Runs one statement that returns no rows of interest. A null errorText discards the reason, which
// the rollbacks in prepare use to keep an earlier error text intact.
bool exec(QSqlDatabase& db, const QString& sql, QString* errorText)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    if (errorText)
        *errorText = q.lastError().text();
    return false;
}

void setError(QString* errorText, const QString& text)
{
    if (errorText)
        *errorText = text;
}

} // namespace

// Only builds the path; the folder may not exist yet and is made by prepare.
QString CStoreSchema::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/itsm-admin/itsm-admin.db");
}

// Success with version 0 means there is nothing to preserve: the file is missing, has no bytes, or
// is a database without any objects. The checks go from cheap to costly, and each one relies on
// those before it.
bool CStoreSchema::inspect(const QString& path, int* version, QString* errorText)
{
    *version = 0;
    const QFileInfo info(path);
    if (!info.exists() || (info.isFile() && info.size() == 0))
        return true;
    if (!info.isFile()) {
        setError(errorText, QStringLiteral("%1: not a file").arg(path));
        return false;
    }
    {
        // Look at the header before SQLite does anything with the file.
        QFile file(path);
        // The enclosing block closes this handle before SQLite opens the same file.
        if (!file.open(QIODevice::ReadOnly)) {
            setError(errorText, QStringLiteral("%1: cannot be read: %2").arg(path, file.errorString()));
            return false;
        }
        // The explicit length keeps the closing NUL, which is part of the header: 15 visible
        // characters plus one make 16. A file shorter than that yields fewer bytes and fails the
        // comparison too.
        static const QByteArray magic("SQLite format 3\0", 16);
        if (file.read(16) != magic) {
            setError(errorText, QStringLiteral("%1: not a database (no SQLite header); the file was left untouched").arg(path));
            return false;
        }
    }
    CSqlConnection conn(path, CSqlConnection::ReadOnly);
    if (!conn.isOpen()) {
        setError(errorText, QStringLiteral("%1: cannot be opened: %2; the file was left untouched").arg(path, conn.openError()));
        return false;
    }
    QSqlQuery q(conn.db());
    // quick_check answers with a single row "ok" for a sound file and with descriptions of the
    // damage otherwise. So the reason is either the SQL error, if the statement itself failed, or
    // the text of the first row.
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next() || q.value(0).toString() != QLatin1String("ok")) {
        const QString why = q.lastError().isValid() ? q.lastError().text() : q.value(0).toString();
        setError(errorText, QStringLiteral("%1: not a usable database (%2); the file was left untouched").arg(path, why));
        return false;
    }
    if (!q.exec(CSqliteDialect::instance().readSchemaVersion()) || !q.next()) {
        setError(errorText, QStringLiteral("%1: cannot read the schema version: %2").arg(path, q.lastError().text()));
        return false;
    }
    *version = q.value(0).toInt();
    if (*version > kVersion) {
        setError(errorText, QStringLiteral("%1: schema version %2 is newer than this program's (%3); the file was left untouched")
                                .arg(path).arg(*version).arg(kVersion));
        return false;
    }
    // Version 0 is also what a database never stamped by this code can report. Counting the
    // objects in sqlite_master tells an empty database, which may be filled, from one that holds
    // somebody else's tables.
    if (*version == 0) {
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next()) {
            setError(errorText, QStringLiteral("%1: cannot be read: %2").arg(path, q.lastError().text()));
            return false;
        }
        if (q.value(0).toInt() > 0) {
            setError(errorText, QStringLiteral("%1: a database of another program (tables, but no schema version of this one); "
                                               "the file was left untouched").arg(path));
            return false;
        }
    }
    return true;
}

// Expects an open transaction, as a failure halfway leaves the earlier tables for the caller to
// roll back.
bool CStoreSchema::createTables(QSqlDatabase& db, QString* errorText)
{
    for (const char* sql : kSchema) {
        if (!exec(db, QString::fromLatin1(sql), errorText))
            return false;
    }
    for (const char* table : kModuleTables) {
        for (const char* event : kEvents) {
            // SQLite triggers fire per row, so an UPDATE that touches three rows raises the
            // counter by 3 and one that matches none leaves it alone. The names come out like
            // module_runs_insert.
            const QString sql = QStringLiteral("CREATE TRIGGER %1_%2 AFTER %3 ON %1 BEGIN "
                                               "UPDATE module_changes SET counter = counter + 1 WHERE id = 1; END")
                                    .arg(QLatin1String(table), QString::fromLatin1(event).toLower(), QLatin1String(event));
            if (!exec(db, sql, errorText))
                return false;
        }
    }
    return true;
}

bool CStoreSchema::migrate(QSqlDatabase& db, int fromVersion, QString* errorText)
{
    for (const Migration& step : migrations()) {
        if (step.toVersion <= fromVersion)
            continue;
        for (const char* sql : step.statements) {
            if (!exec(db, QString::fromLatin1(sql), errorText))
                return false;
        }
    }
    // Stamped last and in the caller's transaction, so the version and the changes it stands for
    // are committed or rolled back together.
    return exec(db, CSqliteDialect::instance().writeSchemaVersion(kVersion), errorText);
}

bool CStoreSchema::prepare(const QString& path, EOpen how, QString* errorText)
{
    int version = 0;
    if (!inspect(path, &version, errorText))
        return false;
    if (version == kVersion)
        return true;
    // MustExist refuses only version 0, which includes an empty file; an older database is still
    // upgraded.
    if (version == 0 && how == MustExist) {
        setError(errorText, QStringLiteral("%1: no database there (start itsm-admin with --db %1 once to create it)").arg(path));
        return false;
    }

    const QFileInfo info(path);
    // SQLite creates a missing file but not its folder. mkpath also succeeds when the folder is
    // already there.
    if (!QDir().mkpath(info.absolutePath())) {
        setError(errorText, QStringLiteral("%1: cannot create the folder %2").arg(path, info.absolutePath()));
        return false;
    }
    const QString failed = version == 0 ? QStringLiteral("%1: cannot be created: %2") : QStringLiteral("%1: cannot be upgraded: %2");
    CSqlConnection conn(path);
    if (!conn.isOpen()) {
        setError(errorText, failed.arg(path, conn.openError()));
        return false;
    }
    QSqlDatabase& db = conn.db();
    // The journal mode must be set before BEGIN, because SQLite cannot switch to WAL inside a
    // transaction. IMMEDIATE takes the write lock at once, so the version read next cannot be
    // changed by another writer before the commit.
    QString why;
    // WAL lets terminals and other clients read while one of them writes.
    if (!exec(db, QStringLiteral("PRAGMA journal_mode = WAL"), &why) || !exec(db, QStringLiteral("BEGIN IMMEDIATE"), &why)) {
        setError(errorText, failed.arg(path, why));
        return false;
    }
    // Another client may have created or upgraded it while we waited for the lock.
    QSqlQuery q(db);
    if (!q.exec(CSqliteDialect::instance().readSchemaVersion()) || !q.next()) {
        why = q.lastError().text();
        // Ends the SELECT before the transaction is closed. The error text is copied first, since
        // finish can clear it.
        q.finish();
        exec(db, QStringLiteral("ROLLBACK"), nullptr);
        setError(errorText, failed.arg(path, why));
        return false;
    }
    version = q.value(0).toInt();
    q.finish();
    // For example, inspect saw 0, another client then created the file at version 2, and this read
    // returns 2: the work is done, so the empty transaction is dropped and the call succeeds.
    if (version >= kVersion) {
        exec(db, QStringLiteral("ROLLBACK"), nullptr);
        if (version == kVersion)
            return true;
        setError(errorText, QStringLiteral("%1: schema version %2 is newer than this program's (%3); the file was left untouched")
                                .arg(path).arg(version).arg(kVersion));
        return false;
    }
    // One transaction: a failed upgrade leaves the file as it was, every row included.
    const bool ok = version == 0 ? createTables(db, &why) && migrate(db, 1, &why) && CDemoData::fill(db, &why)
                                 : migrate(db, version, &why);
    // The && chain stops at the first failure, whose text stays in why because the rollback gets
    // no errorText. The demo data comes after migrate, so it is written to the upgraded tables. A
    // failed COMMIT is rolled back as well.
    if (!ok || !exec(db, QStringLiteral("COMMIT"), &why)) {
        exec(db, QStringLiteral("ROLLBACK"), nullptr);
        setError(errorText, failed.arg(path, why));
        return false;
    }
    return true;
}
