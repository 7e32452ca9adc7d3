/*
 * Builds the SQL statements that are specific to SQLite and recognises its lock errors; it runs
 * nothing itself, and instance() shares one constant object among its callers.
 */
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
    // sqlite_master lists indexes, views and triggers too, so the count is 0 only for an empty
    // schema.
    return QStringLiteral("SELECT count(*) FROM sqlite_master");
}

QStringList CSqliteDialect::pushTriggers(const QStringList& tables) const
{
    // The change counter that CModuleChangeWatcher reads.
    QStringList out;
    // A table "t" gets t_insert, t_update and t_delete. They fire once a row, and count only if
    // module_changes holds the row with id 1.
    for (const QString& table : tables) {
        for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
            out << QStringLiteral("CREATE TRIGGER %1_%2 AFTER %3 ON %1 BEGIN "
                                  "UPDATE module_changes SET counter = counter + 1 WHERE id = 1; END")
                       .arg(table, QString::fromLatin1(event).toLower(), QLatin1String(event));
        }
    }
    return out;
}

QStringList CSqliteDialect::appendOnlyGuards(const QString& table) const
{
    QStringList out;
    // ABORT undoes the failing statement but leaves the transaction open, so the caller still has
    // to roll back.
    for (const char* event : {"UPDATE", "DELETE"}) {
        out << QStringLiteral("CREATE TRIGGER %1_no_%2 BEFORE %3 ON %1 BEGIN "
                              "SELECT RAISE(ABORT, '%1: rows are only ever added'); END")
                   .arg(table, QString::fromLatin1(event).toLower(), QLatin1String(event));
    }
    return out;
}

bool CSqliteDialect::isBusy(const QSqlError& error) const
{
    // Qt gives the code as text; 5 is SQLITE_BUSY and 6 is SQLITE_LOCKED.
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("5") || code == QLatin1String("6");
}

const CSqliteDialect& CSqliteDialect::instance()
{
    static const CSqliteDialect dialect;
    return dialect;
}
