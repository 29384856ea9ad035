#include "json/parser.h"

#include <algorithm>

#include "core/ascii.h"

namespace QZ::Json {
namespace {

/// For a number outside the range of a double: whether that is because it is too close to zero.
bool isTiny(std::string_view number) {
    const std::string_view digits = number.substr(0, number.find_first_of("eE"));
    const auto point = static_cast<int64_t>(std::min(digits.find('.'), digits.size()));
    const size_t significant = digits.find_first_of("123456789");
    if (significant == std::string_view::npos) return true;
    const auto firstSignificant = static_cast<int64_t>(significant);

    const std::string_view exponentText = ascii::trimLeft(number.substr(digits.size()), "eE+");
    int exponent = 0;
    const auto result = std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    if (result.ec == std::errc::result_out_of_range) return exponentText.starts_with('-');
    return point - firstSignificant + exponent < 0;
}

}  // namespace

bool isWellFormedNumber(std::string_view number) {
    size_t next = 0;
    const auto skip = [&](std::string_view characters) {
        if (next < number.size() && characters.find(number[next]) != std::string_view::npos) ++next;
    };
    const auto skipDigits = [&] {
        const size_t start = next;
        while (next < number.size() && ascii::isDigit(number[next])) ++next;
        return next > start;
    };
    skip("-");
    if (next < number.size() && number[next] == '0') {
        ++next;
    } else if (!skipDigits()) {
        return false;
    }
    if (next < number.size() && number[next] == '.' && (++next, !skipDigits())) return false;
    if (next < number.size() && (number[next] == 'e' || number[next] == 'E')) {
        ++next;
        skip("+-");
        if (!skipDigits()) return false;
    }
    return next == number.size();
}

bool needsNumberScreen(std::string_view text) {
    constexpr size_t kLongRun = 300;
    const auto isDigit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
    size_t run = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if (isDigit(text[at])) {
            if (++run == kLongRun) return true;
            continue;
        }
        run = 0;
        if ((text[at] | 0x20) != 'e') continue;
        // Three digits or more, without a minus sign.
        size_t digits = at + 1 < text.size() && text[at + 1] == '+' ? at + 2 : at + 1;
        if (digits + 3 <= text.size() && isDigit(text[digits]) && isDigit(text[digits + 1]) &&
            isDigit(text[digits + 2])) {
            return true;
        }
    }
    return false;
}

std::optional<double> toDouble(std::string_view number) {
    double result = 0;
    if (std::from_chars(number.data(), number.data() + number.size(), result).ec == std::errc()) return result;
    if (!isTiny(number)) return std::nullopt;
    return number.starts_with('-') ? -0.0 : 0.0;
}

}  // namespace QZ::Json
