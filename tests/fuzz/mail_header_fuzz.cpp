#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mail/mail_header.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::string fromBase64(std::string_view text) {
    constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t group = 0;
    int bits = 0;
    for (const char digit : text) {
        if (digit == '=') break;
        const size_t value = kDigits.find(digit);
        require(value != std::string_view::npos);
        group = (group << 6) | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return bytes;
}

/// What a reader makes of a header text: plain as it is, else the joined bytes of its encoded words.
std::string readHeaderText(std::string_view text) {
    if (text.find("=?") == std::string_view::npos) return std::string(text);
    std::string bytes;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find(' ', start), text.size());
        const std::string_view word = text.substr(start, end - start);
        require(word.starts_with("=?UTF-8?B?") && word.ends_with("?=") && word.size() >= 12);
        bytes += fromBase64(word.substr(10, word.size() - 12));
        start = end + 1;
    }
    return bytes;
}

/// The writer may fold at each blank, or the text holds its own folds.
void requireSevenBitLines(std::string_view text, bool isFolded) {
    size_t line = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (isFolded && text.substr(i, 3) == "\r\n ") {
            line = 0;
            i += 2;
            continue;
        }
        require(text[i] >= ' ' && text[i] <= '~');
        line = !isFolded && text[i] == ' ' ? 0 : line + 1;
        require(line <= 900);
    }
}

}  // namespace

// Every header text is 7-bit in foldable pieces, reads back as it was given, and grows by a small factor.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const std::string& text : {mail::toHeaderText(input), mail::toDisplayName(input)}) {
        require(readHeaderText(text) == input);
        require(text.size() <= 2 * size + 64);
        if (input.find("=?") == std::string_view::npos) requireSevenBitLines(text, false);
    }
    const std::string disposition = mail::toAttachmentDisposition(input);
    requireSevenBitLines(disposition, true);
    require(disposition.find("\r\n") == std::string::npos || disposition.find('"') == std::string::npos);
    require(disposition.size() <= 4 * size + 64);
    return 0;
}
