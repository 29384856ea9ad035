#include "mail/mail_header.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace mail {
namespace {

/// Encoded words are at most 75 characters; 45 bytes make 60 of Base64 within "=?UTF-8?B?" and "?=".
constexpr size_t kMaxWordBytes = 45;
/// A word longer than this could not be folded into a line of 998.
constexpr size_t kMaxPlainWord = 900;
constexpr size_t kMaxPlainFileName = 200;
/// The writer folds before a first word that does not fit beside the field's name, and a reader takes
/// the fold for a leading blank.
constexpr size_t kMaxFirstWord = 60;
constexpr size_t kMaxFirstWordBytes = 33;
/// libetpan writes a name that needs quoting on one line, and refuses one of more than 499 bytes.
constexpr size_t kMaxPlainName = 400;
/// Readers disagree on the blanks between the encoded words of a name: python's email keeps them, where
/// the standard drops them. A name of up to this many bytes is therefore one word, longer than the
/// standard's 75 characters but read alike by all.
constexpr size_t kMaxOneWordName = 500;
constexpr size_t kMaxSectionLength = 60;

bool isPlainByte(char byte) {
    return byte >= ' ' && byte <= '~';
}

/// Whether the writer, which folds at blanks and merges runs of them, would change the text, or a
/// reader would take part of it for an encoded word.
bool isPlain(std::string_view text) {
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) return false;
    if (text.find("  ") != std::string_view::npos || text.find("=?") != std::string_view::npos) return false;
    size_t word = 0;
    for (const char byte : text) {
        if (!isPlainByte(byte)) return false;
        word = byte == ' ' ? 0 : word + 1;
        if (word > kMaxPlainWord) return false;
    }
    return true;
}

bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

/// Cuts the text into pieces of at most `limit` bytes without cutting a UTF-8 sequence.
std::vector<std::string_view> splitCharacters(std::string_view text, size_t limit, size_t firstLimit) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const size_t most = pieces.empty() ? firstLimit : limit;
        size_t end = std::min(most, text.size());
        while (end < text.size() && end > 0 && isContinuation(text[end])) --end;
        // A run of continuation bytes longer than the limit is no UTF-8 anyway.
        if (end == 0) end = std::min(most, text.size());
        pieces.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return pieces;
}

std::string toBase64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        for (size_t digit = 0; digit < 4; ++digit) {
            text += i + digit <= bytes.size() ? kDigits[(group >> (18 - 6 * digit)) & 0x3F] : '=';
        }
    }
    return text;
}

/// Whether the byte may stand for itself in an extended parameter value.
bool isAttributeChar(char byte) {
    constexpr std::string_view kMarks = "!#$&+-.^_`|~";
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           kMarks.find(byte) != std::string_view::npos;
}

std::string percentEncoded(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const char byte : bytes) {
        if (isAttributeChar(byte)) {
            text += byte;
        } else {
            text += '%';
            text += kHex[static_cast<unsigned char>(byte) >> 4];
            text += kHex[static_cast<unsigned char>(byte) & 0x0F];
        }
    }
    return text;
}

}  // namespace

std::string toHeaderText(std::string_view text, size_t maxPlain) {
    const bool isFirstWordShort = text.substr(0, text.find(' ')).size() <= kMaxFirstWord;
    if (text.size() <= maxPlain && isFirstWordShort && isPlain(text)) return std::string(text);
    return toEncodedWords(text, kMaxWordBytes, kMaxFirstWordBytes);
}

std::string toDisplayName(std::string_view name) {
    if (name.size() <= kMaxPlainName && isPlain(name)) return std::string(name);
    const size_t most = name.size() <= kMaxOneWordName ? kMaxOneWordName : kMaxWordBytes;
    return toEncodedWords(name, most, most);
}

std::string toEncodedWords(std::string_view text, size_t maxWordBytes, size_t maxFirstWordBytes) {
    std::string words;
    for (const std::string_view piece : splitCharacters(text, maxWordBytes, maxFirstWordBytes)) {
        if (!words.empty()) words += ' ';
        words += "=?UTF-8?B?" + toBase64(piece) + "?=";
    }
    return words;
}

std::string toAttachmentDisposition(std::string_view name) {
    const bool isQuotable = name.find_first_of("\"\\") == std::string_view::npos;
    if (isQuotable && name.size() <= kMaxPlainFileName && isPlain(name)) {
        return "attachment; filename=\"" + std::string(name) + '"';
    }
    // Sections end between characters, so that no reader has to join a character from two of them.
    std::vector<std::string> sections(1);
    for (size_t i = 0; i < name.size();) {
        size_t length = 1;
        while (i + length < name.size() && length < 4 && isContinuation(name[i + length])) ++length;
        const std::string encoded = percentEncoded(name.substr(i, length));
        if (!sections.back().empty() && sections.back().size() + encoded.size() > kMaxSectionLength) {
            sections.emplace_back();
        }
        sections.back() += encoded;
        i += length;
    }
    std::string value = "attachment";
    for (size_t i = 0; i < sections.size(); ++i) {
        const std::string prefix = i == 0 ? "UTF-8''" : "";
        value += sections.size() == 1 ? ";\r\n filename*=" : ";\r\n filename*" + std::to_string(i) + "*=";
        value += prefix + sections[i];
    }
    return value;
}

}  // namespace mail
