#include "platform/normalization.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace platform {
namespace {

bool isStarter(UChar32 character) {
    return u_getCombiningClass(character) == 0;
}

/// The text fully decomposed, with its marks in canonical order. ICU orders marks by insertion, in a
/// time that grows with the square of a run of marks; sorted here first, they leave it nothing to move.
icu::UnicodeString decomposedInOrder(const icu::UnicodeString& text, const icu::Normalizer2& decomposer) {
    std::vector<UChar32> characters;
    characters.reserve(static_cast<size_t>(text.length()));
    icu::UnicodeString mapping;
    const auto append = [&](const icu::UnicodeString& units) {
        for (int32_t index = 0; index < units.length();) {
            const UChar32 character = units.char32At(index);
            characters.push_back(character);
            index += U16_LENGTH(character);
        }
    };
    for (int32_t index = 0; index < text.length();) {
        const UChar32 character = text.char32At(index);
        index += U16_LENGTH(character);
        if (decomposer.getDecomposition(character, mapping)) {
            append(mapping);
        } else {
            characters.push_back(character);
        }
    }
    for (auto run = characters.begin(); run != characters.end();) {
        run = std::find_if_not(run, characters.end(), isStarter);
        const auto end = std::find_if(run, characters.end(), isStarter);
        std::stable_sort(
            run, end, [](UChar32 one, UChar32 other) { return u_getCombiningClass(one) < u_getCombiningClass(other); });
        run = end;
    }
    icu::UnicodeString ordered;
    for (const UChar32 character : characters) ordered.append(character);
    return ordered;
}

/// A normal form of a text, made a piece at a time: ICU counts in 32 bits.
class NormalPieces {
public:
    NormalPieces(std::string_view text, const icu::Normalizer2& normalizer, const icu::Normalizer2& decomposer)
        : rest_(text.substr(0, text.find('\0'))), normalizer_(normalizer), decomposer_(decomposer) {}

    /// The units not yet compared; empty at the end of the text. False when normalisation fails.
    bool fill(std::u16string_view& units) {
        while (offset_ == piece_.length() && !rest_.empty()) {
            const std::string_view next = rest_.substr(0, pieceLength());
            rest_.remove_prefix(next.size());
            UErrorCode status = U_ZERO_ERROR;
            const auto text =
                icu::UnicodeString::fromUTF8(icu::StringPiece(next.data(), static_cast<int32_t>(next.size())));
            piece_ = normalizer_.normalize(decomposedInOrder(text, decomposer_), status);
            offset_ = 0;
            if (U_FAILURE(status)) return false;
        }
        units = view();
        return true;
    }

    void consume(size_t count) { offset_ += static_cast<int32_t>(count); }

private:
    static constexpr size_t kPieceSize = size_t{1} << 20;
    static constexpr size_t kMaxPieceSize = INT32_MAX / 2;

    std::u16string_view view() const {
        return {reinterpret_cast<const char16_t*>(piece_.getBuffer()) + offset_,
                static_cast<size_t>(piece_.length() - offset_)};
    }

    /// Where the rest may be cut: before a character that normalisation never joins to what precedes it.
    /// A text may lack one for long (a base letter with endless marks), and the piece grows to it.
    size_t pieceLength() const {
        for (size_t target = kPieceSize; target < std::min(rest_.size(), kMaxPieceSize); target *= 2) {
            for (size_t start = target; start < rest_.size() && start < 2 * target; ++start) {
                if (U8_IS_TRAIL(static_cast<uint8_t>(rest_[start]))) continue;
                UChar32 character = 0;
                size_t end = start;
                U8_NEXT(reinterpret_cast<const uint8_t*>(rest_.data()), end, rest_.size(), character);
                if (character >= 0 && normalizer_.hasBoundaryBefore(character)) return start;
            }
        }
        return std::min(rest_.size(), kMaxPieceSize);
    }

    std::string_view rest_;
    const icu::Normalizer2& normalizer_;
    const icu::Normalizer2& decomposer_;
    icu::UnicodeString piece_;
    int32_t offset_ = 0;
};

}  // namespace

std::optional<bool> areEquivalent(std::string_view first, std::string_view second, Composition composition) {
    UErrorCode status = U_ZERO_ERROR;
    const bool isCanonical = composition == Composition::Canonical;
    const icu::Normalizer2* normalizer =
        isCanonical ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFKCInstance(status);
    const icu::Normalizer2* decomposer =
        isCanonical ? icu::Normalizer2::getNFDInstance(status) : icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) return std::nullopt;

    NormalPieces one(first, *normalizer, *decomposer);
    NormalPieces other(second, *normalizer, *decomposer);
    while (true) {
        std::u16string_view left;
        std::u16string_view right;
        if (!one.fill(left) || !other.fill(right)) return std::nullopt;
        if (left.empty() || right.empty()) return left.empty() && right.empty();
        const size_t common = std::min(left.size(), right.size());
        if (left.substr(0, common) != right.substr(0, common)) return false;
        one.consume(common);
        other.consume(common);
    }
}

}  // namespace platform
