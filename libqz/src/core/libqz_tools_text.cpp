#include <algorithm>
#include <array>
#include <bitset>
#include <cstdarg>
#include <cstdio>

#include <qz/core/libqz_tools_text.h>

#include "core/ascii.h"
#include "core/text_search.h"

namespace {

struct Charset {
    unsigned int codePage;
    std::string_view name;
};

constexpr Charset kUtf8 = {65001, "utf8"};
constexpr Charset kCharsets[] = {
    {850, "cp850"},    {852, "cp852"},    {866, "cp866"},      {874, "tis620"},   {895, "keybcs2"},  {932, "sjis"},
    {936, "gbk"},      {949, "euckr"},    {950, "big5"},       {1018, "swe7"},    {1250, "cp1250"},  {1251, "cp1251"},
    {1256, "cp1256"},  {1257, "cp1257"},  {10000, "macroman"}, {10029, "macce"},  {20127, "ascii"},  {20866, "koi8r"},
    {20932, "ujis"},   {20936, "gb2312"}, {21866, "koi8u"},    {28591, "latin1"}, {28592, "latin2"}, {28597, "greek"},
    {28598, "hebrew"}, {28599, "latin5"},
};

void convertInPlace(char* text, char (*convert)(char)) {
    std::ranges::transform(viewOf(text), text, convert);
}

std::string converted(std::string text, char (*convert)(char)) {
    std::ranges::transform(text, text.begin(), convert);
    return text;
}

}  // namespace

void qzToUpper(char* text) {
    convertInPlace(text, ascii::toUpper);
}

std::string qzToUpper(const std::string& text) {
    return converted(text, ascii::toUpper);
}

char qzToUpper(const char& character) {
    return ascii::toUpper(character);
}

void qzToLower(char* text) {
    convertInPlace(text, ascii::toLower);
}

std::string qzToLower(const std::string& text) {
    return converted(text, ascii::toLower);
}

char qzToLower(const char& character) {
    return ascii::toLower(character);
}

char* qzCopyString(const char* text) {
    const std::string_view source = viewOf(text);
    char* copy = new char[source.size() + 1]();
    std::ranges::copy(source, copy);
    return copy;
}

void qzTrimString(std::string& text) {
    text = qzTrimAsString(text);
}

std::string qzTrimAsString(const std::string& text) {
    return std::string(ascii::trim(text));
}

std::string qzReplaceString(const std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    const TextSearch search(from);
    std::string result;
    size_t position = 0;
    for (size_t match = search.find(text); match != TextSearch::npos; match = search.find(text, position)) {
        result.append(text, position, match - position).append(to);
        position = match + from.size();
    }
    result.append(text, position);
    return result;
}

std::string qzCombineConsecutiveTargetCharIntoOne(std::string& text, char target) {
    std::string before = text;
    const auto repeats = std::ranges::unique(text, [&](char a, char b) { return a == target && b == target; });
    text.erase(repeats.begin(), repeats.end());
    return before;
}

std::string qzVectorToString(std::vector<std::string> pieces, const std::string& separator) {
    std::string result;
    for (const std::string& piece : pieces) {
        if (&piece != &pieces.front()) result += separator;
        result += piece;
    }
    return result;
}

std::string qzByteStringToBinString(const std::string& bytes) {
    std::string result;
    for (const char byte : bytes) result += std::bitset<8>(static_cast<unsigned char>(byte)).to_string();
    return result;
}

std::string qzFormatString(const char* format, ...) {
    if (!format) return {};
    std::array<char, 4096> buffer{};
    std::va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
    va_end(arguments);
    return length < 0 ? "" : buffer.data();
}

namespace {

/// Joins in place, so that a list of pieces takes time in proportion to the result.
void appendURLPiece(std::string& url, std::string_view path) {
    if (!url.empty() && !path.empty()) {
        if (url.ends_with('/')) url.pop_back();
        if (!path.starts_with('/')) url += '/';
    }
    url += path;
}

}  // namespace

std::string qzConcatURL(const std::string& base, const std::string& path) {
    std::string url = base;
    appendURLPiece(url, path);
    return url;
}

std::string qzConcatURL(std::vector<std::string> pieces) {
    std::string url;
    for (const std::string& piece : pieces) appendURLPiece(url, piece);
    return url;
}

uint32_t qzHash(const char* data, size_t length) {
    uint32_t hash = 0;
    for (size_t i = 0; data && i < length; ++i) {
        // Bytes are signed here on purpose: hosts may have stored these hashes.
        hash += static_cast<uint32_t>(static_cast<int8_t>(data[i]));
        hash += hash << 10;
        hash ^= hash >> 6;
    }
    hash += hash << 3;
    hash ^= hash >> 11;
    hash += hash << 15;
    return hash;
}

std::string unsignedCharsetToString(unsigned int codePage) {
    const auto* found = std::ranges::find(kCharsets, codePage, &Charset::codePage);
    return std::string(found != std::end(kCharsets) ? found->name : kUtf8.name);
}

unsigned int unsignedCharsetFromString(const std::string& name) {
    const auto* found = std::ranges::find_if(kCharsets, [&](const Charset& charset) {
        return ascii::equalIgnoringCase(charset.name, viewOf(name.c_str()));
    });
    return found != std::end(kCharsets) ? found->codePage : kUtf8.codePage;
}
