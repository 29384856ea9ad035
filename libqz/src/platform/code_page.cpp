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
    {0, "UTF-8"},           {20932, "EUC-JP"},      {20936, "GB2312"}, {28591, "ISO-8859-1"}, {50220, "ISO-2022-JP"},
    {50225, "ISO-2022-KR"}, {50227, "ISO-2022-CN"}, {51932, "EUC-JP"}, {51936, "GB2312"},     {52936, "HZ-GB-2312"}};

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

icu::UnicodeString decode(std::string_view text, UConverter* converter, UErrorCode& status) {
    ucnv_setToUCallBack(converter, writeReplacementCharacter, nullptr, nullptr, nullptr, &status);
    return {text.data(), static_cast<int32_t>(text.size()), converter, status};
}

std::string encode(const icu::UnicodeString& text, UConverter* converter, UErrorCode& status) {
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
