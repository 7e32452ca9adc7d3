#pragma once

#include <QString>

// The client's log: log4cxx writes the panels' log lines (logger "RKStdFile") to one file,
// and the platform's log centre is switched on.
class CAdminLog
{
public:
    // False, with the reason, when the file cannot be opened for appending.
    static bool enable(const QString& file, QString* error);
};
