#include "platform/fonts.h"

#include <memory>
#include <mutex>

#include <fontconfig/fontconfig.h>

#include "platform/file_system.h"

namespace platform {
namespace {

using Pattern = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

// Adding a font changes the set that a match walks, and fontconfig does not guard it.
constinit std::mutex fontSet;

const FcChar8* fontText(const std::string& text) {
    return reinterpret_cast<const FcChar8*>(text.c_str());
}

int privateFontCount() {
    const FcFontSet* fonts = FcConfigGetFonts(nullptr, FcSetApplication);
    return fonts ? fonts->nfont : 0;
}

Pattern matchFont(const std::string& faceName) {
    const Pattern wanted(FcPatternCreate(), FcPatternDestroy);
    if (!wanted || !FcPatternAddString(wanted.get(), FC_FAMILY, fontText(faceName)) ||
        !FcPatternAddInteger(wanted.get(), FC_WEIGHT, FC_WEIGHT_REGULAR) ||
        !FcConfigSubstitute(nullptr, wanted.get(), FcMatchPattern)) {
        return {nullptr, FcPatternDestroy};
    }

    FcDefaultSubstitute(wanted.get());
    FcResult result = FcResultNoMatch;
    return {FcFontMatch(nullptr, wanted.get(), &result), FcPatternDestroy};
}

}  // namespace

bool addPrivateFonts(const NativePath& file) {
    // FreeType would wait for a pipe's other end, holding the lock that every glyph check takes.
    if (!holdsRegularFile(file)) return false;
    const std::lock_guard lock(fontSet);
    const int countBefore = privateFontCount();
    return FcConfigAppFontAddFile(nullptr, fontText(file.str())) && privateFontCount() > countBefore;
}

bool fontHasCharacter(const std::string& faceName, char16_t character) {
    const std::lock_guard lock(fontSet);
    const Pattern font = matchFont(faceName);
    FcCharSet* characters = nullptr;
    return font && FcPatternGetCharSet(font.get(), FC_CHARSET, 0, &characters) == FcResultMatch &&
           FcCharSetHasChar(characters, character);
}

}  // namespace platform
