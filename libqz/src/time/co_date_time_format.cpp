#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <optional>
#include <sstream>

#include <qz/time/co_date_time.h>

#include "core/ascii.h"
#include "time/calendar.h"
#include "time/formats.h"

namespace {

/// A format of one or two groups, each a date or a time, which is written from the fields alone.
struct Layout {
    static constexpr size_t kGroupSize = 3;
    static constexpr std::string_view kDate = "Ymd";
    static constexpr std::string_view kTime = "HMS";

    std::string letters;
    std::string separators[2];  ///< Within each group; one character or none.
    std::string between;
    bool hasT = false;

    size_t groupCount() const { return letters.size() > kGroupSize ? 2 : 1; }
    std::string_view group(size_t index) const {
        return std::string_view(letters).substr(index * kGroupSize, kGroupSize);
    }
    bool isKnownGroup(size_t index) const { return group(index) == kDate || group(index) == kTime; }

    /// Takes the character behind the latest directive. False when it contradicts an earlier one.
    bool takeFollower(char follower) {
        if (follower == '%') return true;
        if (follower == 'T' || letters.size() == kGroupSize) {
            hasT = hasT || follower == 'T';
            between = follower;
            return true;
        }
        std::string& separator = separators[groupCount() - 1];
        if (separator.empty()) separator = follower;
        return separator.front() == follower;
    }
};

std::optional<Layout> recognizeLayout(std::string_view format) {
    Layout layout;
    layout.hasT = format.starts_with('T');
    for (size_t at = format.find('%'); at < format.size() - 1; at = format.find('%', at + 2)) {
        layout.letters += format[at + 1];
        if (layout.letters.size() == 2 * Layout::kGroupSize) break;
        if (at + 2 < format.size() && !layout.takeFollower(format[at + 2])) return std::nullopt;
    }
    if (!layout.isKnownGroup(0) || !layout.isKnownGroup(layout.groupCount() - 1)) return std::nullopt;
    return layout;
}

void appendPadded(std::string& text, int number, size_t width = 2) {
    if (width == 2 && number >= 0 && number < 100) {
        text += static_cast<char>('0' + number / 10);
        text += static_cast<char>('0' + number % 10);
        return;
    }
    const std::string digits = std::to_string(number);
    if (number >= 0 && digits.size() < width) text.append(width - digits.size(), '0');
    text += digits;
}

std::string writeLayout(const CODateTime& value, const Layout& layout) {
    constexpr size_t kUsualLength = 32;
    std::string text;
    text.reserve(kUsualLength);
    for (size_t index = 0; index < layout.groupCount(); ++index) {
        const bool isDate = layout.group(index) == Layout::kDate;
        if (!isDate && layout.hasT) {
            text += 'T';
        } else if (index > 0) {
            text += layout.between;
        }
        if (!isDate && value.isNegativeDuration) text += '-';

        appendPadded(text, isDate ? value.year : value.hour, isDate ? 4 : 2);
        for (const int field : {isDate ? value.month : value.minute, isDate ? value.day : value.second}) {
            text += layout.separators[index];
            appendPadded(text, field);
        }
    }
    return text;
}

int inRangeOr(int field, int lowest, int highest, int fallback) {
    return field >= lowest && field <= highest ? field : fallback;
}

std::string writeWithCLibrary(const CODateTime& value, const std::string& format) {
    constexpr int kBaseYear = 1900;
    const int year = inRangeOr(value.year, 0, 9999, kBaseYear);
    const int month = inRangeOr(value.month, 1, 12, 1);

    std::tm fields{};
    fields.tm_year = year - kBaseYear;
    fields.tm_mon = month - 1;
    fields.tm_mday = inRangeOr(value.day, 1, 31, 1);
    fields.tm_hour = inRangeOr(value.hour, 0, 23, 0);
    fields.tm_min = inRangeOr(value.minute, 0, 59, 0);
    fields.tm_sec = inRangeOr(value.second, 0, 60, 0);
    const int64_t day = calendar::dayNumber(year, month, fields.tm_mday);
    fields.tm_wday = calendar::weekdayOf(day);
    fields.tm_yday = static_cast<int>(day - calendar::dayNumber(year, 1, 1));

    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::put_time(&fields, format.c_str());
    return text.str();
}

/// The C library cannot print a month or a day of 0: each "%m" of a missing month and "%d" of a missing
/// day becomes the text "00", which the conversion copies. One pass, which reads "%%" as one character.
/// A "%" at the end, which the conversion would drop, becomes "%%", as the C library's strftime keeps it.
std::string withMissingFieldsAsZeros(std::string_view format, bool hasMonth, bool hasDay) {
    std::string result;
    result.reserve(format.size());
    for (size_t at = 0; at < format.size(); ++at) {
        const char letter = at + 1 < format.size() ? format[at + 1] : '\0';
        if (format[at] != '%') {
            result += format[at];
        } else if (at + 1 == format.size()) {
            result += "%%";
        } else if ((letter == 'm' && !hasMonth) || (letter == 'd' && !hasDay)) {
            result += "00";
            ++at;
        } else {
            result += {'%', letter};
            ++at;
        }
    }
    return result;
}

/// The fewest digits, from six up to the nine that a reader takes, that read back as the same fraction;
/// for a value finer than that, the nearest nine.
std::string fractionDigits(const CODateTime& value) {
    constexpr int kFewestDigits = 6;
    constexpr int kMostDigitsRead = 9;
    for (int count = kFewestDigits; count < kMostDigitsRead; ++count) {
        std::string digits = value.obtainMillisec(count);
        const double readBack = std::strtod(digits.c_str(), nullptr) * calendar::kMillisecondsPerSecond /
                                std::pow(10.0, static_cast<double>(digits.size()));
        if (std::abs(readBack - value.millisec) <= calendar::kMillisecTolerance) return digits;
    }
    // Empty only for a value that is not a fraction of a second at all.
    const std::string digits = value.obtainMillisec(kMostDigitsRead);
    return digits.empty() ? "000" : digits;
}

/// Whether the first "%S" directive of the format is its end; "%%" is one character, so "%%S" is text.
bool endsInItsOnlySeconds(std::string_view format) {
    for (size_t at = 0; at + 1 < format.size(); ++at) {
        if (format[at] != '%') continue;
        if (format[at + 1] == 'S') return at + 2 == format.size();
        ++at;
    }
    return false;
}

std::string fractionAndOffset(const CODateTime& value) {
    std::string text;
    if (value.millisec > calendar::kNoMillisec) text = '.' + fractionDigits(value);
    if (value.offsetHour != 0 || value.offsetMinute != 0) {
        text += (value.isOffsetNegative ? '-' : '+') + std::to_string(value.offsetHour);
    }
    if (value.offsetMinute != 0) text += ':' + std::to_string(value.offsetMinute);
    return text;
}

}  // namespace

std::string CODateTime::formatDateTime(const std::string& format) const {
    if (format.empty()) return {};

    const auto layout = recognizeLayout(format);
    std::string text = layout ? writeLayout(*this, *layout)
                              : writeWithCLibrary(*this, withMissingFieldsAsZeros(format, month != 0, day != 0));
    if (endsInItsOnlySeconds(format)) text += fractionAndOffset(*this);
    return text;
}

std::string CODateTime::formatDateTime() const {
    if (month == 0 || day == 0) return {};

    // Every log line comes through here, so the default format is not taken apart each time.
    const Layout standard{.letters = "YmdHMS", .separators = {"-", ":"}, .between = " "};
    return writeLayout(*this, standard) + fractionAndOffset(*this);
}

std::string CODateTime::obtainMillisec() const {
    constexpr int kMicrosecondDigits = 6;
    return obtainMillisec(kMicrosecondDigits);
}

std::string CODateTime::obtainMillisec(int digits) const {
    constexpr int kMostDigits = 12;
    if (std::abs(millisec) <= calendar::kMillisecTolerance) return "000";
    if (millisec < 0 || std::isnan(millisec) || digits <= 0) return {};

    // A clock's value is a whole number, which needs no rounding.
    if (digits >= 3 && millisec < calendar::kMillisecondsPerSecond && millisec == std::floor(millisec)) {
        std::string whole;
        appendPadded(whole, static_cast<int>(millisec), 3);
        return std::string(ascii::trimRight(whole, "0"));
    }

    digits = std::min(digits, kMostDigits);
    char text[kMostDigits + 2];
    const double fraction = std::min(millisec / calendar::kMillisecondsPerSecond, 1.0);
    char* const end = std::to_chars(text, std::end(text), fraction, std::chars_format::fixed, digits).ptr;

    // The seconds are written already, so rounding cannot carry into them.
    if (text[0] != '0') return std::string(static_cast<size_t>(digits), '9');
    // A value that is set is never written as no digits at all.
    const std::string_view written = ascii::trimRight({text + 2, end}, "0");
    return written.empty() ? "000" : std::string(written);
}
