#pragma once

#include <QString>

class IStoreDialect;
class QSqlDatabase;

// The store's database: its checks, its tables and their version, on either engine.
class CStoreSchema
{
public:
    static const int kVersion = 9;

    enum EOpen { CreateIfNew, MustExist };

    // What a new database is filled with, in the transaction that makes it (the demo data, say).
    using Seed = bool (*)(QSqlDatabase& db, QString* errorText);

    // Makes `path` (a file, or a PostgreSQL database named by a connection URI) ready for the
    // store: a new or empty one gets the tables and what `seed` fills in, one of an older version
    // is upgraded in place, in one transaction. One that is no database of this client, is damaged
    // or has a newer schema is reported in errorText and left untouched.
    static bool prepare(const QString& path, EOpen how, QString* errorText, Seed seed = nullptr);

    // For upgrade tests: a new database of an older version, as that version's program made it
    // (version 1 tables and the steps up to `version`), without demo data.
    static bool createAtVersion(const QString& path, int version, QString* errorText);

    // Why changes to a prepared database cannot be saved (a read-only file), empty when they can.
    // Tries to take the write lock and gives it back at once; writes nothing.
    static QString writeRefusal(const QString& path);

    // The database used when none is named: in the user's application data folder.
    static QString defaultPath();

private:
    // The schema version of an existing SQLite file, 0 for a missing or empty one; never writes,
    // and makes no file beside it.
    static bool inspect(const QString& path, int* version, QString* errorText);
    // The tables of version 1.
    static bool createTables(QSqlDatabase& db, const IStoreDialect& dialect, QString* errorText);
    // Runs the upgrade steps after fromVersion up to toVersion and sets the version to toVersion.
    static bool migrate(QSqlDatabase& db, const IStoreDialect& dialect, int fromVersion, int toVersion, QString* errorText);
    static bool prepareTo(const QString& path, EOpen how, int target, QString* errorText, Seed seed);
};
