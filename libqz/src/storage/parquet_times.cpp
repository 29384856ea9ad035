#include "storage/parquet_times.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>

#include "platform/time_zone.h"

namespace parquet_times {
namespace {

using namespace std::chrono;

bool isInCalendar(int64_t dayCount) {
    const sys_days date{days(dayCount)};
    return date >= sys_days(year::min() / January / 1) && date <= sys_days(year::max() / December / 31);
}

days daysSinceEpoch(const CODateTime& date, const char* failure) {
    const months sinceYearZero = years(date.year) + months(date.month) - months(1);
    const years wholeYears = floor<years>(sinceYearZero);
    if (wholeYears.count() < 1 || wholeYears.count() > static_cast<int>(year::max())) throw std::range_error(failure);

    const year_month yearAndMonth = year(0) / January + sinceYearZero;
    const days result = sys_days(yearAndMonth / 1).time_since_epoch() + days(date.day) - days(1);
    if (!isInCalendar(result.count())) throw std::range_error(failure);
    return result;
}

milliseconds timeOfDay(const CODateTime& time) {
    constexpr double kLargest = std::numeric_limits<int32_t>::max();
    const milliseconds fraction(time.millisec > 0 ? static_cast<int64_t>(std::min(time.millisec, kLargest)) : 0);
    return hours(time.hour) + minutes(time.minute) + seconds(time.second) + fraction;
}

}  // namespace

CODateTime dateOf(int64_t days) {
    if (!isInCalendar(days)) return {};

    const year_month_day date{sys_days(std::chrono::days(days))};
    CODateTime result;
    result.year = static_cast<int>(date.year());
    result.month = static_cast<int>(static_cast<unsigned>(date.month()));
    result.day = static_cast<int>(static_cast<unsigned>(date.day()));
    return result;
}

CODateTime localDateTimeOf(int64_t seconds) {
    const std::chrono::seconds utc(seconds);
    if (!isInCalendar(duration_cast<days>(utc).count())) return {};

    const auto local = utc + std::chrono::seconds(platform::localOffsetAt(seconds));
    const days day = floor<days>(local);
    const hh_mm_ss time(local - day);
    CODateTime result = dateOf(day.count());
    result.hour = static_cast<int>(time.hours().count());
    result.minute = static_cast<int>(time.minutes().count());
    result.second = static_cast<int>(time.seconds().count());
    return result;
}

int32_t daysOf(const CODateTime& date) {
    return static_cast<int32_t>(daysSinceEpoch(date, "Invalid date provided").count());
}

int64_t millisecondsOf(const CODateTime& localDateTime) {
    const milliseconds local = daysSinceEpoch(localDateTime, "Invalid datetime provided") + timeOfDay(localDateTime);
    const seconds wholeSeconds = floor<seconds>(local);
    return (seconds(platform::localToUtc(wholeSeconds.count())) + (local - wholeSeconds)).count();
}

int32_t millisecondsOfDay(const CODateTime& time) {
    return static_cast<int32_t>(timeOfDay(time).count());
}

}  // namespace parquet_times
