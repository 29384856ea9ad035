// The data converter's URL components, MIME headers and line endings.

#include <algorithm>

#include "core/ascii.h"
#include "text/cs_data_converter.h"

namespace {

constexpr std::string_view kLowerHexDigits = "0123456789abcdef";
constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";
constexpr std::string_view kUnreservedMarks = "!'()*-._~";

// Punctuation that RFC 2047 lets no "Q" word hold raw; control bytes and bytes from 0x80 are special too,
// so that a value can neither start a header of its own nor hide a character.
constexpr std::string_view kSpecialInHeader = "!\"#$,:=?@[\\]^_`{|}~";
constexpr size_t kMaxPlainWordLength = 71;
constexpr size_t kEscapeLength = 3;

void appendEscape(std::string& text, char mark, unsigned char byte, std::string_view digits) {
    text += {mark, digits[byte >> 4], digits[byte & 0xF]};
}

/// The byte that the percent escape at the start of `text` stands for, or -1.
int percentEscapeValue(std::string_view text) {
    if (text.size() < kEscapeLength || text[0] != '%') return -1;
    const int high = ascii::hexValue(text[1]);
    const int low = ascii::hexValue(text[2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

/// Also the tab, which separates words but is written escaped inside an encoded word.
bool isSpecialInHeader(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value < 0x20 || value >= 0x7F || kSpecialInHeader.find(byte) != std::string_view::npos;
}

bool needsEncoding(std::string_view word) {
    return word.size() > kMaxPlainWordLength || std::ranges::any_of(word, isSpecialInHeader);
}

std::string_view firstWord(std::string_view text) {
    return text.substr(0, text.find_first_of(" \t"));
}

/// The words at the start of `text` that all need encoding, with the separators between them. Separators
/// between two such words stay inside, however many: decoders drop white space between encoded words.
std::string_view leadingRunToEncode(std::string_view text) {
    size_t end = 0;
    for (size_t start = 0; start < text.size(); start += firstWord(text.substr(start)).size() + 1) {
        const std::string_view word = firstWord(text.substr(start));
        if (word.empty() ? start == 0 : !needsEncoding(word)) break;
        if (!word.empty()) end = start + word.size();
    }
    return text.substr(0, end);
}

/// The length of the UTF-8 character at the start of `text`, which is not empty; 1 where none starts.
size_t characterLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const size_t length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
    if (length > text.size()) return 1;
    for (size_t index = 1; index < length; ++index) {
        if ((static_cast<unsigned char>(text[index]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

void appendEncodedWords(std::string& header, std::string_view run, const std::string& charset) {
    const std::string opening = "=?" + charset + "?Q?";
    header += opening;
    // Every byte is counted as an escape, whatever is written for it. A word ends between characters,
    // and holds at least one, also when the charset's name is long.
    size_t length = opening.size();
    bool holdsNone = true;
    while (!run.empty()) {
        const std::string_view character = run.substr(0, characterLength(run));
        if (!holdsNone && length + kEscapeLength * (character.size() + 1) > kMaxPlainWordLength) {
            header.append("?= ").append(opening);
            length = opening.size();
        }
        for (const char byte : character) {
            if (byte == ' ') {
                header += '_';
            } else if (isSpecialInHeader(byte)) {
                appendEscape(header, '=', byte, kUpperHexDigits);
            } else {
                header += byte;
            }
            length += kEscapeLength;
        }
        holdsNone = false;
        run.remove_prefix(character.size());
    }
    header += "?=";
}

/// Ends every line that ends in LF or CR LF with `ending`.
std::string withLineEnding(std::string_view text, std::string_view ending) {
    std::string result;
    result.reserve(text.size() + std::ranges::count(text, '\n') * (ending.size() - 1));
    for (size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        result.append(line).append(ending);
        text.remove_prefix(end + 1);
    }
    result += text;
    return result;
}

}  // namespace

std::string CSDataConverter::encodeMIMEHeader(const std::string& text, const std::string& charset) {
    std::string header;
    for (std::string_view rest = text; !rest.empty();) {
        std::string_view piece = leadingRunToEncode(rest);
        if (piece.empty()) {
            piece = rest.substr(0, firstWord(rest).size() + 1);
            header += piece;
        } else {
            appendEncodedWords(header, piece, charset);
        }
        rest.remove_prefix(piece.size());
    }
    return header;
}

std::string CSDataConverter::encodeToURLComponent(const std::string& text, bool spaceAsPlus) {
    std::string encoded;
    encoded.reserve(text.size() * kEscapeLength);
    for (const char byte : text) {
        if (ascii::isAlphanumeric(byte) || kUnreservedMarks.find(byte) != std::string_view::npos) {
            encoded += byte;
        } else if (spaceAsPlus && byte == ' ') {
            encoded += '+';
        } else {
            appendEscape(encoded, '%', byte, kLowerHexDigits);
        }
    }
    return encoded;
}

std::string CSDataConverter::decodeFromURLComponent(const std::string& text, bool plusAsSpace) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::string_view rest = text; !rest.empty();) {
        if (const int value = percentEscapeValue(rest); value >= 0) {
            decoded += static_cast<char>(value);
            rest.remove_prefix(kEscapeLength);
        } else {
            decoded += plusAsSpace && rest[0] == '+' ? ' ' : rest[0];
            rest.remove_prefix(1);
        }
    }
    return decoded;
}

std::string CSDataConverter::convertToNativeLineEndings(const std::string& text) {
    return convertToCRLFLineEndings(text);
}

std::string CSDataConverter::convertToLFLineEndings(const std::string& text) {
    return withLineEnding(text, "\n");
}

std::string CSDataConverter::convertToCRLFLineEndings(const std::string& text) {
    return withLineEnding(text, "\r\n");
}
