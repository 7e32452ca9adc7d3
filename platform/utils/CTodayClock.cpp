/*
 * Answers today's date from an atomic override when one is set, otherwise from the system clock.
 */
#include "utils/CTodayClock.h"

#include <atomic>

namespace utils {

namespace {
std::atomic<qint64> g_fixedJulianDay{0}; // 0: not fixed
}

QDate CTodayClock::today()
{
    // Loaded once, so test and conversion see the same value.
    const qint64 day = g_fixedJulianDay.load();
    return day ? QDate::fromJulianDay(day) : QDate::currentDate();
}

void CTodayClock::setToday(const QDate& date)
{
    g_fixedJulianDay.store(date.isValid() ? date.toJulianDay() : 0);
}

} // namespace utils
