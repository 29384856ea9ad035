#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <qz/time/co_date_time.h>

/// The three offset fields of a `CODateTime`.
struct UtcOffset {
    int hours = 0;
    int minutes = 0;
    bool isNegative = false;

    /// Reads "Z", "+5", "-0530", "+05:30" and the like. The first character is always taken for the
    /// sign, and behind it only digits and colons count. Nothing when a number does not fit.
    static std::optional<UtcOffset> parse(std::string_view text);

    static UtcOffset of(const CODateTime& value);
    void storeIn(CODateTime& value) const;

    /// Positive east of UTC.
    int64_t seconds() const;
};

/// The number that `digits` begins with, 0 if none; nothing when it does not fit.
std::optional<int> leadingNumber(std::string_view digits);
