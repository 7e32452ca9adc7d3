#pragma once

#include <QString>

class QSqlDatabase;

// What a new database holds, so a person has something to explore: users of every kind and state,
// an administrator with every right and a read-only operator, accounts, network endpoints,
// and modules with run entries and blacklists.
class CDemoData
{
public:
    static bool fill(QSqlDatabase& db, QString* errorText);
};
