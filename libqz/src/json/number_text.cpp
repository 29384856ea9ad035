#include "json/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace QZ::Json {
namespace {

/// Where a cut fraction ends: behind its last digit that is not 0, keeping at least one digit.
char* endOfFraction(char* firstDigit, char* cut) {
    while (cut > firstDigit + 1 && cut[-1] == '0') --cut;
    return cut;
}

char* put(std::string_view text, char* out) {
    return std::copy(text.begin(), text.end(), out);
}

char* writeExponent(int exponent, char* out) {
    *out++ = 'e';
    return std::to_chars(out, out + 8, exponent).ptr;
}

}  // namespace

std::string_view formatDouble(double value, int maxDecimalPlaces, DoubleText& text) {
    char* const begin = text.data();
    char* out = begin;
    if (std::signbit(value)) *out++ = '-';
    value = std::fabs(value);
    if (value == 0) {
        return {begin, put("0.0", out)};
    }

    // The shortest digits come as d.ddde±x; gather the digits at `out` and read the exponent.
    char scientific[32];
    const char* const end = std::to_chars(scientific, std::end(scientific), value, std::chars_format::scientific).ptr;
    const char* const e = static_cast<const char*>(std::memchr(scientific, 'e', end - scientific));
    int length = 0;
    for (const char* digit = scientific; digit < e; ++digit) {
        if (*digit != '.') out[length++] = *digit;
    }
    int exponent = 0;
    std::from_chars(e[1] == '+' ? e + 2 : e + 1, end, exponent);

    // The value lies in [10^(point - 1), 10^point): `point` digits stand before the decimal point.
    const int point = exponent + 1;
    if (point >= length && point <= 21) {
        std::memset(out + length, '0', point - length);
        return {begin, put(".0", out + point)};
    }
    if (point > 0 && point <= 21) {
        std::memmove(out + point + 1, out + point, length - point);
        out[point] = '.';
        char* const fraction = out + point + 1;
        const int places = length - point;
        return {begin,
                places > maxDecimalPlaces ? endOfFraction(fraction, fraction + maxDecimalPlaces) : fraction + places};
    }
    if (point > -6 && point <= 0) {
        const int zeros = -point;
        std::memmove(out + 2 + zeros, out, length);
        put("0.", out);
        std::memset(out + 2, '0', zeros);
        char* const fraction = out + 2;
        const int places = zeros + length;
        return {begin,
                places > maxDecimalPlaces ? endOfFraction(fraction, fraction + maxDecimalPlaces) : fraction + places};
    }
    if (point < -maxDecimalPlaces) {
        return {begin, put("0.0", out)};
    }
    if (length == 1) return {begin, writeExponent(exponent, out + 1)};
    std::memmove(out + 2, out + 1, length - 1);
    out[1] = '.';
    return {begin, writeExponent(exponent, out + length + 1)};
}

}  // namespace QZ::Json
