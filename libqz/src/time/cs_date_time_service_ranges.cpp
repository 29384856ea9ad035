// Calendar periods.

#include <algorithm>

#include "time/calendar.h"
#include "time/cs_date_time_service.h"

namespace {

using QZ::DateTimeService::TimeUnit;

constexpr int kMonthsPerQuarter = 3;
constexpr int kMonthsPerYear = 12;

/// The start of the period of `unit` that holds `value`, without offset and flags.
CODateTime startOfPeriod(const CODateTime& value, TimeUnit unit) {
    // Dropping the offset matters to addSeconds(), which returns UTC fields: a value with an
    // offset would come back shifted.
    CODateTime start;
    start.year = value.year;
    // These comparisons rely on the enumeration running from coarse units to fine ones.
    start.month = unit >= TimeUnit::Month ? value.month : 1;
    start.day = unit >= TimeUnit::Day ? value.day : 1;
    if (unit == TimeUnit::Quarter) {
        // Integer division finds the quarter's first month: for August, (8 - 1) / 3 * 3 + 1 = 7. A
        // month of 0 counts as January.
        start.month = (std::max(value.month, 1) - 1) / kMonthsPerQuarter * kMonthsPerQuarter + 1;
    }
    if (unit >= TimeUnit::Hour) start.hour = value.hour;
    if (unit >= TimeUnit::Minute) start.minute = value.minute;
    if (unit >= TimeUnit::Second) {
        start.second = value.second;
        start.millisec = value.millisec;
    }
    return start;
}

}  // namespace

CODateTime CSDateTimeService_STD::addSeconds(const CODateTime& value, int64_t seconds) {
    // Going through ticks keeps the milliseconds. No time zone is consulted, so a day is 86,400
    // seconds of the fields as they stand.
    return obtainUTCDateTimeFromTimePoint(calendar::saturatingMultiplyAdd(seconds, QZ::DateTimeService::kTicksPerSecond,
                                                                          convertDateTimeToTimePoint(value)));
}

CODateTime CSDateTimeService_STD::advance(const CODateTime& value, TimeUnit unit, int64_t amount) {
    switch (unit) {
        // Years, quarters and months vary in length, so they are counted in months; the finer
        // units have a fixed number of seconds.
        case TimeUnit::Year: return calendar::addMonths(value, amount * kMonthsPerYear);
        case TimeUnit::Quarter: return calendar::addMonths(value, amount * kMonthsPerQuarter);
        case TimeUnit::Month: return calendar::addMonths(value, amount);
        case TimeUnit::Day: return addSeconds(value, amount * calendar::kSecondsPerDay);
        case TimeUnit::Hour: return addSeconds(value, amount * calendar::kSecondsPerHour);
        case TimeUnit::Minute: return addSeconds(value, amount * calendar::kSecondsPerMinute);
        case TimeUnit::Second: return addSeconds(value, amount);
    }
    return value;
}

/// A second that has milliseconds is a period of one millisecond.
CODateTime CSDateTimeService_STD::nextPeriod(CODateTime start, TimeUnit unit) {
    // Negative milliseconds mean that none are given, and the second is then stepped over as a
    // whole.
    if (unit != TimeUnit::Second || start.millisec < 0) return advance(start, unit, 1);

    const double millisec = start.millisec + 1;
    const bool carries = millisec >= calendar::kMillisecondsPerSecond;
    CODateTime next = carries ? addSeconds(start, 1) : start;
    // Replaces the old milliseconds that addSeconds() carried along: 30.999 becomes 31.999 and
    // then 31.000, while 30.250 simply becomes 30.251.
    next.millisec = carries ? millisec - calendar::kMillisecondsPerSecond : millisec;
    return next;
}

CSDateTimeService_STD::Range CSDateTimeService_STD::obtainPeriodRange(CODateTime reference, PeriodKind kind,
                                                                      TimeUnit unit, int amount, TimeUnit anchor) {
    if (kind == PeriodKind::Current) {
        CODateTime start = startOfPeriod(reference, unit);
        // The current second is a whole one, so its milliseconds are cleared before the end is
        // worked out. Amount and anchor play no part in this kind.
        start.millisec = calendar::kNoMillisec;
        return {start, advance(start, unit, 1)};
    }
    // The unit may not be finer than the anchor, so days anchored to a month give an empty result.
    if (unit > anchor) return {};

    // Widened before the sign changes, since the smallest int has no positive counterpart.
    const auto endingAt = [&](const CODateTime& end) { return Range(advance(end, unit, -int64_t{amount}), end); };
    const auto startingAt = [&](const CODateTime& start) { return Range(start, advance(start, unit, amount)); };
    const CODateTime current = startOfPeriod(reference, anchor);
    // With one month anchored to the day and a reference on 15 March 2024, the four kinds give 16
    // February to 16 March, 15 February to 15 March, 15 March to 15 April, and 16 March to 16
    // April.
    switch (kind) {
        case PeriodKind::LastIncludingCurrent: return endingAt(nextPeriod(current, anchor));
        case PeriodKind::LastExcludingCurrent: return endingAt(current);
        case PeriodKind::NextIncludingCurrent: return startingAt(current);
        case PeriodKind::NextExcludingCurrent: return startingAt(nextPeriod(current, anchor));
        default: return {};
    }
}

CSDateTimeService_STD::Range CSDateTimeService_STD::obtainPeriodRangeFromNow(PeriodKind kind, TimeUnit unit, int amount,
                                                                             TimeUnit anchor) {
    // The clock value has its milliseconds set, so an anchor of seconds works in steps of one
    // millisecond here.
    return obtainPeriodRange(obtainCurrentLocalDateTime(), kind, unit, amount, anchor);
}

CSDateTimeService_STD::Range CSDateTimeService_STD::obtainSpanRange(TimeUnit from, CODateTime reference, TimeUnit to,
                                                                    bool inclusive) {
    if (to < from) return {};
    const PeriodKind endKind = inclusive ? PeriodKind::LastIncludingCurrent : PeriodKind::LastExcludingCurrent;
    // Joins the start of one period to the end of another. From month to day on 15 March gives 1
    // March to 16 March if inclusive, else to 15 March. The amount of 1 affects only the half of
    // each range that is dropped.
    return {obtainPeriodRange(reference, PeriodKind::Current, from, 1, from).first,
            obtainPeriodRange(reference, endKind, to, 1, to).second};
}

CSDateTimeService_STD::Range CSDateTimeService_STD::obtainSpanRangeFromNow(TimeUnit from, TimeUnit to, bool inclusive) {
    return obtainSpanRange(from, obtainCurrentLocalDateTime(), to, inclusive);
}
