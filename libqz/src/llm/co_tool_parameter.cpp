#include <cerrno>
#include <cstdlib>

#include <qz/core/libqz_tools_number.h>
#include <qz/llm/co_tool_call.h>

namespace {

int64_t truncateOrZero(double number) {
    return number >= -0x1p63 && number < 0x1p63 ? static_cast<int64_t>(number) : 0;
}

// Not qzToInt64, which would read "010" as octal.
int64_t leadingDecimalOrZero(const std::string& text) {
    errno = 0;
    const int64_t integer = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0 ? integer : 0;
}

// Not qzToDouble, which would read "1e999" as infinity.
double leadingNumberOrZero(const std::string& text) {
    errno = 0;
    const double number = std::strtod(text.c_str(), nullptr);
    return errno == 0 ? number : 0;
}

}  // namespace

std::string COToolParameter::getString() const {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* integer = std::get_if<int64_t>(&value)) return qzToString(*integer);
    if (const auto* number = std::get_if<double>(&value)) return qzToString(*number);
    if (const auto* truth = std::get_if<bool>(&value)) return *truth ? "true" : "false";
    return {};
}

int64_t COToolParameter::getInt() const {
    if (const auto* integer = std::get_if<int64_t>(&value)) return *integer;
    if (const auto* number = std::get_if<double>(&value)) return truncateOrZero(*number);
    if (const auto* text = std::get_if<std::string>(&value)) return leadingDecimalOrZero(*text);
    return 0;
}

double COToolParameter::getNumber() const {
    if (const auto* number = std::get_if<double>(&value)) return *number;
    if (const auto* integer = std::get_if<int64_t>(&value)) return static_cast<double>(*integer);
    if (const auto* text = std::get_if<std::string>(&value)) return leadingNumberOrZero(*text);
    return 0;
}

bool COToolParameter::getBool() const {
    if (const auto* truth = std::get_if<bool>(&value)) return *truth;
    if (const auto* text = std::get_if<std::string>(&value)) return *text == "true" || *text == "1";
    if (const auto* integer = std::get_if<int64_t>(&value)) return *integer != 0;
    return false;
}
