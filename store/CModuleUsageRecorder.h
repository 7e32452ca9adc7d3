#pragma once

#include <QString>

class QSqlDatabase;

// Keeps when a module last ran, by whom and from where, as its runs start and end, inside the
// terminal's own transaction: the run entries go when the run ends, this stays.
class CModuleUsageRecorder
{
public:
    // The run entry's user and address at the local time now; false with errorText on failure.
    static bool record(QSqlDatabase& db, qint64 moduleId, const QString& user, const QString& address, QString* errorText);
};
