#include "platform/fonts.h"

#include <memory>
#include <mutex>
#include <set>
#include <tuple>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include "platform/file.h"

namespace platform {
namespace {

using Pattern = std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)>;

// Adding a font changes the set that a match walks, and fontconfig does not guard it.
constinit std::mutex fontSet;

/// A font file as it was when it was added: the file, its size and its last change.
using FontFile = std::tuple<dev_t, ino_t, off_t, time_t, long>;

/// The files whose fonts are in the set; the one descriptor of each is kept open. Guarded by `fontSet`.
std::set<FontFile>& addedFontFiles() {
    static auto* const files = new std::set<FontFile>;
    return *files;
}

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
    // FreeType would wait for a pipe's other end, holding the lock that every glyph check takes. So
    // fontconfig gets the file that was opened and checked here, by the name of its descriptor, which
    // leads to that file whatever comes to stand at the path later; fontconfig and whoever draws with
    // its fonts open it by that name, so it stays open while the process lasts.
    FileDescriptor opened = openWithoutWaiting(file, O_RDONLY);
    struct stat status = {};
    if (!opened || ::fstat(opened.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(opened.get());

    // A file added before, unchanged, keeps its fonts and its one descriptor, as often as it comes.
    const FontFile added{status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
    const std::lock_guard lock(fontSet);
    if (addedFontFiles().contains(added)) return true;
    const int countBefore = privateFontCount();
    const bool isAdded = FcConfigAppFontAddFile(nullptr, fontText(byDescriptor)) && privateFontCount() > countBefore;
    if (isAdded) {
        addedFontFiles().insert(added);
        opened.release();
    }
    return isAdded;
}

bool fontHasCharacter(const std::string& faceName, char16_t character) {
    const std::lock_guard lock(fontSet);
    const Pattern font = matchFont(faceName);
    FcCharSet* characters = nullptr;
    return font && FcPatternGetCharSet(font.get(), FC_CHARSET, 0, &characters) == FcResultMatch &&
           FcCharSetHasChar(characters, character);
}

}  // namespace platform
