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

QString CSqliteDialect::upsert(const QString& table, const QStringList& keyColumns, const QStringList& columns) const
{
    QStringList all = keyColumns + columns;
    QStringList marks, sets;
    for (int i = 0; i < all.size(); ++i)
        marks << QStringLiteral("?");
    for (const QString& c : columns)
        sets << QStringLiteral("%1 = excluded.%1").arg(c);
    QString sql = QStringLiteral("INSERT INTO %1(%2) VALUES(%3) ON CONFLICT(%4) ")
                      .arg(table, all.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")),
                           keyColumns.join(QStringLiteral(", ")));
    sql += sets.isEmpty() ? QStringLiteral("DO NOTHING") : QStringLiteral("DO UPDATE SET ") + sets.join(QStringLiteral(", "));
    return sql;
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
