#pragma once

#include <string>

#include <qz/core/api.h>

/// A calendar date and time, a time of day or a signed duration, told apart by which fields are set.
struct QZ_API CODateTime {
    int year = 0;                 ///< As written; 0 when not set.
    bool isTwoDigitYear = false;  ///< The year was read from one or two digits.
    int month = 0;                ///< 1 to 12; 0 when not set.
    int day = 0;                  ///< 1 to 31; 0 when not set.
    int hour = 0;                 ///< Beyond 23 only in a duration.
    int minute = 0;
    int second = 0;
    double millisec = -1.0;  ///< May have a fraction; -1 when not set.
    bool isNegativeDuration = false;
    int offsetHour = 0;  ///< With `offsetMinute`, the magnitude of the UTC offset.
    int offsetMinute = 0;
    bool isOffsetNegative = false;  ///< The offset lies west of UTC.
    bool isClockValue = false;      ///< The value was read from the system clock.

    void reset();
    /// Also clears `isClockValue`.
    void resetDatePart();
    /// Also clears the offset and `isNegativeDuration`.
    void resetTimePart();

    /// Compares every field except the offset's sign: +05:00 equals -05:00.
    bool operator==(const CODateTime& other) const;

    /// These order the fields from the year down, not the instants: no offset is applied. Two values
    /// that differ only in a flag are neither less, greater nor equal.
    bool operator<(const CODateTime& other) const;
    bool operator<=(const CODateTime& other) const;
    bool operator>(const CODateTime& other) const;
    bool operator>=(const CODateTime& other) const;

    /// A new value that the caller deletes, or null when the text does not parse.
    static CODateTime* dateTimeFromString(const std::string& text, const std::string& format);
    static CODateTime* dateTimeFromString(const std::string& text);
    static CODateTime* smartDateTimeFromString(const std::string& text, bool& hasDate, bool& hasTime);

    /// Parses into this value. The format is "%Y-%m-%d %H:%M:%S" unless given; it knows %Y, %y, %m, %d,
    /// %H, %M and %S, and a fraction and a UTC offset behind the seconds are read by themselves. Ranges are
    /// not checked, and text left over is ignored. "%H:%M:%S" alone reads a signed duration.
    /// A failure resets the value, unless the text or the format is empty.
    bool parseDateTimeFromString(const std::string& text, const std::string& format);
    bool parseDateTimeFromString(const std::string& text);
    /// Guesses the format from the text, and reports which parts it found.
    bool smartParseDateTimeFromString(const std::string& text, bool& hasDate, bool& hasTime);

    /// Formats as `strftime` does in the C locale. A format made of %Y %m %d, %H %M %S or both keeps only
    /// its separators, not its other text. One that ends in %S also gets the fraction and the offset,
    /// as in "10:20:30.25+5:30"; the fraction has the fewest digits, from 6 up to 9, that read back as
    /// the same value, or the nearest 9 for a finer one. A month or day that is not set is written "00",
    /// and every other character of the format, "!" included, comes out as written.
    std::string formatDateTime(const std::string& format) const;
    /// As "%Y-%m-%d %H:%M:%S"; empty unless the month and the day are set.
    std::string formatDateTime() const;

    /// The fraction of the second, as the digits after the point: at most `digits` (6 unless given,
    /// never above 12), without trailing zeros, and never rounded up to a whole second. "000" for 0 or for
    /// a value too small for the digits, and empty when not set.
    std::string obtainMillisec() const;
    std::string obtainMillisec(int digits) const;
};
