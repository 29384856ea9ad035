#pragma once

#include <cstdint>

#include <qz/time/co_date_time.h>

/// The proleptic Gregorian calendar, for any values of the fields.
namespace calendar {

inline constexpr int64_t kSecondsPerMinute = 60;
inline constexpr int64_t kSecondsPerHour = 3600;
inline constexpr int64_t kSecondsPerDay = 86'400;
inline constexpr int kMillisecondsPerSecond = 1000;

/// Two values of `CODateTime::millisec` this close are the same.
inline constexpr double kMillisecTolerance = 1e-8;
inline constexpr double kNoMillisec = -1.0;

/// For a positive divisor; both round toward minus infinity.
constexpr int64_t floorDivide(int64_t value, int64_t divisor) {
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}
constexpr int64_t floorModulo(int64_t value, int64_t divisor) {
    return (value % divisor + divisor) % divisor;
}

/// `value * factor + addend` for a positive factor, stopping at the limits of the type.
int64_t saturatingMultiplyAdd(int64_t value, int64_t factor, int64_t addend);

/// Days since 1970-01-01. A month or day outside its range carries into its neighbours.
int64_t dayNumber(int64_t year, int64_t month, int64_t day);

/// 0 for Sunday to 6 for Saturday.
int weekdayOf(int64_t day);

/// Between seconds since 1970 and the fields from the year to the second. No offset is applied.
int64_t secondsOf(const CODateTime& fields);
CODateTime fieldsOf(int64_t seconds);

/// Lowers the day to the last one of the month reached, and keeps the other fields.
CODateTime addMonths(CODateTime value, int64_t months);

}  // namespace calendar
