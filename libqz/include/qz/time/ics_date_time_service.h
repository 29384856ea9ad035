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
/// and a `CODateTime`. Before 1970 as after it, a time point is split into seconds and days by rounding
/// down: one tick before 1970 is 1969-12-31 23:59:59.999, a Wednesday. Holds no state; any thread may call any
/// operation. Nothing fails: a time point beyond its range, some 29,000 years from 1970, stops at the limit.
class QZ_API ICSDateTimeService {
public:
    virtual ~ICSDateTimeService() = default;

    /// The fields in UTC or in the local zone; the zone's offset is not stored in them.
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

    /// Asks a public time server over SNTP, and returns its time or 0. Up to 4 IPv4 addresses of the
    /// server's name are asked in turn, each for at most 10 seconds; an address that stays silent, or
    /// that gives an answer no server may give (an empty or short datagram, wrong mode, version, stratum
    /// or leap indicator, no time, or not an answer to this request), has had its turn. Times from 2036
    /// on are read in the era that starts then. `timeout` is in milliseconds and bounds the whole call,
    /// also after the thread center has shut down; a name lookup still running then ends in the
    /// background. At most 8 lookups of the process run at once, and a call waits for one of them to
    /// end, so lookups that hang cannot pile up. With 0 or less only the limit for each address and the
    /// name lookups bound it.
    virtual int64_t obtainNetworkTime(int timeout, QZ::DateTimeService::TimeServer server) = 0;
    virtual int64_t obtainNetworkTime(int timeout) = 0;
    virtual int64_t obtainNetworkTime() = 0;

    /// The same instant as seen at a UTC offset such as "Z", "-0800" or "+05:30". The first character
    /// is always taken for the sign, and a number that overflows counts as no offset.
    virtual CODateTime convertDateTimeToOffset(CODateTime dateTime, const std::string& offset) = 0;
    virtual CODateTime obtainDateTimeAtOffset(int64_t time, const std::string& offset) = 0;
    virtual CODateTime obtainDateTimeAtOffsetFromTimePoint(int64_t timePoint, const std::string& offset) = 0;

    virtual CODateTime obtainUTCDateTime(int64_t time) = 0;
    /// Sets `millisec` only when it is not 0.
    virtual CODateTime obtainUTCDateTimeFromTimePoint(int64_t timePoint) = 0;

    virtual int64_t convertTimeToTimePoint(int64_t time) = 0;
    /// Applies the value's own offset, never the local zone.
    virtual int64_t convertDateTimeToTimePoint(CODateTime dateTime) = 0;
    /// With `local`, these two read their argument as the local wall clock and ignore a stored offset.
    /// A time that occurs twice means the first; one that is skipped moves forward by the gap.
    virtual int64_t convertTimePointToTime(int64_t timePoint, bool local) = 0;
    virtual int64_t convertDateTimeToTime(CODateTime dateTime, bool local) = 0;

    /// The weekday in UTC, from 0 for Sunday.
    virtual int obtainWeekday(int64_t time) = 0;
    virtual int obtainWeekdayFromTimePoint(int64_t timePoint) = 0;
    virtual int obtainWeekdayFromDateTime(CODateTime dateTime) = 0;

    /// A calendar period around `reference`: its first moment, and the first moment after it.
    /// `Current` is the `unit` that holds the reference. The other kinds span `amount` units from an edge
    /// of the `anchor` that holds it, and give two default values when `unit` is finer than `anchor`.
    virtual std::pair<CODateTime, CODateTime> obtainPeriodRange(CODateTime reference,
                                                                QZ::DateTimeService::PeriodKind kind,
                                                                QZ::DateTimeService::TimeUnit unit, int amount,
                                                                QZ::DateTimeService::TimeUnit anchor) = 0;
    /// The same around the local time now.
    virtual std::pair<CODateTime, CODateTime> obtainPeriodRangeFromNow(QZ::DateTimeService::PeriodKind kind,
                                                                       QZ::DateTimeService::TimeUnit unit, int amount,
                                                                       QZ::DateTimeService::TimeUnit anchor) = 0;

    /// A range such as "year to month": from the start of the `from` period that holds `reference` to
    /// the start of its `to` period, or to the end if `inclusive`. Empty when `to` is the coarser unit.
    virtual std::pair<CODateTime, CODateTime> obtainSpanRange(QZ::DateTimeService::TimeUnit from, CODateTime reference,
                                                              QZ::DateTimeService::TimeUnit to, bool inclusive) = 0;
    /// The same around the local time now.
    virtual std::pair<CODateTime, CODateTime> obtainSpanRangeFromNow(QZ::DateTimeService::TimeUnit from,
                                                                     QZ::DateTimeService::TimeUnit to,
                                                                     bool inclusive) = 0;
};

class QZ_API ICSDateTimeServiceFactory : public ICSFactory {
public:
    virtual ICSDateTimeService* create() = 0;
};

class QZ_API CSDateTimeServiceFactory : public QZ::CSBoundFactory<ICSDateTimeServiceFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSDateTimeService* create() override;
};
