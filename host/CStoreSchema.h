#pragma once

#include <QString>

class QSqlDatabase;

// The store's database file: its checks, its tables and their version (PRAGMA user_version).
class CStoreSchema
{
public:
    static const int kVersion = 1;

    enum EOpen { CreateIfNew, MustExist };

    // Makes `path` ready for the store: a new or empty file gets the tables and the demo data,
    // a file of an older version is upgraded in place, in one transaction.
    // A file that is no database of this client, is damaged or has a newer schema is reported
    // in errorText and left untouched.
    static bool prepare(const QString& path, EOpen how, QString* errorText);

    // The database used when none is named: in the user's application data folder.
    static QString defaultPath();

private:
    // The schema version of an existing file, 0 for a missing or empty one; never writes.
    static bool inspect(const QString& path, int* version, QString* errorText);
    // The tables of version 1.
    static bool createTables(QSqlDatabase& db, QString* errorText);
    // Runs every upgrade step after fromVersion and sets the version to kVersion.
    static bool migrate(QSqlDatabase& db, int fromVersion, QString* errorText);
};
