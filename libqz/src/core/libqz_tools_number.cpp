#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include <qz/core/libqz_tools_number.h>

#include "core/ascii.h"

namespace {

constexpr size_t kNone = std::string::npos;

template <class Integer>
Integer parseInteger(std::string_view text, Integer fallback) {
    using Magnitude = std::make_unsigned_t<Integer>;

    text = ascii::trimLeft(text, ascii::kWhiteSpace);
    const bool isNegative = text.starts_with('-');
    if (isNegative || text.starts_with('+')) text.remove_prefix(1);

    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.starts_with('0')) {
        base = 8;
    }

    Magnitude magnitude = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), magnitude, base).ec != std::errc()) return fallback;
    if constexpr (std::is_signed_v<Integer>) {
        if (magnitude > Magnitude{std::numeric_limits<Integer>::max()} + isNegative) return fallback;
    }
    return static_cast<Integer>(isNegative ? Magnitude{0} - magnitude : magnitude);
}

template <class Real>
Real parseReal(const std::string& text, Real fallback, Real (*parse)(const char*, char**)) {
    char* end = nullptr;
    const Real value = parse(text.c_str(), &end);
    return end == text.c_str() ? fallback : value;
}

template <class Real>
int compareWithin(Real first, Real second, Real tolerance) {
    if (first - second > tolerance) return 1;
    return second - first > tolerance ? -1 : 0;
}

/// Whether the text ends in the digits of an exponent, as "1.5e1" and "2E-1" do.
bool endsInExponent(std::string_view text) {
    text = ascii::trimRight(text, " \t");
    if (text.empty() || !ascii::isDigit(text.back())) return false;
    text = ascii::trimRight(text, "0123456789+-");
    return text.ends_with('e') || text.ends_with('E');
}

}  // namespace

std::string qzToString(const char* text) {
    return std::string(viewOf(text));
}

std::string qzToString(int value) {
    return std::to_string(value);
}

std::string qzToString(long value) {
    return std::to_string(value);
}

std::string qzToString(long long value) {
    return std::to_string(value);
}

std::string qzToString(unsigned int value) {
    return std::to_string(value);
}

std::string qzToString(unsigned long value) {
    return std::to_string(value);
}

std::string qzToString(unsigned long long value) {
    return std::to_string(value);
}

std::string qzToString(float value, bool) {
    return qzFloatToStringWithScale(value, 6);
}

std::string qzToString(double value, bool) {
    return qzDoubleToStringWithScale(value, 6);
}

std::string qzFloatToStringWithScale(float value, int decimals) {
    return qzDoubleToStringWithScale(value, decimals);
}

std::string qzDoubleToStringWithScale(double value, int decimals) {
    const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    if (length < 0) return {};
    std::string text(static_cast<size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
    return text;
}

std::string qzFloatToStringWithPrecision(float value, int digits, bool keepTrailingZeros) {
    return qzDoubleToStringWithPrecision(value, digits, keepTrailingZeros);
}

std::string qzDoubleToStringWithPrecision(double value, int digits, bool keepTrailingZeros) {
    std::string text = qzDoubleToStringWithScale(value, digits);

    const size_t dot = text.find('.');
    const size_t significant = text.find_first_not_of("-0.");
    if (dot != kNone && significant != kNone) {
        const int distance = static_cast<int>(significant) - static_cast<int>(dot);
        if (distance > 0) {
            text = qzDoubleToStringWithScale(value, digits + distance - 1);
        } else if (digits > static_cast<int>(dot)) {
            text = qzDoubleToStringWithScale(value, digits + distance);
        }
    }
    return keepTrailingZeros ? text : qzRemoveTrailingZeros(text, true);
}

void qzSetupConversionLocale() {
    std::setlocale(LC_ALL, "en_US.UTF-8");
}

int qzToInt(const std::string& text, int fallback) {
    return parseInteger(text, fallback);
}

int64_t qzToInt64(const std::string& text, int64_t fallback) {
    return parseInteger(text, fallback);
}

uint64_t qzToUInt64(const std::string& text, uint64_t fallback) {
    return parseInteger(text, fallback);
}

double qzToDouble(const std::string& text, double fallback, bool) {
    return parseReal(text, fallback, std::strtod);
}

float qzToFloat(const std::string& text, float fallback, bool) {
    return parseReal(text, fallback, std::strtof);
}

bool qzIsNumeric(const char* text) {
    if (viewOf(text).empty()) return false;
    char* end = nullptr;
    std::strtod(text, &end);
    return *end == '\0';
}

int qzCompareDoubles(double first, double second) {
    return compareWithin(first, second, 1e-8);
}

int qzCompareFloats(float first, float second) {
    return compareWithin(first, second, 1e-6F);
}

std::string qzRemoveLeadingZeros(const std::string& text) {
    if (!text.starts_with('0')) return text;
    const size_t first = text.find_first_not_of('0');
    if (first == kNone) return "0";
    return text.substr(text[first] == '.' ? first - 1 : first);
}

std::string qzRemoveTrailingZeros(const std::string& text, bool decimalOnly) {
    if (decimalOnly && text.find('.') == kNone) return text;

    std::string_view kept = ascii::trimRight(text, "0");
    if (decimalOnly && kept.ends_with('.')) kept.remove_suffix(1);
    return endsInExponent(kept) ? text : std::string(kept);
}
