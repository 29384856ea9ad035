#pragma once

#include <algorithm>
#include <string_view>

/// Character classes and case that no locale changes. Bytes from 0x80 on are in no class.
namespace ascii {

inline constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}
constexpr bool isLetter(char c) {
    return isUpper(c) || isLower(c);
}
constexpr bool isAlphanumeric(char c) {
    return isLetter(c) || isDigit(c);
}
constexpr bool isSpace(char c) {
    return kWhiteSpace.find(c) != std::string_view::npos;
}

constexpr char toUpper(char c) {
    return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char toLower(char c) {
    return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

/// 0 to 15, or -1 for anything but a hexadecimal digit.
constexpr int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    const char letter = toLower(c);
    return letter >= 'a' && letter <= 'f' ? letter - 'a' + 10 : -1;
}

constexpr bool equalIgnoringCase(std::string_view first, std::string_view second) {
    return std::ranges::equal(first, second, {}, toLower, toLower);
}

constexpr std::string_view trimLeft(std::string_view text, std::string_view characters) {
    return text.substr(std::min(text.find_first_not_of(characters), text.size()));
}

constexpr std::string_view trimRight(std::string_view text, std::string_view characters) {
    return text.substr(0, text.find_last_not_of(characters) + 1);
}

constexpr std::string_view trim(std::string_view text, std::string_view characters = " \t\r\n") {
    return trimRight(trimLeft(text, characters), characters);
}

}  // namespace ascii

/// A C string as a view; null is an empty text.
constexpr std::string_view viewOf(const char* text) {
    return text ? text : std::string_view();
}
