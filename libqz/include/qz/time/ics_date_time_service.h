#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <qz/core/ics_factory.h>
#include <qz/time/co_date_time.h>

namespace QZ::DateTimeService {

enum class TimeServer : int { Default, Pool, Apple, Windows, NIST };
enum class TimeUnit : int { Year, Quarter, Month, Day, Hour, Minute, Second };
enum class PeriodKind : int {
    Current,
    LastIncludingCurrent,
    LastExcludingCurrent,
    NextIncludingCurrent,
    NextExcludingCurrent,
};

/// A time point counts ticks of 100 nanoseconds since 1970-01-01 00:00:00 UTC.
inline constexpr int64_t kTicksPerSecond = 10'000'000;

}  // namespace QZ::DateTimeService

/// Reads the clocks and converts between a time (seconds since 1970), a time point (ticks since 1970)
/// and a `CODateTime`. Holds no state; any thread may call any operation.
class QZ_API ICSDateTimeService {
public:
    virtual ~ICSDateTimeService() = default;

    virtual CODateTime obtainDateTimeFromTime(int64_t time, bool utc) = 0;
    /// The same with the flag in the opposite sense.
    virtual CODateTime obtainLocalDateTimeFromTime(int64_t time, bool local) = 0;

    /// Now, with milliseconds and with `isClockValue` set.
    virtual CODateTime obtainCurrentUTCDateTime() = 0;
    virtual CODateTime obtainCurrentLocalDateTime() = 0;

    virtual int64_t obtainCurrentTimePoint() = 0;
    /// Nanoseconds of a clock that never jumps, for measuring durations.
    virtual int64_t obtainSteadyTimePoint() = 0;
    virtual int64_t obtainCurrentTime() = 0;

    /// Asks a public time server, and returns its time or 0. `timeout` is in milliseconds; with 0 or
    /// less the call waits until the exchange ends.
    virtual int64_t obtainNetworkTime(int timeout, QZ::DateTimeService::TimeServer server) = 0;
    virtual int64_t obtainNetworkTime(int timeout) = 0;
    virtual int64_t obtainNetworkTime() = 0;

    /// The same instant as seen at a UTC offset such as "+05:30".
    virtual CODateTime convertDateTimeToOffset(CODateTime dateTime, const std::string& offset) = 0;
    virtual CODateTime obtainDateTimeAtOffset(int64_t time, const std::string& offset) = 0;
    virtual CODateTime obtainDateTimeAtOffsetFromTimePoint(int64_t timePoint, const std::string& offset) = 0;

    virtual CODateTime obtainUTCDateTime(int64_t time) = 0;
    virtual CODateTime obtainUTCDateTimeFromTimePoint(int64_t timePoint) = 0;

    virtual int64_t convertTimeToTimePoint(int64_t time) = 0;
    virtual int64_t convertDateTimeToTimePoint(CODateTime dateTime) = 0;
    virtual int64_t convertTimePointToTime(int64_t timePoint, bool local) = 0;
    virtual int64_t convertDateTimeToTime(CODateTime dateTime, bool local) = 0;

    virtual int obtainWeekday(int64_t time) = 0;
    virtual int obtainWeekdayFromTimePoint(int64_t timePoint) = 0;
    virtual int obtainWeekdayFromDateTime(CODateTime dateTime) = 0;

    /// A calendar period around `reference`: its first moment, and the first moment after it.
    virtual std::pair<CODateTime, CODateTime> obtainPeriodRange(CODateTime reference,
                                                                QZ::DateTimeService::PeriodKind kind,
                                                                QZ::DateTimeService::TimeUnit unit, int amount,
                                                                QZ::DateTimeService::TimeUnit anchor) = 0;
};

class QZ_API ICSDateTimeServiceFactory : public ICSFactory {
public:
    virtual ICSDateTimeService* create() = 0;
};
