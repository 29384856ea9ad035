/*
 * Decodes and encodes UTF-8, and keeps sets of code points as sorted ranges that do not overlap.
 * The constructor brings its input into that form and counts it; `complement` and indexing both
 * rely on this.
 */
#include "text/pattern_characters.h"

#include <algorithm>
#include <bit>

namespace pattern {
namespace {

constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr char32_t kLastCodePoint = 0x10FFFF;

constexpr int kContinuationBits = 6;
constexpr char32_t kContinuationMask = 0x3F;

bool isContinuation(char byte) {
    return (byte & 0xC0) == 0x80;
}

size_t sizeOf(Charset::Range range) {
    return range.last - range.first + 1;
}

}  // namespace

char32_t takeCharacter(std::string_view& text) {
    const auto lead = static_cast<unsigned char>(text.front());
    text.remove_prefix(1);
    // The count of leading one bits is the sequence length, 3 for 0xE2. E2 82 AC gives 2, then
    // 0x82, then 0x20AC. If the tail is short or wrong, only the lead byte is taken.
    const auto length = static_cast<size_t>(std::countl_one(lead));
    if (length < 2 || length > 4) return lead;

    const std::string_view tail = text.substr(0, length - 1);
    if (tail.size() != length - 1 || !std::ranges::all_of(tail, isContinuation)) return lead;

    char32_t character = lead & (0x7FU >> length);
    for (const char byte : tail) character = character << kContinuationBits | (byte & kContinuationMask);
    text.remove_prefix(tail.size());
    return character;
}

void appendCharacter(std::string& text, char32_t character) {
    if (character < 0x80 || character > kLastCodePoint) {
        text += static_cast<char>(character);
        return;
    }
    constexpr char32_t kLeadMarks[] = {0, 0xC0, 0xE0, 0xF0};
    // Counts the bytes after the lead: U+20AC needs 2, and its lead is 0xE0 | 2.
    int following = 1 + (character >= 0x800) + (character >= 0x10000);
    text += static_cast<char>(kLeadMarks[following] | character >> (following * kContinuationBits));
    while (following-- > 0) {
        text += static_cast<char>(0x80 | (character >> (following * kContinuationBits) & kContinuationMask));
    }
}

Charset::Charset(Ranges ranges) {
    // Once sorted, a range can only overlap the last one kept: a-f, c-k and x-z become a-k and
    // x-z, with offsets 0 and 11 and size 14.
    std::ranges::sort(ranges, {}, &Range::first);
    for (const Range range : ranges) {
        if (ranges_.empty() || range.first > ranges_.back().last) ranges_.push_back(range);
        ranges_.back().last = std::max(ranges_.back().last, range.last);
    }
    offsets_.reserve(ranges_.size());
    for (const Range range : ranges_) {
        offsets_.push_back(size_);
        size_ += sizeOf(range);
    }
}

void Charset::addScalarValues(Ranges& ranges, char32_t first, char32_t last) {
    // A side that the range does not reach comes out with `first` past `last` and is dropped.
    const Range below = {first, std::min<char32_t>(last, kFirstSurrogate - 1)};
    const Range above = {std::max<char32_t>(first, kLastSurrogate + 1), last};
    for (const Range range : {below, above}) {
        if (range.first <= range.last) ranges.push_back(range);
    }
}

Charset Charset::complement() const {
    Ranges gaps;
    char32_t next = 0;
    for (const Range range : ranges_) {
        // The set may hold values beyond Unicode, so the gap is capped.
        if (range.first > next) addScalarValues(gaps, next, std::min<char32_t>(range.first - 1, kLastCodePoint));
        next = range.last + 1;
    }
    addScalarValues(gaps, next, kLastCodePoint);
    return Charset(std::move(gaps));
}

// `index` must be below `size()`, so an empty set has none. With offsets 0 and 11, index 12 finds
// the second range and gives its first code point plus 1.
char32_t Charset::operator[](size_t index) const {
    // The last range that starts at or before the index; a class may hold thousands.
    const size_t position = std::ranges::upper_bound(offsets_, index) - offsets_.begin() - 1;
    return ranges_[position].first + static_cast<char32_t>(index - offsets_[position]);
}

}  // namespace pattern
