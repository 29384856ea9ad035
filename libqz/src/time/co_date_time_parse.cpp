/*
 * Reads date and time text by a format of literals and percent directives, or by one guessed from
 * the text's separators. A parser walks text and format together, collecting fields in a value
 * that is returned only if the whole format matched. The seconds directive also remembers the text
 * behind the seconds, and once the format is used up the parser goes back there for a fraction and
 * an offset. The member functions at the end wrap this, storing the result in the object or
 * returning a new one that the caller owns.
 */
#include <cmath>

#include <qz/time/co_date_time.h>

#include "core/ascii.h"
#include "time/calendar.h"
#include "time/formats.h"
#include "time/utc_offset.h"

namespace {

constexpr size_t kNone = std::string_view::npos;
constexpr size_t kAnyCount = std::string_view::npos;
constexpr std::string_view kDigits = "0123456789";

bool startsWithAnyOf(std::string_view text, std::string_view characters) {
    return !text.empty() && characters.find(text.front()) != kNone;
}

/// "+hh" or "+hhmm". Unlike the other forms, these have no negative zero.
bool isStandardOffset(std::string_view token) {
    return (token.size() == 3 || token.size() == 5) && token.find_first_not_of(kDigits, 1) == kNone;
}

/// Consumes one text from its start.
class Parser {
public:
    // Keeps only a view, so the text must outlive the parser.
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<CODateTime> parse(std::string_view format) {
        if (!(format == kTimeFormat ? readDuration() : readFields(format))) return std::nullopt;
        // A short year with a delimiter behind it may have more than two digits: with "%y-%m-%d",
        // "2024-05-06" first gives 2024, which becomes 24 here.
        if (format.find("%y") != kNone && value_.year > 99) {
            value_.year %= 100;
            value_.isTwoDigitYear = true;
        }

        // Without a seconds directive this is empty, so neither fraction nor offset is read and
        // whatever text remains is ignored.
        text_ = afterSeconds_;
        readFraction();
        return readOffset() ? std::optional(value_) : std::nullopt;
    }

private:
    std::string_view take(size_t count) {
        const std::string_view taken = text_.substr(0, count);
        text_.remove_prefix(taken.size());
        return taken;
    }

    std::string_view takeDigits(size_t maximum) {
        // When the rest is all digits the search gives npos, so the minimum is the maximum itself,
        // and take() cuts that to the text's length.
        return take(std::min(maximum, text_.substr(0, maximum).find_first_not_of(kDigits)));
    }
    std::string_view takeToken() { return take(text_.find(' ')); }

    bool skip(char expected) {
        if (!text_.starts_with(expected)) return false;
        text_.remove_prefix(1);
        return true;
    }

    /// Returns how many digits were read; 0 is a failure.
    size_t readNumber(int& field, size_t maximumDigits = 2) {
        const std::string_view digits = takeDigits(maximumDigits);
        const auto number = leadingNumber(digits);
        field = number.value_or(0);
        return number ? digits.size() : 0;
    }

    bool readDuration() {
        value_.isNegativeDuration = skip('-');
        // Only the hours may have more than two digits, so "-100:00:05" is read as a negative
        // duration of 100 hours and 5 seconds.
        return readNumber(value_.hour, kAnyCount) && skip(':') && readNumber(value_.minute) && skip(':') &&
               readSeconds("");
    }

    bool readFields(std::string_view format) {
        while (!format.empty()) {
            // A lone percent sign at the end of the format has no letter to go with it and is
            // matched literally.
            const bool isDirective = format.size() > 1 && format.front() == '%';
            const char character = format[isDirective ? 1 : 0];
            format.remove_prefix(isDirective ? 2 : 1);
            if (!(isDirective ? readDirective(character, format) : skip(character))) return false;
        }
        return true;
    }

    bool readDirective(char letter, std::string_view restOfFormat) {
        switch (letter) {
            case 'Y':
            // A year may have any number of digits only when a literal follows to stop it. In
            // "%Y%m%d" the next directive follows at once, so the year takes at most four digits
            // and leaves the rest for the month.
            case 'y': return readYear(letter == 'y', !restOfFormat.empty() && restOfFormat.front() != '%');
            case 'm': return readNumber(value_.month);
            case 'd': return readNumber(value_.day);
            case 'H': return readNumber(value_.hour);
            case 'M': return readNumber(value_.minute);
            case 'S': return readSeconds(restOfFormat);
            // Covers "%%", which matches one percent sign; any other unlisted letter matches
            // itself.
            default: return skip(letter);
        }
    }

    bool readYear(bool isShortForm, bool isDelimited) {
        const size_t width = isShortForm ? 2 : 4;
        const size_t digits = readNumber(value_.year, isDelimited ? kAnyCount : width);
        value_.isTwoDigitYear = isShortForm || digits <= 2;
        // An undelimited short year needs both digits, because nothing else marks where it ends.
        return isShortForm && !isDelimited ? digits == width : digits > 0;
    }

    /// Steps over a fraction and an offset behind the seconds, which are read last. Where the text goes on
    /// as the format does, what follows belongs to the format.
    bool readSeconds(std::string_view restOfFormat) {
        if (!readNumber(value_.second)) return false;
        afterSeconds_ = text_;
        const auto followsFormat = [&] { return !text_.empty() && restOfFormat.starts_with(text_.front()); };
        if (followsFormat()) {
            // The next character belongs to the format, so there is no fraction or offset to come
            // back for.
            afterSeconds_ = {};
            return true;
        }
        if (!restOfFormat.empty() && skip('.')) {
            takeDigits(kAnyCount);
            if (followsFormat()) {
                // Keeps the fraction alone. With "%S %d" and "05.25 07" the remembered text
                // shrinks from ".25 07" to ".25", and the day is read from " 07".
                afterSeconds_.remove_suffix(text_.size());
                return true;
            }
        }
        // Steps over an offset up to the next space, so that the format can go on behind it;
        // readOffset() interprets it later from the remembered text.
        if (startsWithAnyOf(text_, "+-.Zz") && !followsFormat()) takeToken();
        return true;
    }

    void readFraction() {
        constexpr size_t kDigitsUsed = 9;
        if (!skip('.')) return;
        // Nine digits still fit an int; further digits are dropped, not rounded. For ".25" the
        // result is 25 * 1000 / 100 = 250 milliseconds.
        const std::string_view digits = takeDigits(kAnyCount).substr(0, kDigitsUsed);
        if (digits.empty()) return;
        // Multiplied first, so that whole milliseconds come out exact.
        value_.millisec = leadingNumber(digits).value_or(0) * double{calendar::kMillisecondsPerSecond} /
                          std::pow(10.0, digits.size());
    }

    bool readOffset() {
        text_ = ascii::trimLeft(text_, " ");
        // Other text behind the seconds is ignored, but a token that starts like an offset and
        // does not parse fails the whole text.
        if (!startsWithAnyOf(text_, "+-Zz")) return true;

        const std::string_view token = takeToken();
        auto offset = UtcOffset::parse(token);
        if (!offset) return false;
        if (isStandardOffset(token) && offset->seconds() == 0) offset->isNegative = false;
        offset->storeIn(value_);
        return true;
    }

    std::string_view text_;
    std::string_view afterSeconds_;
    CODateTime value_;
};

struct Guess {
    std::string format;
    bool hasDate;
    bool hasTime;
};

Guess guessFormat(std::string_view text) {
    // The search for a dash starts at 1, so the sign of a negative duration is not taken for a
    // date separator.
    const size_t dateSeparator = std::min(text.find('-', 1), text.find('/'));
    const size_t colon = text.find(':');
    const size_t letterT = text.find('T');
    const bool hasDate = dateSeparator < colon;
    // A colon behind the fraction's dot belongs to an offset: "20240102T030405.5+01:00" has its
    // dot at 15 and its colon at 20, so it counts as compact.
    const bool hasTime = colon < text.find('.');

    if (!hasDate && !hasTime) {
        if (letterT == 0) return {"T%H%M%S", false, true};
        return {letterT == kNone ? "%Y%m%d%H%M%S" : "%Y%m%dT%H%M%S", true, true};
    }

    std::string format;
    if (hasDate) format = text[dateSeparator] == '-' ? "%Y-%m-%d" : "%Y/%m/%d";
    if (hasTime) {
        // An hour of two digits puts the colon three places behind the T, as in
        // "2024-01-02T03:04:05" with 10 and 13.
        if (letterT != kNone && colon == letterT + 3) {
            format += 'T';
        } else if (hasDate) {
            format += ' ';
        }
        // With nothing in front, this equals the time format exactly, so parse() reads the text as
        // a duration.
        format += kTimeFormat;
    }
    return {format, hasDate, hasTime};
}

}  // namespace

CODateTime* CODateTime::dateTimeFromString(const std::string& text, const std::string& format) {
    CODateTime value;
    return value.parseDateTimeFromString(text, format) ? new CODateTime(value) : nullptr;
}

CODateTime* CODateTime::dateTimeFromString(const std::string& text) {
    return dateTimeFromString(text, kDefaultDateTimeFormat);
}

CODateTime* CODateTime::smartDateTimeFromString(const std::string& text, bool& hasDate, bool& hasTime) {
    CODateTime value;
    return value.smartParseDateTimeFromString(text, hasDate, hasTime) ? new CODateTime(value) : nullptr;
}

bool CODateTime::parseDateTimeFromString(const std::string& text, const std::string& format) {
    // Empty input leaves the object as it was, whereas text that fails to parse resets it to a
    // default value.
    if (text.empty() || format.empty()) return false;
    const auto parsed = Parser(text).parse(format);
    *this = parsed.value_or(CODateTime());
    return parsed.has_value();
}

bool CODateTime::parseDateTimeFromString(const std::string& text) {
    return parseDateTimeFromString(text, kDefaultDateTimeFormat);
}

bool CODateTime::smartParseDateTimeFromString(const std::string& text, bool& hasDate, bool& hasTime) {
    const Guess guess = guessFormat(text);
    // Both flags describe the guess and are set even when parsing then fails.
    hasDate = guess.hasDate;
    hasTime = guess.hasTime;
    return parseDateTimeFromString(text, guess.format);
}
