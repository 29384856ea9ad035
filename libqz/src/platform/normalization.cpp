#include "platform/normalization.h"

#include <algorithm>
#include <cstdint>

#include <unicode/normalizer2.h>
#include <unicode/utf8.h>

namespace platform {
namespace {

/// A normal form of a text, made a piece at a time: ICU counts in 32 bits.
class NormalPieces {
public:
    NormalPieces(std::string_view text, const icu::Normalizer2& normalizer)
        : rest_(text.substr(0, text.find('\0'))), normalizer_(normalizer) {}

    /// The units not yet compared; empty at the end of the text. False when normalisation fails.
    bool fill(std::u16string_view& units) {
        while (offset_ == piece_.length() && !rest_.empty()) {
            const std::string_view next = rest_.substr(0, pieceLength());
            rest_.remove_prefix(next.size());
            UErrorCode status = U_ZERO_ERROR;
            const auto text =
                icu::UnicodeString::fromUTF8(icu::StringPiece(next.data(), static_cast<int32_t>(next.size())));
            piece_ = normalizer_.normalize(text, status);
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
    icu::UnicodeString piece_;
    int32_t offset_ = 0;
};

}  // namespace

std::optional<bool> areEquivalent(std::string_view first, std::string_view second, Composition composition) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = composition == Composition::Canonical
                                             ? icu::Normalizer2::getNFCInstance(status)
                                             : icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) return std::nullopt;

    NormalPieces one(first, *normalizer);
    NormalPieces other(second, *normalizer);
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
