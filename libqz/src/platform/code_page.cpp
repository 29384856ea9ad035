#include "platform/code_page.h"

#include <cstdint>
#include <utility>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

namespace platform {
namespace {

/// The code pages that ICU does not know by their number.
constexpr std::pair<int, const char*> kNamedCodePages[] = {
    {0, "UTF-8"},          {708, "ISO-8859-6"},    {12000, "UTF-32LE"},    {12001, "UTF-32BE"},
    {20932, "EUC-JP"},     {20936, "GB2312"},      {20949, "EUC-KR"},      {28591, "ISO-8859-1"},
    {38598, "ISO-8859-8"}, {50220, "ISO-2022-JP"}, {50225, "ISO-2022-KR"}, {50227, "ISO-2022-CN"},
    {51932, "EUC-JP"},     {51936, "GB2312"},      {52936, "HZ-GB-2312"}};

icu::LocalUConverterPointer openByName(const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    return icu::LocalUConverterPointer(ucnv_open(name.c_str(), &status));
}

icu::LocalUConverterPointer openConverter(int codePage) {
    // ICU ignores the hyphens of a name, and so a minus sign too.
    if (codePage < 0) return icu::LocalUConverterPointer();
    for (const auto& [number, name] : kNamedCodePages) {
        if (number == codePage) return openByName(name);
    }
    auto converter = openByName("windows-" + std::to_string(codePage));
    return converter.isValid() ? std::move(converter) : openByName("cp" + std::to_string(codePage));
}

/// ICU's own substitute, in both directions, is the control character U+001A for many code pages.
void writeReplacementCharacter(const void*, UConverterToUnicodeArgs* arguments, const char*, int32_t,
                               UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) return;
    *status = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(arguments, u"\uFFFD", 1, 0, status);
}

/// ICU has IBM's tables for the DOS code pages and for 932, and IBM reads these three bytes as one another.
constexpr std::u16string_view kWindowsControls = u"\x1A\x1C\x7F";
constexpr std::u16string_view kIbmControls = u"\x1C\x7F\x1A";

bool hasIbmControls(UConverter* converter) {
    UErrorCode status = U_ZERO_ERROR;
    return icu::UnicodeString("\x1A", 1, converter, status).charAt(0) == kIbmControls.front();
}

void exchangeControls(icu::UnicodeString& text, std::u16string_view from, std::u16string_view to) {
    for (int32_t index = 0; index < text.length(); ++index) {
        if (const size_t found = from.find(text[index]); found != std::u16string_view::npos) {
            text.setCharAt(index, to[found]);
        }
    }
}

icu::UnicodeString decode(std::string_view text, UConverter* converter, UErrorCode& status) {
    ucnv_setToUCallBack(converter, writeReplacementCharacter, nullptr, nullptr, nullptr, &status);
    icu::UnicodeString decoded(text.data(), static_cast<int32_t>(text.size()), converter, status);
    if (hasIbmControls(converter)) exchangeControls(decoded, kIbmControls, kWindowsControls);
    return decoded;
}

std::string encode(icu::UnicodeString text, UConverter* converter, UErrorCode& status) {
    if (hasIbmControls(converter)) exchangeControls(text, kWindowsControls, kIbmControls);
    ucnv_setSubstString(converter, u"?", 1, &status);
    UErrorCode sizeStatus = status;
    const int32_t size = text.extract(nullptr, 0, converter, sizeStatus);
    std::string bytes(static_cast<size_t>(size), '\0');
    text.extract(bytes.data(), size, converter, status);
    return bytes;
}

}  // namespace

bool isCodePageKnown(int codePage) {
    return openConverter(codePage).isValid();
}

std::optional<std::string> convertCodePage(std::string_view text, int fromCodePage, int toCodePage) {
    // ICU counts in 32 bits, and a byte may grow into four.
    constexpr size_t kMaxLength = INT32_MAX / 4;
    const auto from = openConverter(fromCodePage);
    const auto to = openConverter(toCodePage);
    if (from.isNull() || to.isNull() || text.size() > kMaxLength) return std::nullopt;

    UErrorCode status = U_ZERO_ERROR;
    std::string converted = encode(decode(text, from.getAlias(), status), to.getAlias(), status);
    if (U_FAILURE(status)) return std::nullopt;
    return converted;
}

}  // namespace platform
