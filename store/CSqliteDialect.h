/*
 * Supplies the SQLite wording of what a store needs from its engine: statements that begin
 * transactions, schema version queries, trigger definitions and the reading of error codes.
 * Methods returning triggers only build text; running it is left to the caller.
 */
#pragma once

#include "IStoreDialect.h"

class CSqliteDialect : public IStoreDialect
{
public:
    QString beginRead() const override;
    QString beginWrite() const override;
    QString readSchemaVersion() const override;
    QString writeSchemaVersion(int version) const override;
    QString countTables() const override;
    QStringList pushTriggers(const QStringList& tables) const override;
    QStringList networkPushTriggers(const QStringList& tables) const override;
    QStringList moduleChangeLogTriggers() const override;
    QStringList appendOnlyGuards(const QString& table) const override;
    // INSERT OR REPLACE deletes the row it replaces without firing delete triggers.
    QStringList noReplaceGuards(const QString& table) const override;
    bool isBusy(const QSqlError& error) const override;
    bool commitSurelyFailed(const QSqlError& error) const override;
    QString faultText(const QSqlError& error) const override;

    // Built on the first call and kept until the program ends, so the reference stays valid.
    static const CSqliteDialect& instance();
};
