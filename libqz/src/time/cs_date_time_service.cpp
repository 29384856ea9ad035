/*
 * Converts between clock readings, seconds since 1970, time points in 100-nanosecond ticks and
 * calendar fields. Conversions to fields go through the calendar helpers, and the way back
 * subtracts the offset stored in the fields, unless the caller asks for local time. Division
 * rounds down throughout, so that moments before 1970 land in the right second and day, and
 * scaling seconds up to ticks saturates instead of overflowing.
 */
#include "time/cs_date_time_service.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "platform/time_zone.h"
#include "time/calendar.h"
#include "time/utc_offset.h"

using calendar::floorDivide;
using calendar::floorModulo;
using calendar::kMillisecondsPerSecond;
using calendar::saturatingMultiplyAdd;
using QZ::DateTimeService::kTicksPerSecond;

namespace {

constexpr int64_t kTicksPerMillisecond = kTicksPerSecond / kMillisecondsPerSecond;

int64_t wholeMilliseconds(const CODateTime& value) {
    constexpr double kLargest = std::numeric_limits<int>::max();
    // Negative and NaN values count as no milliseconds, and the upper limit keeps the cast defined
    // for huge ones.
    return value.millisec > 0 ? static_cast<int64_t>(std::min(value.millisec, kLargest)) : 0;
}

}  // namespace

CODateTime CSDateTimeService_STD::obtainDateTimeFromTime(int64_t time, bool utc) {
    return calendar::fieldsOf(utc ? time : time + platform::localOffsetAt(time));
}

CODateTime CSDateTimeService_STD::obtainLocalDateTimeFromTime(int64_t time, bool local) {
    return obtainDateTimeFromTime(time, !local);
}

CODateTime CSDateTimeService_STD::readClock(bool utc) {
    // The clock is read once, so that seconds and milliseconds belong to the same moment. One tick
    // before 1970 gives second -1 and 9,999,999 / 10,000 = 999 milliseconds.
    const int64_t now = obtainCurrentTimePoint();
    const int64_t milliseconds = floorModulo(now, kTicksPerSecond) / kTicksPerMillisecond;
    CODateTime value = obtainDateTimeFromTime(floorDivide(now, kTicksPerSecond), utc);
    value.millisec = static_cast<double>(milliseconds);
    value.isClockValue = true;
    return value;
}

int64_t CSDateTimeService_STD::obtainCurrentTimePoint() {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, kTicksPerSecond>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int64_t CSDateTimeService_STD::obtainSteadyTimePoint() {
    // Counts nanoseconds, not ticks, from an arbitrary start: only differences between two such
    // values mean anything.
    return std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t CSDateTimeService_STD::obtainCurrentTime() {
    return floorDivide(obtainCurrentTimePoint(), kTicksPerSecond);
}

CODateTime CSDateTimeService_STD::convertDateTimeToOffset(CODateTime dateTime, const std::string& offset) {
    return offset.empty() ? dateTime
                          : obtainDateTimeAtOffsetFromTimePoint(convertDateTimeToTimePoint(dateTime), offset);
}

CODateTime CSDateTimeService_STD::obtainDateTimeAtOffset(int64_t time, const std::string& offset) {
    return obtainDateTimeAtOffsetFromTimePoint(convertTimeToTimePoint(time), offset);
}

CODateTime CSDateTimeService_STD::obtainDateTimeAtOffsetFromTimePoint(int64_t timePoint, const std::string& offset) {
    // An offset that cannot be parsed is replaced by a default one without any error to the
    // caller.
    const UtcOffset shift = UtcOffset::parse(offset).value_or(UtcOffset());
    CODateTime value =
        obtainUTCDateTimeFromTimePoint(saturatingMultiplyAdd(shift.seconds(), kTicksPerSecond, timePoint));
    // The fields already show the shifted time; storing the offset with them lets
    // convertDateTimeToTime() subtract it again and reach the original moment.
    shift.storeIn(value);
    return value;
}

CODateTime CSDateTimeService_STD::obtainUTCDateTime(int64_t time) {
    return calendar::fieldsOf(time);
}

CODateTime CSDateTimeService_STD::obtainUTCDateTimeFromTimePoint(int64_t timePoint) {
    CODateTime value = calendar::fieldsOf(convertTimePointToTime(timePoint, false));
    const int64_t milliseconds = floorModulo(floorDivide(timePoint, kTicksPerMillisecond), kMillisecondsPerSecond);
    // Set only when above zero, so a whole second keeps what fieldsOf() left there; readClock(),
    // in contrast, stores a zero too.
    if (milliseconds > 0) value.millisec = static_cast<double>(milliseconds);
    return value;
}

int64_t CSDateTimeService_STD::convertTimeToTimePoint(int64_t time) {
    return saturatingMultiplyAdd(time, kTicksPerSecond, 0);
}

int64_t CSDateTimeService_STD::convertDateTimeToTimePoint(CODateTime dateTime) {
    return saturatingMultiplyAdd(convertDateTimeToTime(dateTime, false), kTicksPerSecond,
                                 wholeMilliseconds(dateTime) * kTicksPerMillisecond);
}

int64_t CSDateTimeService_STD::convertTimePointToTime(int64_t timePoint, bool local) {
    const int64_t seconds = floorDivide(timePoint, kTicksPerSecond);
    // With `local`, the time point is taken as local wall-clock time and converted to UTC.
    return local ? platform::localToUtc(seconds) : seconds;
}

int64_t CSDateTimeService_STD::convertDateTimeToTime(CODateTime dateTime, bool local) {
    const int64_t seconds = calendar::secondsOf(dateTime);
    // Local conversion uses the system's time zone and disregards an offset stored in the value.
    // Milliseconds are dropped either way.
    return local ? platform::localToUtc(seconds) : seconds - UtcOffset::of(dateTime).seconds();
}

int CSDateTimeService_STD::obtainWeekday(int64_t time) {
    // Rounding down matters before 1970: second -1 belongs to day -1, not to day 0.
    return calendar::weekdayOf(floorDivide(time, calendar::kSecondsPerDay));
}

int CSDateTimeService_STD::obtainWeekdayFromTimePoint(int64_t timePoint) {
    return obtainWeekday(floorDivide(timePoint, kTicksPerSecond));
}

int CSDateTimeService_STD::obtainWeekdayFromDateTime(CODateTime dateTime) {
    return obtainWeekdayFromTimePoint(convertDateTimeToTimePoint(dateTime));
}

ICSDateTimeService* CSDateTimeServiceFactory::create() {
    return new CSDateTimeService_STD(app_);
}
