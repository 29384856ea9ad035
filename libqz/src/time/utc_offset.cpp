#include "time/utc_offset.h"

#include <charconv>
#include <iterator>

#include "core/ascii.h"
#include "time/calendar.h"

namespace {

std::pair<std::string_view, std::string_view> splitHoursFromMinutes(std::string_view text) {
    if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
        return {text.substr(0, colon), text.substr(colon + 1)};
    }
    if (text.size() <= 2) return {text, {}};
    const size_t hourDigits = text.size() == 3 ? 1 : 2;
    return {text.substr(0, hourDigits), text.substr(hourDigits, 2)};
}

}  // namespace

std::optional<int> leadingNumber(std::string_view digits) {
    int number = 0;
    const std::errc error = std::from_chars(digits.data(), digits.data() + digits.size(), number).ec;
    if (error == std::errc::result_out_of_range) return std::nullopt;
    return number;
}

std::optional<UtcOffset> UtcOffset::parse(std::string_view text) {
    if (text.empty() || ascii::toUpper(text.front()) == 'Z') return UtcOffset();

    std::string kept;
    std::ranges::copy_if(text.substr(1), std::back_inserter(kept),
                         [](char c) { return ascii::isDigit(c) || c == ':'; });
    const auto [hourDigits, minuteDigits] = splitHoursFromMinutes(kept);
    const auto hourCount = leadingNumber(hourDigits);
    const auto minuteCount = leadingNumber(minuteDigits);
    if (!hourCount || !minuteCount) return std::nullopt;
    return UtcOffset{*hourCount, *minuteCount, text.front() == '-'};
}

UtcOffset UtcOffset::of(const CODateTime& value) {
    return {value.offsetHour, value.offsetMinute, value.isOffsetNegative};
}

void UtcOffset::storeIn(CODateTime& value) const {
    value.offsetHour = hours;
    value.offsetMinute = minutes;
    value.isOffsetNegative = isNegative;
}

int64_t UtcOffset::seconds() const {
    const int64_t magnitude = hours * calendar::kSecondsPerHour + minutes * calendar::kSecondsPerMinute;
    return isNegative ? -magnitude : magnitude;
}
