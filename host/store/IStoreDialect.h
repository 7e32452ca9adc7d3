#pragma once

#include <QString>
#include <QStringList>

class QSqlError;

// What differs between the database engines behind the store. Handlers write plain SQL with
// bound parameters ("?") and ask the dialect only for these few statements.
class IStoreDialect
{
public:
    virtual ~IStoreDialect();

    // Starts a read-only transaction, so the lists and rows one reader sees agree.
    virtual QString beginRead() const = 0;
    // Starts a writing transaction that holds the write lock from its first statement.
    virtual QString beginWrite() const = 0;
    virtual QString commit() const { return QStringLiteral("COMMIT"); }
    virtual QString rollback() const { return QStringLiteral("ROLLBACK"); }

    // Reads the schema version as one row of one integer.
    virtual QString readSchemaVersion() const = 0;
    virtual QString writeSchemaVersion(int version) const = 0;

    // Inserts a row or, when one with the same key columns exists, updates its other columns.
    // Binds the key columns' values first, then the others'.
    virtual QString upsert(const QString& table, const QStringList& keyColumns, const QStringList& columns) const = 0;

    // The error means another connection holds the lock beyond the busy timeout.
    virtual bool isBusy(const QSqlError& error) const = 0;
};
