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

/// Whether a boundary at `at` falls inside a character of `text`: after its lead byte and before the
/// end that the lead byte announces.
bool cutsCharacter(Bytes text, size_t at) {
    for (size_t back = 1; back < kMaxSequenceLength && back <= at; ++back) {
        const char byte = text[at - back];
        if (const int64_t length = sequenceLength(byte); length > 0) return length > static_cast<int64_t>(back);
        if ((byte & 0xC0) != 0x80) return false;
    }
    return false;
}

/// Whether a boundary at `at` of `text` leaves every character whole and no mark without its letter.
bool isCleanBoundary(Bytes text, size_t at) {
    return !cutsCharacter(text, at) && !startsWithCombiningMark(text.substr(at));
}

/// The longest common prefix and suffix, each shortened until cutting it off harms no character:
/// a changed character that shares its first or last bytes with the one it replaces is moved out
/// whole, with the letter that its marks belong to, and only that.
CommonEnds cleanCommonEnds(Bytes deleted, Bytes inserted) {
    size_t prefix = diff_commonPrefix(deleted, inserted);
    while (prefix > 0 && !(isCleanBoundary(deleted, prefix) && isCleanBoundary(inserted, prefix))) --prefix;

    const Bytes rest1 = deleted.substr(prefix);
    const Bytes rest2 = inserted.substr(prefix);
    size_t suffix = diff_commonSuffix(rest1, rest2);
    while (suffix > 0 &&
           !(isCleanBoundary(rest1, rest1.size() - suffix) && isCleanBoundary(rest2, rest2.size() - suffix))) {
        --suffix;
    }
    return {prefix, suffix};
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

/// Moves the loose head of an equality, and a character that its end cuts short, out into edits.
void addRepairedEquality(ListBuilder<Bytes>& list, Bytes text) {
    const size_t head = lengthOfLooseHead(text);
    addAsEdits(list, head);
    const Bytes rest = text.substr(head);
    const int64_t cut = checkUTF8Boundaries(rest).second;
    const size_t kept = cut == kClean ? rest.size() : static_cast<size_t>(cut);
    list.addUnlessEmpty({Equal, kept});
    addAsEdits(list, rest.size() - kept);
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
