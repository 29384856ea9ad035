#include "text/diff_utf8.h"

namespace diff {
namespace {

constexpr int64_t kClean = -1;
constexpr size_t kMaxSequenceLength = 4;

/// They limit how much text moves along with a combining mark.
constexpr Bytes kSeparators = " ./\\=:;\"'[]{}()|&<>`+*^$#@!~";

/// The first and the last character of each block of combining marks.
constexpr std::pair<Bytes, Bytes> kCombiningMarks[] = {
    {"\xCC\x80", "\xCD\xAF"},          // U+0300 to U+036F
    {"\xE1\xAA\xB0", "\xE1\xAB\xBF"},  // U+1AB0 to U+1AFF
    {"\xE1\xB7\x80", "\xE1\xB7\xBF"},  // U+1DC0 to U+1DFF
    {"\xE2\x83\x90", "\xE2\x83\xBF"},  // U+20D0 to U+20FF
    {"\xE2\xB7\xA0", "\xE2\xB7\xBF"},  // U+2DE0 to U+2DFF
    {"\xEF\xB8\xA0", "\xEF\xB8\xAF"},  // U+FE20 to U+FE2F
};

/// 0 for a byte that starts no character.
int64_t sequenceLength(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    if (byte < 0x80) return 1;
    if (byte < 0xC2 || byte > 0xF4) return 0;
    if (byte < 0xE0) return 2;
    return byte < 0xF0 ? 3 : 4;
}

bool isCombiningMark(Bytes bytes) {
    return std::ranges::any_of(kCombiningMarks, [&](const auto& block) {
        const auto& [first, last] = block;
        return bytes.size() == first.size() && first <= bytes && bytes <= last && (bytes.back() & 0xC0) == 0x80;
    });
}

bool startsWithCombiningMark(Bytes text) {
    return isCombiningMark(text.substr(0, 2)) || isCombiningMark(text.substr(0, 3));
}

bool endsWithCombiningMark(Bytes text) {
    const auto last = [&](size_t count) { return text.substr(text.size() - std::min(count, text.size())); };
    return isCombiningMark(last(2)) || isCombiningMark(last(3));
}

bool startsCleanly(Bytes text) {
    return checkUTF8Boundaries(text).first == kClean && !startsWithCombiningMark(text);
}

bool endsCleanly(Bytes text) {
    return checkUTF8Boundaries(text).second == kClean && !endsWithCombiningMark(text);
}

/// The longest common prefix and suffix, each only if cutting it off harms no character.
CommonEnds cleanCommonEnds(Bytes deleted, Bytes inserted) {
    size_t prefix = diff_commonPrefix(deleted, inserted);
    const auto goesOnWithMark = [&](Bytes text) { return startsWithCombiningMark(text.substr(prefix)); };
    if (!endsCleanly(deleted.substr(0, prefix)) || goesOnWithMark(deleted) || goesOnWithMark(inserted)) prefix = 0;

    CommonEnds ends = {prefix, diff_commonSuffix(deleted.substr(prefix), inserted.substr(prefix))};
    if (!startsCleanly(deleted.substr(deleted.size() - ends.suffix)) || endsWithCombiningMark(ends.middleOf(deleted)) ||
        endsWithCombiningMark(ends.middleOf(inserted))) {
        ends.suffix = 0;
    }
    return ends;
}

/// Adds common text as a deletion and an insertion.
void addAsEdits(ListBuilder<Bytes>& list, size_t length) {
    list.addUnlessEmpty({Delete, length});
    list.addUnlessEmpty({Insert, length});
}

/// How many bytes at the start of an equality belong to the character before it.
size_t lengthOfLooseHead(Bytes text) {
    const auto [first, second] = checkUTF8Boundaries(text);
    if (first == 0 && second == 0) return text.size();
    if (first != kClean) return static_cast<size_t>(first);
    return startsWithCombiningMark(text) ? std::min(text.find_first_of(kSeparators), text.size()) : 0;
}

void addRepairedEquality(ListBuilder<Bytes>& list, Bytes text) {
    const size_t head = lengthOfLooseHead(text);
    const size_t kept = endsCleanly(text.substr(head)) ? text.size() - head : 0;
    addAsEdits(list, text.size() - kept);
    list.addUnlessEmpty({Equal, kept});
}

/// Turns the end of the list's last equality, from its last separator on, into edits.
void releaseLastWord(ListBuilder<Bytes>& list) {
    const Bytes text = list.textOf({Equal, list.removeEquality()});
    const size_t separator = text.find_last_of(kSeparators);
    const size_t kept = separator == Bytes::npos ? 0 : separator;
    list.addUnlessEmpty({Equal, kept});
    addAsEdits(list, text.size() - kept);
}

Diffs repairBoundaries(Bytes text1, Bytes text2, const Diffs& diffs) {
    ListBuilder list(text1, text2);
    for (const Diff diff : diffs) {
        const Bytes text = list.textOf(diff);
        if (diff.operation == Equal) {
            addRepairedEquality(list, text);
            continue;
        }
        if (list.endsWithEquality() && startsWithCombiningMark(text)) releaseLastWord(list);
        list.add(diff);
    }
    return list.finish();
}

}  // namespace

std::pair<int64_t, int64_t> checkUTF8Boundaries(Bytes text) {
    const auto firstLead = std::ranges::find_if(text, sequenceLength);
    if (firstLead == text.end()) {
        const int64_t both = text.size() <= kMaxSequenceLength ? 0 : kClean;
        return {both, both};
    }
    const auto lastLead = std::find_if(text.rbegin(), text.rend(), sequenceLength).base() - 1;
    const bool isStartClean = firstLead == text.begin() && sequenceLength(*firstLead) <= std::ssize(text);
    const bool isEndClean = sequenceLength(*lastLead) == text.end() - lastLead;
    return {isStartClean ? kClean : firstLead - text.begin(), isEndClean ? kClean : lastLead - text.begin()};
}

void cleanupMergeForUTF8(Bytes text1, Bytes text2, Diffs& diffs) {
    if (diffs.size() < 2) return;

    // Joining can undo a repair, as with a mark at either end of the texts, and the passes then repeat.
    // Stopping is safe after any of them: the first makes valid characters whole, and none cuts one again.
    constexpr int kMaxPasses = 32;
    diffs = joinRuns(text1, text2, std::move(diffs), cleanCommonEnds);
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        const Diffs repaired = repairBoundaries(text1, text2, diffs);
        if (repaired == diffs) return;
        const Diffs previous = std::exchange(diffs, joinRuns(text1, text2, repaired, cleanCommonEnds));
        if (diffs == previous) return;
    }
}

}  // namespace diff
