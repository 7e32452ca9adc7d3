/*
 * Supplies default SQL texts that a dialect may override, and picks the error text to show.
 * Nothing here runs a statement; callers bind values in the order of the marks.
 */
#include "IStoreDialect.h"

#include <QSqlError>

IStoreDialect::~IStoreDialect() = default;

QString IStoreDialect::faultText(const QSqlError& error) const
{
    // A driver text of blanks alone becomes empty here, so the fallback still applies.
    const QString text = error.databaseText().simplified();
    return text.isEmpty() ? error.text().simplified() : text;
}

QString IStoreDialect::upsert(const QString& table, const QStringList& keyColumns, const QStringList& columns) const
{
    QStringList all = keyColumns + columns;
    QStringList marks, sets;
    for (int i = 0; i < all.size(); ++i)
        marks << QStringLiteral("?");
    // Key "id" with column "name" ends in DO UPDATE SET name = excluded.name, reusing the inserted
    // value, so each value is bound once. Without other columns an existing row stays as it is.
    for (const QString& c : columns)
        sets << QStringLiteral("%1 = excluded.%1").arg(c);
    QString sql = QStringLiteral("INSERT INTO %1(%2) VALUES(%3) ON CONFLICT(%4) ")
                      .arg(table, all.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")),
                           keyColumns.join(QStringLiteral(", ")));
    sql += sets.isEmpty() ? QStringLiteral("DO NOTHING") : QStringLiteral("DO UPDATE SET ") + sets.join(QStringLiteral(", "));
    return sql;
}

QString IStoreDialect::userStatus() const
{
    // The constant NULL keeps the second column in place for readers.
    return QStringLiteral("SELECT status, NULL FROM users WHERE name = ?");
}

QString IStoreDialect::rowsWithIds(const QString& table, const QString& column, const QString& select) const
{
    return QStringLiteral("%1 WHERE %2 IN (%3)").arg(table, column, select);
}

QString IStoreDialect::insertAudit() const
{
    return QStringLiteral("INSERT INTO audit_trail(at, user_name, client, data_type, operation, entry_name, "
                          "before_fields, after_fields, refused, refusal) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
}
