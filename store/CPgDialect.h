#pragma once

#include "IStoreDialect.h"

// PostgreSQL behind the store. Writers queue on one transaction-scoped advisory lock, so
// operations of all clients run one after the other as on SQLite, and a check made inside an
// operation (a name that exists) still holds at its commit.
class CPgDialect : public IStoreDialect
{
public:
    // The channel the module tables' triggers notify (see CPgChangeListener).
    static const char* const kPushChannel;
    static const char* const kNetworkChannel;

    QString beginRead() const override;
    QString beginWrite() const override;
    QString lockForWrite() const override;
    QString readSchemaVersion() const override;
    QString writeSchemaVersion(int version) const override;
    QString countTables() const override;
    QString schemaVersionProbe() const override;
    QStringList createSchemaVersion() const override;
    QString tableDefinition(const QString& sql) const override;
    QString continueIds() const override;
    QStringList pushTriggers(const QStringList& tables) const override;
    QStringList networkPushTriggers(const QStringList& tables) const override;
    QStringList moduleChangeLogTriggers() const override;
    QStringList appendOnlyGuards(const QString& table) const override;
    bool addServerChecks(QSqlDatabase& db, QString* errorText) const override;
    bool planServerChecks(QSqlDatabase& db, QString* errorText) const override;
    QString migrateAsOwner() const override;
    QString userStatus() const override;
    QString rowsWithIds(const QString& table, const QString& column, const QString& select) const override;
    QString insertAudit() const override;
    bool isBusy(const QSqlError& error) const override;
    bool isConnectionLost(const QSqlError& error) const override;
    bool commitSurelyFailed(const QSqlError& error) const override;

    static const CPgDialect& instance();
};
