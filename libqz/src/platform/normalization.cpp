#include "platform/normalization.h"

#include <unicode/normalizer2.h>

namespace platform {

std::optional<std::u16string> normalize(const std::string& text, Composition composition) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = composition == Composition::Canonical
                                             ? icu::Normalizer2::getNFCInstance(status)
                                             : icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) return std::nullopt;

    const icu::UnicodeString normal = normalizer->normalize(icu::UnicodeString::fromUTF8(text.c_str()), status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::u16string(normal.getBuffer(), static_cast<size_t>(normal.length()));
}

}  // namespace platform
