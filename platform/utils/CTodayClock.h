#pragma once

#include "PlatformExport.h"

#include <QDate>

namespace utils {

// Today's date for everything that defaults to "today" or "yesterday". Tests fix it; an
// invalid date goes back to the system clock.
class ITSM_PLATFORM_EXPORT CTodayClock
{
public:
    static QDate today();
    static void setToday(const QDate& date);
};

} // namespace utils
