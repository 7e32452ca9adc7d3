#pragma once

#include "safety/CCheckSightings.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <set>
#include <string>

namespace KDS {

// What the last safety check of one module found.
struct CCheckReport
{
    // Every illegal connection, and a line for each time the check could not see (a process it
    // could not read, an exit, lost events): any of them fails the check.
    std::set<std::string> addresses;
    CCheckSightings sightings;          // when each address was seen
    std::set<std::string> whitelist;    // what the check compared against
    QStringList processes;              // each process watched: "进程 PID: PATH" and "MD5 …", two lines
    QString method;                     // how they were watched
    QDateTime started;
};

} // namespace KDS
