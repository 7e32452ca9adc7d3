#pragma once

#include <QString>

class IStoreDialect;
class QSqlDatabase;

// The store's database: its checks, its tables and their version, on either engine.
class CStoreSchema
{
public:
    static const int kVersion = 2;

    enum EOpen { CreateIfNew, MustExist };

    // Makes `path` (a file, or a PostgreSQL database named by a connection URI) ready for the
    // store: a new or empty one gets the tables and the demo data, one of an older version is
    // upgraded in place, in one transaction. One that is no database of this client, is damaged
    // or has a newer schema is reported in errorText and left untouched.
    static bool prepare(const QString& path, EOpen how, QString* errorText);

    // The database used when none is named: in the user's application data folder.
    static QString defaultPath();

private:
    // The schema version of an existing SQLite file, 0 for a missing or empty one; never writes.
    static bool inspect(const QString& path, int* version, QString* errorText);
    // The tables of version 1.
    static bool createTables(QSqlDatabase& db, const IStoreDialect& dialect, QString* errorText);
    // Runs every upgrade step after fromVersion and sets the version to kVersion.
    static bool migrate(QSqlDatabase& db, const IStoreDialect& dialect, int fromVersion, QString* errorText);
};
