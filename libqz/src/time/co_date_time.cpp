/*
 * Resets and orders date-time values. Equality and order both rest on compareMagnitudes, which
 * looks at the stored fields from the year down to the offset; the operators then add the sign
 * and, for equality, the flags. The remaining comparisons are built from < and ==.
 */
#include <cmath>
#include <compare>
#include <tuple>

#include <qz/time/co_date_time.h>

#include "time/calendar.h"
#include "time/utc_offset.h"

namespace {

std::partial_ordering compareMagnitudes(const CODateTime& first, const CODateTime& second) {
    const auto wholeFields = [](const CODateTime& v) {
        return std::tie(v.year, v.month, v.day, v.hour, v.minute, v.second);
    };
    if (const auto order = wholeFields(first) <=> wholeFields(second); std::is_neq(order)) return order;
    // An unset fraction is -1, so it sorts before a fraction of 0.
    if (std::abs(first.millisec - second.millisec) > calendar::kMillisecTolerance) {
        return first.millisec <=> second.millisec;
    }
    // The offset only breaks ties and is not applied: 09:00 at +1 sorts before 10:00 at +2.
    return std::tie(first.offsetHour, first.offsetMinute) <=> std::tie(second.offsetHour, second.offsetMinute);
}

}  // namespace

void CODateTime::reset() {
    *this = CODateTime();
}

void CODateTime::resetDatePart() {
    year = month = day = 0;
    isTwoDigitYear = isClockValue = false;
}

void CODateTime::resetTimePart() {
    hour = minute = second = 0;
    millisec = calendar::kNoMillisec;
    isNegativeDuration = false;
    UtcOffset().storeIn(*this);
}

bool CODateTime::operator==(const CODateTime& other) const {
    return std::is_eq(compareMagnitudes(*this, other)) && isNegativeDuration == other.isNegativeDuration &&
           isTwoDigitYear == other.isTwoDigitYear && isClockValue == other.isClockValue;
}

bool CODateTime::operator<(const CODateTime& other) const {
    if (isNegativeDuration != other.isNegativeDuration) return isNegativeDuration;
    const auto order = compareMagnitudes(*this, other);
    // Between two negative durations the longer one is less: -2 hours sorts before -1 hour.
    return isNegativeDuration ? std::is_gt(order) : std::is_lt(order);
}

// Not the same as !(other < *this): values that differ only in isTwoDigitYear or isClockValue are
// neither less nor equal, so this is false both ways.
bool CODateTime::operator<=(const CODateTime& other) const {
    return *this < other || *this == other;
}

bool CODateTime::operator>(const CODateTime& other) const {
    return other < *this;
}

bool CODateTime::operator>=(const CODateTime& other) const {
    return other <= *this;
}
