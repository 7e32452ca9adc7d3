#pragma once

#include <QString>
#include <QStringList>

class QSqlDatabase;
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
    // Run right after beginWrite() when not empty: takes the write lock where BEGIN does not.
    virtual QString lockForWrite() const { return QString(); }
    virtual QString commit() const { return QStringLiteral("COMMIT"); }
    virtual QString rollback() const { return QStringLiteral("ROLLBACK"); }

    // Reads the schema version as one row of one integer.
    virtual QString readSchemaVersion() const = 0;
    virtual QString writeSchemaVersion(int version) const = 0;
    // How many tables the database holds (one row of one integer).
    virtual QString countTables() const = 0;
    // One integer that is 0 when the database holds no schema version of this program.
    virtual QString schemaVersionProbe() const { return readSchemaVersion(); }
    // Statements that make a new, empty database able to hold a schema version.
    virtual QStringList createSchemaVersion() const { return {}; }
    // The engine's form of a CREATE TABLE written for SQLite (row ids from "id INTEGER PRIMARY KEY").
    virtual QString tableDefinition(const QString& sql) const { return sql; }
    // After rows were inserted with explicit ids: lets later rows get ids after them.
    virtual QString continueIds() const { return QString(); }
    // The triggers through which a change of these tables reaches the clients' push.
    virtual QStringList pushTriggers(const QStringList& tables) const = 0;
    // The same for the network whitelist tables: their own counter (network_changes) or channel.
    virtual QStringList networkPushTriggers(const QStringList& tables) const = 0;
    // Triggers that log the id of every module a change of a module table touches into
    // module_change_log (keeping its last kChangeLogKept rows), so that a client reads only those.
    virtual QStringList moduleChangeLogTriggers() const = 0;
    // module_change_log_floor holds the last log row deleted.
    static const int kChangeLogKept = 10000;
    static const int kChangeLogStep = 1000;
    // The triggers that refuse every update and delete of the table's rows.
    virtual QStringList appendOnlyGuards(const QString& table) const = 0;
    // The triggers that refuse an insert replacing a row of the table (id "id"), where the
    // engine's replace fires no delete trigger; none where an insert cannot replace a row.
    virtual QStringList noReplaceGuards(const QString&) const { return {}; }

    // Adds what the server itself checks of every client (see CPgServerChecks); nothing where
    // the database file is the boundary of trust.
    virtual bool addServerChecks(QSqlDatabase&, QString*) const { return true; }
    // The server's checks made cheaper to run, the same checks (see CPgServerChecks).
    virtual bool planServerChecks(QSqlDatabase&, QString*) const { return true; }
    // Run in an upgrade's transaction before its steps, so that what they make belongs to the
    // tables' owner role where the store has one (see CStoreRoles); empty for none.
    virtual QString migrateAsOwner() const { return QString(); }
    // Binds a user name; one row, when the user is known: his status, and the ITSM user the server
    // knows this connection's login as, NULL where the connection names no user of its own (a
    // file, the tables' owner). One statement: every request runs it.
    virtual QString userStatus() const;
    // The rows of `table` whose `column` is one of the ids `select` gives (a few, in its column
    // id), as what follows FROM: the table's columns by their own names.
    virtual QString rowsWithIds(const QString& table, const QString& column, const QString& select) const;
    // Writes one trail entry; binds at, user, client, data type, operation, entry, before, after,
    // refused, refusal.
    virtual QString insertAudit() const;

    // Inserts a row or, when one with the same key columns exists, updates its other columns.
    // Binds the key columns' values first, then the others'.
    // (Both engines take the same ON CONFLICT form.)
    virtual QString upsert(const QString& table, const QStringList& keyColumns, const QStringList& columns) const;

    // The error means another connection holds the lock beyond the busy timeout.
    virtual bool isBusy(const QSqlError& error) const = 0;
    // The error means the connection to the database is gone (a server that stopped).
    virtual bool isConnectionLost(const QSqlError&) const { return false; }
    // A failed COMMIT with this error certainly left nothing done; otherwise its outcome is
    // unknown (the commit may have happened before the failure reached the client).
    virtual bool commitSurelyFailed(const QSqlError&) const { return false; }
    // What went wrong, for the administrator: the engine's own text, without the driver's
    // words on top ("Unable to fetch row"), unless the dialect can name the fault.
    virtual QString faultText(const QSqlError& error) const;
};
