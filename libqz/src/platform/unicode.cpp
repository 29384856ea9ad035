#include "platform/unicode.h"

#include <cstdint>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace platform {

std::u16string toUtf16(std::string_view utf8) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
    std::u16string result(utf8.size(), u'\0');
    size_t written = 0;
    for (size_t read = 0; read < utf8.size();) {
        UChar32 character = 0;
        U8_NEXT_OR_FFFD(bytes, read, utf8.size(), character);
        U16_APPEND_UNSAFE(result, written, character);
    }
    result.resize(written);
    return result;
}

std::string toUtf8(std::u16string_view utf16) {
    constexpr size_t kMaxBytesPerUnit = 3;
    std::string result(utf16.size() * kMaxBytesPerUnit, '\0');
    auto* bytes = reinterpret_cast<uint8_t*>(result.data());
    size_t written = 0;
    for (size_t read = 0; read < utf16.size();) {
        UChar32 character = 0;
        U16_NEXT_OR_FFFD(utf16, read, utf16.size(), character);
        U8_APPEND_UNSAFE(bytes, written, character);
    }
    result.resize(written);
    return result;
}

}  // namespace platform
