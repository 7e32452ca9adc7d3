#include "CStoreSchema.h"

#include "CDbLocation.h"
#include "CSqlConnection.h"
#include "CPgDialect.h"
#include "CSqliteDialect.h"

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
    int toVersion;
    std::vector<const char*> statements;
    // Tables of the step whose rows are only ever added: the engine refuses updates and deletes.
    std::vector<const char*> appendOnlyTables = {};
    // Tables of the step whose rows cannot be replaced by an insert either (see IStoreDialect).
    std::vector<const char*> noReplaceTables = {};
    // What the step's statements cannot say alone; null for nothing.
    bool (*run)(QSqlDatabase& db, const IStoreDialect& dialect, QString* errorText) = nullptr;
};

bool renameUnreadableNames(QSqlDatabase& db, const IStoreDialect& dialect, QString* errorText);
bool addChangeLogs(QSqlDatabase& db, const IStoreDialect& dialect, QString* errorText);
bool addServerChecks(QSqlDatabase& db, const IStoreDialect& dialect, QString* errorText)
{
    return dialect.addServerChecks(db, errorText);
}
bool planServerChecks(QSqlDatabase& db, const IStoreDialect& dialect, QString* errorText)
{
    return dialect.planServerChecks(db, errorText);
}

const std::vector<Migration>& migrations()
{
    static const std::vector<Migration> steps = {
        // 2: trade statistics, deals and orders by module name (the history outlives a module's
        // whitelist entry); a NULL terminal mark means the terminal is not known.
        {2,
         {"CREATE TABLE trade_stats("
          " id INTEGER PRIMARY KEY,"
          " module_name TEXT NOT NULL,"
          " trade_date TEXT NOT NULL,"
          " account_key TEXT NOT NULL,"
          " order_count INTEGER NOT NULL DEFAULT 0,"
          " deal_count INTEGER NOT NULL DEFAULT 0,"
          " cancel_count INTEGER NOT NULL DEFAULT 0,"
          " buy_amount DOUBLE PRECISION NOT NULL DEFAULT 0,"
          " sell_amount DOUBLE PRECISION NOT NULL DEFAULT 0,"
          " deal_amount DOUBLE PRECISION NOT NULL DEFAULT 0,"
          " UNIQUE(module_name, trade_date, account_key))",
          "CREATE TABLE trade_deals("
          " id INTEGER PRIMARY KEY,"
          " module_name TEXT NOT NULL,"
          " deal_date TEXT NOT NULL,"
          " deal_time TEXT NOT NULL,"
          " sec_code TEXT NOT NULL,"
          " sec_name TEXT NOT NULL,"
          " direction INTEGER NOT NULL,"
          " deal_price DOUBLE PRECISION NOT NULL,"
          " deal_qty INTEGER NOT NULL,"
          " deal_amount DOUBLE PRECISION NOT NULL,"
          " commission DOUBLE PRECISION NOT NULL,"
          " deal_no TEXT NOT NULL,"
          " order_no INTEGER NOT NULL,"
          " fund_account TEXT NOT NULL,"
          " terminal_mark BIGINT,"
          " terminal_address TEXT NOT NULL DEFAULT '',"
          " UNIQUE(module_name, deal_date, fund_account, deal_no))",
          "CREATE TABLE trade_orders("
          " id INTEGER PRIMARY KEY,"
          " module_name TEXT NOT NULL,"
          " order_date TEXT NOT NULL,"
          " order_time TEXT NOT NULL,"
          " seq_no INTEGER NOT NULL,"
          " sec_code TEXT NOT NULL,"
          " sec_name TEXT NOT NULL,"
          " direction INTEGER NOT NULL,"
          " order_price DOUBLE PRECISION NOT NULL,"
          " order_qty INTEGER NOT NULL,"
          " filled_qty INTEGER NOT NULL,"
          " order_status INTEGER NOT NULL,"
          " order_no INTEGER," // NULL: the order has no order number
          " fund_account TEXT NOT NULL,"
          " terminal_mark BIGINT,"
          " terminal_address TEXT NOT NULL DEFAULT '',"
          " UNIQUE(module_name, order_date, seq_no))",
          "CREATE INDEX trade_stats_by_day ON trade_stats(module_name, trade_date)",
          "CREATE INDEX trade_deals_by_day ON trade_deals(module_name, deal_date)",
          "CREATE INDEX trade_orders_by_day ON trade_orders(module_name, order_date)"}},
        // 3: the trail of every operation performed or refused, written in the operation's own
        // transaction; the fields are JSON objects.
        {3,
         {"CREATE TABLE audit_trail("
          " id INTEGER PRIMARY KEY,"
          " at TEXT NOT NULL,"
          " user_name TEXT NOT NULL,"
          " client TEXT NOT NULL,"
          " data_type INTEGER NOT NULL,"
          " operation INTEGER NOT NULL,"
          " entry_name TEXT NOT NULL,"
          " before_fields TEXT NOT NULL,"
          " after_fields TEXT NOT NULL,"
          " refused INTEGER NOT NULL,"
          " refusal TEXT NOT NULL)"},
         {"audit_trail"}},
        // 4: a revision per whitelist entry, raised by every change, so that a save of an entry
        // someone else changed after it was read is refused instead of undoing that change.
        {4,
         {"ALTER TABLE network_white ADD COLUMN revision INTEGER NOT NULL DEFAULT 0",
          "ALTER TABLE module_white ADD COLUMN revision INTEGER NOT NULL DEFAULT 0"}},
        // 5: revisions from one counter of the database, so that no entry ever gets a revision an
        // earlier entry of its name had (a stale copy then matched an entry deleted and added
        // again). The counter starts above every revision given so far: each was raised by a
        // save or force stop, and each of those wrote a trail entry. Every entry gets a new one.
        // The trail refuses an insert that would replace one of its rows. SQLite names holding
        // U+FFFE or U+FFFF, which its driver reads back as U+FFFD, become what is read back.
        {5,
         {"CREATE TABLE store_revisions(id INTEGER PRIMARY KEY CHECK(id = 1), last BIGINT NOT NULL)",
          "INSERT INTO store_revisions(id, last) SELECT 1, (SELECT COALESCE(MAX(id), 0) FROM audit_trail)"
          " + (SELECT COALESCE(MAX(revision), 0) FROM network_white) + (SELECT COALESCE(MAX(revision), 0) FROM module_white)",
          "UPDATE network_white SET revision = (SELECT last FROM store_revisions) + id",
          "UPDATE store_revisions SET last = last + (SELECT COALESCE(MAX(id), 0) FROM network_white)",
          "UPDATE module_white SET revision = (SELECT last FROM store_revisions) + id",
          "UPDATE store_revisions SET last = last + (SELECT COALESCE(MAX(id), 0) FROM module_white)"},
         {},
         {"audit_trail"},
         renameUnreadableNames},
        // 6: what is used: when a safety check on an admin client last saw a connection to each
        // network entry and in how many check intervals, and when each module last ran, by whom
        // and from where. Kept by name, so the history outlives runs and entries.
        {6,
         {"CREATE TABLE network_usage("
          " entry_name TEXT NOT NULL,"
          " client TEXT NOT NULL,"
          " last_seen TEXT NOT NULL,"
          " seen_count BIGINT NOT NULL,"
          " PRIMARY KEY(entry_name, client))",
          "CREATE TABLE module_usage("
          " module_name TEXT NOT NULL PRIMARY KEY,"
          " last_used TEXT NOT NULL,"
          " user_name TEXT NOT NULL,"
          " address TEXT NOT NULL)"}},
        // 7: network whitelist changes told to the clients like module changes: a counter of its
        // own on SQLite, a channel of its own on PostgreSQL. A log of the modules each change
        // touched, so that a client reloads only those.
        {7,
         {"CREATE TABLE network_changes(id INTEGER PRIMARY KEY CHECK(id = 1), counter INTEGER NOT NULL)",
          "INSERT INTO network_changes(id, counter) VALUES(1, 0)",
          "CREATE TABLE module_change_log(id INTEGER PRIMARY KEY, module_id BIGINT NOT NULL)",
          "CREATE TABLE module_change_log_floor(id INTEGER PRIMARY KEY CHECK(id = 1), floor BIGINT NOT NULL)",
          "INSERT INTO module_change_log_floor(id, floor) VALUES(1, 0)"},
         {},
         {},
         addChangeLogs},
        // 8: on a server, the server checks rights, revisions, the trail and runs itself (see
        // CPgServerChecks); a file stays as it is. Last, so it covers
        // every table before it.
        {8, {}, {}, {}, addServerChecks},
        // 9: the server's checks in functions whose plans the server keeps (see CPgServerChecks).
        {9, {}, {}, {}, planServerChecks},
    };
    return steps;
}

bool renameUnreadableNames(QSqlDatabase& db, const IStoreDialect& dialect, QString* errorText)
{
    if (&dialect != &CSqliteDialect::instance())
        return true;
    for (const char* table : {"network_white", "module_white"}) {
        // The name as it reads back, computed by SQLite itself (char() writes the bytes as they are).
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT id, replace(replace(name, char(65534), char(65533)), char(65535), char(65533)) "
                                   "FROM %1 WHERE instr(name, char(65534)) > 0 OR instr(name, char(65535)) > 0")
                        .arg(QLatin1String(table)))) {
            if (errorText)
                *errorText = q.lastError().text().simplified();
            return false;
        }
        std::vector<std::pair<qint64, QString>> renames;
        while (q.next())
            renames.emplace_back(q.value(0).toLongLong(), q.value(1).toString());
        q.finish();
        for (const auto& r : renames) {
            // One by one, so that two names reading back alike cannot collide: the second stays
            // as it is (it could only be reached by SQL, as before).
            QSqlQuery taken(db);
            taken.prepare(QStringLiteral("SELECT count(*) FROM %1 WHERE name = ?").arg(QLatin1String(table)));
            taken.addBindValue(r.second);
            QSqlQuery rename(db);
            rename.prepare(QStringLiteral("UPDATE %1 SET name = ? WHERE id = ?").arg(QLatin1String(table)));
            rename.addBindValue(r.second);
            rename.addBindValue(r.first);
            if (!taken.exec() || !taken.next() || (taken.value(0).toInt() == 0 && !rename.exec())) {
                if (errorText)
                    *errorText = (taken.lastError().isValid() ? taken.lastError() : rename.lastError()).text().simplified();
                return false;
            }
        }
    }
    return true;
}

const char* const kModuleTables[] = {"module_white", "module_white_users", "module_blacklist", "module_runs"};

bool exec(QSqlDatabase& db, const QString& sql, QString* errorText)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    if (errorText)
        *errorText = q.lastError().text().simplified();
    return false;
}

bool execAll(QSqlDatabase& db, const QStringList& statements, QString* errorText)
{
    for (const QString& sql : statements) {
        if (!exec(db, sql, errorText))
            return false;
    }
    return true;
}

bool addChangeLogs(QSqlDatabase& db, const IStoreDialect& dialect, QString* errorText)
{
    return execAll(db, dialect.networkPushTriggers({QStringLiteral("network_white"), QStringLiteral("network_white_users")}),
                   errorText) &&
           execAll(db, dialect.moduleChangeLogTriggers(), errorText);
}

// The first column of the single row a statement returns.
bool readInt(QSqlDatabase& db, const QString& sql, int* value, QString* errorText)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) {
        if (errorText)
            *errorText = q.lastError().text().simplified();
        return false;
    }
    *value = q.value(0).toInt();
    return true;
}

void setError(QString* errorText, const QString& text)
{
    if (errorText)
        *errorText = text;
}

const IStoreDialect& dialectOf(const CSqlConnection& conn)
{
    if (conn.isPostgres())
        return CPgDialect::instance();
    return CSqliteDialect::instance();
}

// The schema version of an open database, 0 for an empty one; an error for tables of another program.
bool readVersion(CSqlConnection& conn, int* version, QString* errorText)
{
    const IStoreDialect& dialect = dialectOf(conn);
    const QString where = conn.path();
    QString why;
    int tables = 0;
    if (!readInt(conn.db(), dialect.schemaVersionProbe(), version, &why) ||
        (*version > 0 && !readInt(conn.db(), dialect.readSchemaVersion(), version, &why))) {
        setError(errorText, QStringLiteral("%1: 无法读取数据库版本: %2").arg(where, why));
        return false;
    }
    if (*version > 0)
        return true;
    if (!readInt(conn.db(), dialect.countTables(), &tables, &why)) {
        setError(errorText, QStringLiteral("%1: 无法读取: %2").arg(where, why));
        return false;
    }
    if (tables > 0) {
        setError(errorText, QStringLiteral("%1: 这是其他程序的数据库 (有数据表, 但没有本程序的版本号); "
                                           "%2未作任何改动")
                                .arg(where, conn.isPostgres() ? QStringLiteral("数据库") : QStringLiteral("文件")));
        return false;
    }
    return true;
}

QString newerText(const CSqlConnection& conn, int version)
{
    return QStringLiteral("%1: 数据库版本 %2 高于本程序支持的版本 (%3); %4未作任何改动")
        .arg(conn.path())
        .arg(version)
        .arg(CStoreSchema::kVersion)
        .arg(conn.isPostgres() ? QStringLiteral("数据库") : QStringLiteral("文件"));
}

} // namespace

QString CStoreSchema::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/itsm-admin/itsm-admin.db");
}

QString CStoreSchema::writeRefusal(const QString& path)
{
    CSqlConnection conn(path, CSqlConnection::ReadWrite);
    if (!conn.isOpen())
        return conn.openError();
    if (conn.isSnapshot())
        return QStringLiteral("数据库所在目录不可写, 只能以只读方式打开: 修改无法保存, 其他程序此后的修改要重新启动才能看到");
    const IStoreDialect& dialect = dialectOf(conn);
    QSqlQuery q(conn.db());
    // A writer of another program holding the lock is no reason to warn.
    if (!q.exec(dialect.beginWrite()))
        return dialect.isBusy(q.lastError()) ? QString() : dialect.faultText(q.lastError());
    // Only a real write shows a read-only file: the version as it is, then rolled back.
    int version = 0;
    QString why;
    QString refusal;
    // An administrator's own login may not write the version (only the owner may): no sign of a
    // database that cannot be written.
    if (readInt(conn.db(), dialect.readSchemaVersion(), &version, &why) && !q.exec(dialect.writeSchemaVersion(version)) &&
        !dialect.isBusy(q.lastError()) && !(conn.isPostgres() && q.lastError().nativeErrorCode() == QLatin1String("42501")))
        refusal = dialect.faultText(q.lastError());
    q.exec(dialect.rollback());
    return refusal;
}

bool CStoreSchema::inspect(const QString& path, int* version, QString* errorText)
{
    *version = 0;
    const QFileInfo info(path);
    if (!info.exists() || (info.isFile() && info.size() == 0))
        return true;
    if (!info.isFile()) {
        setError(errorText, QStringLiteral("%1: 不是文件").arg(path));
        return false;
    }
    {
        // Look at the header before SQLite does anything with the file.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            setError(errorText, QStringLiteral("%1: 无法读取: %2").arg(path, file.errorString()));
            return false;
        }
        static const QByteArray magic("SQLite format 3\0", 16);
        if (file.read(16) != magic) {
            setError(errorText, QStringLiteral("%1: 不是数据库文件 (没有 SQLite 文件头); 文件未作任何改动").arg(path));
            return false;
        }
    }
    // As it is: a reader of a WAL file would make -wal and -shm files beside it, which SQLite
    // does not remove after a read-only connection, and a refused file is left as it was found.
    CSqlConnection conn(path, CSqlConnection::ReadAsIs);
    if (!conn.isOpen()) {
        setError(errorText, QStringLiteral("%1: 无法打开: %2; 文件未作任何改动").arg(path, conn.openError()));
        return false;
    }
    QSqlQuery q(conn.db());
    if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next() || q.value(0).toString() != QLatin1String("ok")) {
        // A lock, a directory or a disk is no fault of the file: name what it is.
        const QSqlError e = q.lastError();
        const int code = e.isValid() ? e.nativeErrorCode().toInt() : 0;
        const QString why = e.isValid() ? CSqliteDialect::instance().faultText(e) : q.value(0).toString();
        if (code == 0 || code == 11 || code == 26)
            setError(errorText, QStringLiteral("%1: 数据库无法使用 (%2); 文件未作任何改动").arg(path, why));
        else
            setError(errorText, QStringLiteral("%1: %2; 文件未作任何改动").arg(path, why));
        return false;
    }
    q.finish();
    if (!readVersion(conn, version, errorText))
        return false;
    if (*version > kVersion) {
        setError(errorText, newerText(conn, *version));
        return false;
    }
    return true;
}

bool CStoreSchema::createTables(QSqlDatabase& db, const IStoreDialect& dialect, QString* errorText)
{
    if (!execAll(db, dialect.createSchemaVersion(), errorText))
        return false;
    for (const char* sql : kSchema) {
        if (!exec(db, dialect.tableDefinition(QString::fromLatin1(sql)), errorText))
            return false;
    }
    QStringList tables;
    for (const char* table : kModuleTables)
        tables << QLatin1String(table);
    return execAll(db, dialect.pushTriggers(tables), errorText);
}

bool CStoreSchema::migrate(QSqlDatabase& db, const IStoreDialect& dialect, int fromVersion, int toVersion, QString* errorText)
{
    for (const Migration& step : migrations()) {
        if (step.toVersion <= fromVersion || step.toVersion > toVersion)
            continue;
        for (const char* sql : step.statements) {
            if (!exec(db, dialect.tableDefinition(QString::fromLatin1(sql)), errorText))
                return false;
        }
        for (const char* table : step.appendOnlyTables) {
            if (!execAll(db, dialect.appendOnlyGuards(QString::fromLatin1(table)), errorText))
                return false;
        }
        for (const char* table : step.noReplaceTables) {
            if (!execAll(db, dialect.noReplaceGuards(QString::fromLatin1(table)), errorText))
                return false;
        }
        if (step.run && !step.run(db, dialect, errorText))
            return false;
    }
    return exec(db, dialect.writeSchemaVersion(toVersion), errorText);
}

bool CStoreSchema::prepare(const QString& path, EOpen how, QString* errorText, Seed seed)
{
    return prepareTo(path, how, kVersion, errorText, seed);
}

bool CStoreSchema::createAtVersion(const QString& path, int version, QString* errorText)
{
    return version >= 1 && version <= kVersion && prepareTo(path, CreateIfNew, version, errorText, nullptr);
}

bool CStoreSchema::prepareTo(const QString& path, EOpen how, int target, QString* errorText, Seed seed)
{
    const CDbLocation location = CDbLocation::parse(path);
    if (!location.isValid()) {
        setError(errorText, location.errorText());
        return false;
    }
    int version = 0;
    if (!location.isPostgres()) {
        if (!inspect(path, &version, errorText))
            return false;
        if (version == target)
            return true;
        if (version == 0 && how == MustExist) {
            setError(errorText, QStringLiteral("%1: no database there (start itsm-admin with --db %1 once to create it)").arg(path));
            return false;
        }
        const QFileInfo info(path);
        if (!QDir().mkpath(info.absolutePath())) {
            setError(errorText, QStringLiteral("%1: cannot create the folder %2").arg(path, info.absolutePath()));
            return false;
        }
    }

    CSqlConnection conn(location);
    if (!conn.isOpen()) {
        setError(errorText, QStringLiteral("%1: 无法打开: %2").arg(location.text(), conn.openError()));
        return false;
    }
    const IStoreDialect& dialect = dialectOf(conn);
    QSqlDatabase& db = conn.db();
    QString why;
    // Under the write lock: another client may create or upgrade it at the same time.
    if (!exec(db, dialect.beginWrite(), &why) || (!dialect.lockForWrite().isEmpty() && !exec(db, dialect.lockForWrite(), &why))) {
        exec(db, dialect.rollback(), nullptr);
        setError(errorText, QStringLiteral("%1: 无法打开: %2").arg(location.text(), why));
        return false;
    }
    if (!readVersion(conn, &version, errorText)) {
        exec(db, dialect.rollback(), nullptr);
        return false;
    }
    if (version >= target || (version == 0 && how == MustExist)) {
        exec(db, dialect.rollback(), nullptr);
        if (version == target)
            return true;
        setError(errorText, version > 0 ? newerText(conn, version)
                                        : QStringLiteral("%1: no store there (start itsm-admin with --db %1 once to create it)")
                                              .arg(location.text()));
        return false;
    }
    const QString failed = version == 0 ? QStringLiteral("%1: 无法创建: %2") : QStringLiteral("%1: 无法升级: %2");
    // One transaction: a failed upgrade leaves the database as it was, every row included.
    // The seed is that of this program: an older version's database is made without it.
    bool ok = version == 0 ? createTables(db, dialect, &why) && migrate(db, dialect, 1, target, &why) &&
                                 (target < kVersion || !seed || seed(db, &why))
                           : (dialect.migrateAsOwner().isEmpty() || exec(db, dialect.migrateAsOwner(), &why)) &&
                                 migrate(db, dialect, version, target, &why);
    if (ok && !dialect.continueIds().isEmpty())
        ok = exec(db, dialect.continueIds(), &why);
    if (ok) {
        ok = db.commit();
        if (!ok)
            why = db.lastError().text().simplified();
    }
    if (!ok) {
        exec(db, dialect.rollback(), nullptr);
        setError(errorText, failed.arg(location.text(), why));
        return false;
    }
    // WAL lets terminals and other clients read while one of them writes. Switched only once the
    // file is ours, since the switch rewrites the header and a refused file stays as it was. The
    // file is usable without it (and taken as it is at the next start), so a failed switch is no refusal.
    if (!location.isPostgres())
        exec(db, QStringLiteral("PRAGMA journal_mode = WAL"), nullptr);
    return true;
}
