#include "CSqliteDialect.h"

#include <QSqlError>

QString CSqliteDialect::beginRead() const
{
    return QStringLiteral("BEGIN");
}

QString CSqliteDialect::beginWrite() const
{
    // IMMEDIATE takes the write lock now, so a busy database is waited for here and not midway.
    return QStringLiteral("BEGIN IMMEDIATE");
}

QString CSqliteDialect::readSchemaVersion() const
{
    return QStringLiteral("PRAGMA user_version");
}

QString CSqliteDialect::writeSchemaVersion(int version) const
{
    return QStringLiteral("PRAGMA user_version = %1").arg(version);
}

QString CSqliteDialect::countTables() const
{
    return QStringLiteral("SELECT count(*) FROM sqlite_master");
}

namespace {
// Triggers that count every change of `tables` in the one-row table `counter`, read by the watchers.
QStringList counterTriggers(const char* counter, const QStringList& tables)
{
    QStringList out;
    for (const QString& table : tables) {
        for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
            out << QStringLiteral("CREATE TRIGGER %1_%2 AFTER %3 ON %1 BEGIN "
                                  "UPDATE %4 SET counter = counter + 1 WHERE id = 1; END")
                       .arg(table, QString::fromLatin1(event).toLower(), QLatin1String(event), QLatin1String(counter));
        }
    }
    return out;
}
} // namespace

QStringList CSqliteDialect::pushTriggers(const QStringList& tables) const
{
    // The change counter that CModuleChangeWatcher reads.
    return counterTriggers("module_changes", tables);
}

QStringList CSqliteDialect::networkPushTriggers(const QStringList& tables) const
{
    return counterTriggers("network_changes", tables);
}

QStringList CSqliteDialect::moduleChangeLogTriggers() const
{
    QStringList out;
    for (const char* table : {"module_white", "module_white_users", "module_blacklist", "module_runs"}) {
        const QString column = QLatin1String(table) == QLatin1String("module_white") ? QStringLiteral("id") : QStringLiteral("module_id");
        for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
            const QString row = QLatin1String(event) == QLatin1String("DELETE") ? QStringLiteral("OLD") : QStringLiteral("NEW");
            out << QStringLiteral("CREATE TRIGGER %1_log_%2 AFTER %3 ON %1 BEGIN "
                                  "INSERT INTO module_change_log(module_id) VALUES(%4.%5); END")
                       .arg(QLatin1String(table), QString::fromLatin1(event).toLower(), QLatin1String(event), row, column);
        }
    }
    // In steps of kChangeLogStep rows from the floor up: each row is deleted once, and the floor
    // tells a reader whether rows after the last it read are gone.
    out << QStringLiteral("CREATE TRIGGER module_change_log_keep AFTER INSERT ON module_change_log "
                          "WHEN NEW.id - %1 > (SELECT floor FROM module_change_log_floor WHERE id = 1) + %2 BEGIN "
                          "DELETE FROM module_change_log WHERE id > (SELECT floor FROM module_change_log_floor WHERE id = 1) "
                          "AND id <= NEW.id - %1; "
                          "UPDATE module_change_log_floor SET floor = NEW.id - %1 WHERE id = 1; END")
               .arg(kChangeLogKept)
               .arg(kChangeLogStep);
    return out;
}

QStringList CSqliteDialect::appendOnlyGuards(const QString& table) const
{
    QStringList out;
    for (const char* event : {"UPDATE", "DELETE"}) {
        out << QStringLiteral("CREATE TRIGGER %1_no_%2 BEFORE %3 ON %1 BEGIN "
                              "SELECT RAISE(ABORT, '%1: rows are only ever added'); END")
                   .arg(table, QString::fromLatin1(event).toLower(), QLatin1String(event));
    }
    return out;
}

QStringList CSqliteDialect::noReplaceGuards(const QString& table) const
{
    return {QStringLiteral("CREATE TRIGGER %1_no_replace BEFORE INSERT ON %1 "
                           "WHEN EXISTS (SELECT 1 FROM %1 WHERE id = NEW.id) BEGIN "
                           "SELECT RAISE(ABORT, '%1: rows are only ever added'); END")
                .arg(table)};
}

bool CSqliteDialect::commitSurelyFailed(const QSqlError& error) const
{
    // A lock not granted (the transaction stays open until the rollback), a read-only file or a
    // full disk: nothing reached the log. An I/O error may come after the commit record was
    // written, and other faults are not known well enough to say.
    switch (error.nativeErrorCode().toInt()) {
    case 5:  // SQLITE_BUSY
    case 6:  // SQLITE_LOCKED
    case 8:  // SQLITE_READONLY
    case 13: // SQLITE_FULL
        return true;
    default:
        return false;
    }
}

QString CSqliteDialect::faultText(const QSqlError& error) const
{
    // SQLite's primary result codes, as Qt reports them.
    switch (error.nativeErrorCode().toInt()) {
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return QStringLiteral("数据库被其他程序锁定");
    case 8: // SQLITE_READONLY
        return QStringLiteral("数据库只读, 修改无法保存");
    case 10: // SQLITE_IOERR
        return QStringLiteral("读写数据库文件出错 (%1)").arg(IStoreDialect::faultText(error));
    case 11: // SQLITE_CORRUPT
        return QStringLiteral("数据库文件已损坏");
    case 13: // SQLITE_FULL
        return QStringLiteral("磁盘已满, 修改无法保存");
    case 14: // SQLITE_CANTOPEN
        return QStringLiteral("无法打开数据库文件 (文件或所在目录不可访问)");
    case 26: // SQLITE_NOTADB
        return QStringLiteral("不是数据库文件");
    default:
        break;
    }
    // The tables of this program are gone: the file was replaced or removed while in use.
    if (error.databaseText().startsWith(QLatin1String("no such table")))
        return QStringLiteral("数据库中没有本程序的数据 (文件可能已被删除或替换)");
    return IStoreDialect::faultText(error);
}

bool CSqliteDialect::isBusy(const QSqlError& error) const
{
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("5") || code == QLatin1String("6");
}

const CSqliteDialect& CSqliteDialect::instance()
{
    static const CSqliteDialect dialect;
    return dialect;
}
