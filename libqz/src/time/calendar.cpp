/*
 * Converts between calendar fields and a running count of days or seconds from 1970, leaving the
 * Gregorian rules to std::chrono. dayNumber is the base: secondsOf adds the time of day to it, and
 * addMonths subtracts two of its results to get a month's length. fieldsOf goes the other way.
 * Both directions shift dates by whole 400-year eras and round toward minus infinity, so dates
 * before 1970 need no special case.
 */
#include "time/calendar.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace calendar {
namespace {

// The calendar repeats after an era, which keeps every year within the range of std::chrono.
constexpr int64_t kYearsPerEra = 400;
constexpr int64_t kDaysPerEra = 146'097;
constexpr int64_t kMonthsPerYear = 12;

int clampToInt(int64_t value) {
    return static_cast<int>(
        std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

int64_t saturatingMultiplyAdd(int64_t value, int64_t factor, int64_t addend) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // Both checks come before the multiplication, because signed overflow is undefined.
    if (value > kMax / factor) return kMax;
    if (value < kMin / factor) return kMin;
    const int64_t product = value * factor;
    // Limiting the product to kMax - addend first lets the sum reach the limit but not pass it.
    return addend >= 0 ? std::min(product, kMax - addend) + addend : std::max(product, kMin - addend) + addend;
}

int64_t dayNumber(int64_t year, int64_t month, int64_t day) {
    // Month 0 gives -1 here and becomes December of the year before; month 13 becomes January of
    // the next.
    year += floorDivide(month - 1, kMonthsPerYear);
    const std::chrono::year yearOfEra(static_cast<int>(floorModulo(year, kYearsPerEra)));
    const std::chrono::sys_days first = yearOfEra / static_cast<int>(floorModulo(month - 1, kMonthsPerYear) + 1) / 1;
    return floorDivide(year, kYearsPerEra) * kDaysPerEra + first.time_since_epoch().count() + day - 1;
}

int weekdayOf(int64_t day) {
    // Day 0, 1970-01-01, was a Thursday.
    constexpr int kThursday = 4;
    return static_cast<int>(floorModulo(day + kThursday, 7));
}

int64_t secondsOf(const CODateTime& fields) {
    return dayNumber(fields.year, fields.month, fields.day) * kSecondsPerDay + fields.hour * kSecondsPerHour +
           fields.minute * kSecondsPerMinute + fields.second;
}

CODateTime fieldsOf(int64_t seconds) {
    const int64_t day = floorDivide(seconds, kSecondsPerDay);
    // Day -1 is day 146096 of era -1: 2369-12-31 here, and 1969-12-31 once the era's -400 years
    // are added.
    const std::chrono::year_month_day date(std::chrono::sys_days(std::chrono::days(floorModulo(day, kDaysPerEra))));
    const int64_t time = floorModulo(seconds, kSecondsPerDay);

    CODateTime fields;
    fields.year = clampToInt(floorDivide(day, kDaysPerEra) * kYearsPerEra + static_cast<int>(date.year()));
    fields.month = static_cast<int>(static_cast<unsigned>(date.month()));
    fields.day = static_cast<int>(static_cast<unsigned>(date.day()));
    fields.hour = static_cast<int>(time / kSecondsPerHour);
    fields.minute = static_cast<int>(time % kSecondsPerHour / kSecondsPerMinute);
    fields.second = static_cast<int>(time % kSecondsPerMinute);
    return fields;
}

CODateTime addMonths(CODateTime value, int64_t months) {
    const int64_t monthIndex = months + value.month - 1;
    value.year = clampToInt(value.year + floorDivide(monthIndex, kMonthsPerYear));
    value.month = static_cast<int>(floorModulo(monthIndex, kMonthsPerYear) + 1);
    // For December, month + 1 is 13, which dayNumber carries into January.
    const int64_t length = dayNumber(value.year, value.month + 1, 1) - dayNumber(value.year, value.month, 1);
    value.day = std::min(value.day, static_cast<int>(length));
    return value;
}

}  // namespace calendar
