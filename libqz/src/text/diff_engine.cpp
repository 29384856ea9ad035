#include "text/diff_engine.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/text_search.h"

namespace diff {
namespace {

/// Up to this length, comparing bytes is fast enough.
constexpr size_t kMaxLengthWithoutLineMode = 100;

/// A stretch that both texts hold, perhaps an empty one, at which the comparison splits in two.
struct Match {
    size_t start1 = 0;
    size_t start2 = 0;
    size_t length = 0;
};

/// Lengths of matches and the places they start at, in 32 bits, which keeps the tables below at four
/// bytes for each character. Longer texts are compared without a half match.
using Length = uint32_t;

/// A text read from its end.
template <class Text>
struct Reversed {
    Text text;
    size_t size() const { return text.size(); }
    auto operator[](size_t index) const { return text[text.size() - 1 - index]; }
};

/// For each place k of `text`, the length of the common prefix of `text` and `text` from k.
template <class Sequence>
std::vector<Length> selfMatchLengths(const Sequence& text) {
    std::vector<Length> lengths(text.size());
    if (!lengths.empty()) lengths[0] = static_cast<Length>(text.size());
    // [start, end) is the match found so far that reaches furthest, so its characters are known.
    for (size_t k = 1, start = 0, end = 0; k < text.size(); ++k) {
        size_t length = k < end ? std::min<size_t>(lengths[k - start], end - k) : 0;
        while (k + length < text.size() && text[length] == text[k + length]) ++length;
        lengths[k] = static_cast<Length>(length);
        if (k + length > end) std::tie(start, end) = std::pair(k, k + length);
    }
    return lengths;
}

/// Calls `visit(k, length)` for each place k of `text`, with the length of the common prefix of
/// `pattern` and `text` from k. Linear in both lengths: no character of `text` is compared twice
/// with success.
template <class Sequence, class Visit>
void forEachMatchLength(const Sequence& pattern, const Sequence& text, Visit visit) {
    const std::vector<Length> self = selfMatchLengths(pattern);
    for (size_t k = 0, start = 0, end = 0; k < text.size(); ++k) {
        size_t length = k < end ? std::min<size_t>(self[k - start], end - k) : 0;
        while (k + length < text.size() && length < pattern.size() && pattern[length] == text[k + length]) ++length;
        visit(k, length);
        if (k + length > end) std::tie(start, end) = std::pair(k, k + length);
    }
}

/// The longest match that holds the quarter of `longer` from `seedStart` on. Each place of the seed
/// in `shorter` is tried, with the lengths of all of them found in one pass each way: a text of one
/// repeated row holds the seed at every row.
template <class Text>
Match diff_halfMatchI(Text longer, Text shorter, size_t seedStart) {
    const size_t seedLength = longer.size() / 4;
    // Most texts hold no such match, and one search tells so at less cost than the passes below.
    const Text seed = longer.substr(seedStart, seedLength);
    if (BasicTextSearch<typename Text::value_type>(seed).find(shorter) == Text::npos) return {};
    // before[n - j]: how far `longer` before the seed and `shorter` before j end alike.
    std::vector<Length> before(shorter.size() + 1);
    forEachMatchLength(Reversed<Text>{longer.substr(0, seedStart)}, Reversed<Text>{shorter},
                       [&](size_t k, size_t length) { before[k] = static_cast<Length>(length); });
    Match best;
    forEachMatchLength(longer.substr(seedStart), shorter, [&](size_t found, size_t after) {
        if (after < seedLength) return;
        const size_t common = before[shorter.size() - found] + after;
        if (common > best.length) best = {seedStart - (common - after), found - (common - after), common};
    });
    return best;
}

/// A match of at least half the longer text. Such a one holds that text's second or third quarter.
template <class Text>
std::optional<Match> diff_halfMatch(Text text1, Text text2) {
    const bool firstIsLonger = text1.size() > text2.size();
    const Text longer = firstIsLonger ? text1 : text2;
    const Text shorter = firstIsLonger ? text2 : text1;
    if (longer.size() < 4 || 2 * shorter.size() < longer.size()) return std::nullopt;
    if (longer.size() >= std::numeric_limits<Length>::max()) return std::nullopt;

    const Match second = diff_halfMatchI(longer, shorter, (longer.size() + 3) / 4);
    const Match third = diff_halfMatchI(longer, shorter, (longer.size() + 1) / 2);
    Match best = second.length > third.length ? second : third;
    if (2 * best.length < longer.size()) return std::nullopt;
    if (!firstIsLonger) std::swap(best.start1, best.start2);
    return best;
}

/// One of the two searches of Myers' algorithm, from the texts' starts or from their ends. A point (x, y)
/// has passed x characters of the first text and y of the second, and lies on the diagonal x - y.
template <class Iterator>
class Search {
public:
    using Index = std::ptrdiff_t;

    Search(Iterator text1, Index size1, Iterator text2, Index size2)
        : text1_(text1),
          text2_(text2),
          size1_(size1),
          size2_(size2),
          maxEdits_((size1 + size2 + 1) / 2),
          furthest_(2 * maxEdits_ + 2, kUnreached) {
        furthestOn(1) = 0;
    }

    Index maxEdits() const { return maxEdits_; }

    /// Extends every path to `edits` edits. Returns the first diagonal on which it meets `opposite`.
    template <class Opposite>
    std::optional<Index> advance(Index edits, const Opposite& opposite) {
        // The two searches take turns, and the lengths decide in whose turn they can meet.
        const bool canMeet = ((size1_ - size2_) % 2 != 0) == kIsForward;
        for (Index diagonal = -edits + skippedLow_; diagonal <= edits - skippedHigh_; diagonal += 2) {
            const Index x = extend(diagonal, edits);
            if (x > size1_) {
                skippedHigh_ += 2;
            } else if (x - diagonal > size2_) {
                skippedLow_ += 2;
            } else if (canMeet && opposite.hasReached(oppositeOf(diagonal), size1_ - x)) {
                return diagonal;
            }
        }
        return std::nullopt;
    }

    bool hasReached(Index diagonal, Index x) const {
        return diagonal >= -maxEdits_ && diagonal < maxEdits_ && furthest_[maxEdits_ + diagonal] >= x;
    }

    /// The same diagonal as the other search numbers it.
    Index oppositeOf(Index diagonal) const { return size1_ - size2_ - diagonal; }

    /// How many characters of both texts together the furthest path has passed.
    Index reach() const {
        Index best = 0;
        for (Index diagonal = -maxEdits_; diagonal <= maxEdits_; ++diagonal) {
            const Index x = furthest_[maxEdits_ + diagonal];
            if (x >= 0 && x <= size1_ && x - diagonal >= 0 && x - diagonal <= size2_) {
                best = std::max(best, 2 * x - diagonal);
            }
        }
        return best;
    }

    Match pointOn(Index diagonal) const {
        const Index x = furthest_[maxEdits_ + diagonal];
        return {static_cast<size_t>(x), static_cast<size_t>(x - diagonal), 0};
    }

private:
    static constexpr bool kIsForward = std::is_pointer_v<Iterator>;
    static constexpr Index kUnreached = -1;

    Index& furthestOn(Index diagonal) { return furthest_[maxEdits_ + diagonal]; }

    /// Steps over from the better neighbouring diagonal, then follows this one while the texts agree.
    Index extend(Index diagonal, Index edits) {
        const bool inserts =
            diagonal == -edits || (diagonal != edits && furthestOn(diagonal - 1) < furthestOn(diagonal + 1));
        Index x = inserts ? furthestOn(diagonal + 1) : furthestOn(diagonal - 1) + 1;
        while (x < size1_ && x - diagonal < size2_ && text1_[x] == text2_[x - diagonal]) ++x;
        return furthestOn(diagonal) = x;
    }

    Iterator text1_;
    Iterator text2_;
    Index size1_;
    Index size2_;
    Index maxEdits_;
    std::vector<Index> furthest_;
    // Diagonals at either side whose paths have left the texts.
    Index skippedLow_ = 0;
    Index skippedHigh_ = 0;
};

/// After this many rounds of each search, a bisection looks at how far the searches have come.
constexpr std::ptrdiff_t kRoundsBeforeReview = 8192;
/// The characters that the two searches must have passed together, for each round, to go on. Texts that
/// have so little in common are unrelated: the rest of the search would take the square of their length,
/// and finding the odd character that they share would not make the result easier to read.
constexpr std::ptrdiff_t kLeastReachPerRound = 8;

/// The longest stretch that both texts hold among those that hold one of the `kPieceLength`-character
/// pieces of `text2` that start at a multiple of that length: so any stretch of twice that length or more
/// is seen. Linear in both lengths: the pieces are indexed, and `text1` is passed once.
template <class Text>
Match longCommonBlock(Text text1, Text text2) {
    constexpr size_t kPieceLength = 16;
    constexpr uint64_t kBase = 0x9E37'79B9'7F4A'7C15;
    if (text1.size() < kPieceLength || text2.size() < kPieceLength) return {};
    const auto code = [](auto character) {
        return static_cast<uint64_t>(static_cast<std::make_unsigned_t<decltype(character)>>(character));
    };
    const auto hashOf = [&](Text piece) {
        uint64_t hash = 0;
        for (const auto character : piece) hash = hash * kBase + code(character);
        return hash;
    };
    uint64_t highest = 1;
    for (size_t i = 1; i < kPieceLength; ++i) highest *= kBase;

    std::unordered_map<uint64_t, size_t> pieces;
    pieces.reserve(text2.size() / kPieceLength + 1);
    for (size_t j = 0; j + kPieceLength <= text2.size(); j += kPieceLength) {
        pieces.try_emplace(hashOf(text2.substr(j, kPieceLength)), j);
    }
    Match best;
    uint64_t hash = hashOf(text1.substr(0, kPieceLength));
    for (size_t i = 0; i + kPieceLength <= text1.size();) {
        const auto found = pieces.find(hash);
        if (found != pieces.end() && text1.substr(i, kPieceLength) == text2.substr(found->second, kPieceLength)) {
            const size_t j = found->second;
            // The stretch began at most one piece earlier, or it would have been seen there.
            size_t before = 0;
            while (before < kPieceLength && before < std::min(i, j) && text1[i - before - 1] == text2[j - before - 1]) {
                ++before;
            }
            size_t after = kPieceLength;
            while (i + after < text1.size() && j + after < text2.size() && text1[i + after] == text2[j + after])
                ++after;
            if (before + after > best.length) best = {i - before, j - before, before + after};
            // The rest of this stretch holds nothing longer.
            i += after - kPieceLength + 1;
            if (i + kPieceLength <= text1.size()) hash = hashOf(text1.substr(i, kPieceLength));
            continue;
        }
        if (i + kPieceLength < text1.size())
            hash = (hash - code(text1[i]) * highest) * kBase + code(text1[i + kPieceLength]);
        ++i;
    }
    return best;
}

/// A stretch that both texts hold, longer than what either holds before it or after it: texts whose
/// searches for a shortest way get nowhere still keep it.
template <class Text>
std::optional<Match> sharedBlock(Text text1, Text text2) {
    const Match block = longCommonBlock(text1, text2);
    const size_t before = std::max(block.start1, block.start2);
    const size_t after = std::max(text1.size() - block.start1, text2.size() - block.start2) - block.length;
    if (block.length == 0 || block.length <= before || block.length <= after) return std::nullopt;
    return block;
}

/// The middle of a shortest way from one text to the other, or a long stretch that they share. Nothing
/// when they share no character, they are unrelated, or time runs out.
template <class Text>
std::optional<Match> diff_bisect(Text text1, Text text2, Deadline deadline) {
    Search forward(text1.data(), std::ssize(text1), text2.data(), std::ssize(text2));
    Search backward(text1.rbegin(), std::ssize(text1), text2.rbegin(), std::ssize(text2));
    for (std::ptrdiff_t edits = 0; edits < forward.maxEdits() && Deadline::clock::now() <= deadline; ++edits) {
        if (const auto diagonal = forward.advance(edits, backward)) return forward.pointOn(*diagonal);
        if (const auto diagonal = backward.advance(edits, forward)) {
            return forward.pointOn(backward.oppositeOf(*diagonal));
        }
        if (edits + 1 == kRoundsBeforeReview &&
            forward.reach() + backward.reach() < kLeastReachPerRound * kRoundsBeforeReview) {
            // The searches from the ends got nowhere; what the texts share in the middle decides.
            return sharedBlock(text1, text2);
        }
    }
    return std::nullopt;
}

template <class Text>
Diffs diffAround(Match match, Text text1, Text text2, LineMode lineMode, Deadline deadline) {
    Diffs diffs = diff_main(text1.substr(0, match.start1), text2.substr(0, match.start2), lineMode, deadline);
    if (match.length > 0) diffs.push_back({Equal, match.length});
    const Diffs rest = diff_main(text1.substr(match.start1 + match.length), text2.substr(match.start2 + match.length),
                                 lineMode, deadline);
    diffs.insert(diffs.end(), rest.begin(), rest.end());
    return diffs;
}

/// For texts that share neither a prefix nor a suffix. The list may hold empty records.
template <class Text>
Diffs diff_compute(Text text1, Text text2, LineMode lineMode, Deadline deadline) {
    const bool firstIsLonger = text1.size() > text2.size();
    const Text longer = firstIsLonger ? text1 : text2;
    const Text shorter = firstIsLonger ? text2 : text1;
    // A plain search of a text of many alike rows would compare afresh at every row.
    if (const size_t found = BasicTextSearch<typename Text::value_type>(shorter).find(longer); found != Text::npos) {
        const Operation edit = firstIsLonger ? Delete : Insert;
        return {{edit, found}, {Equal, shorter.size()}, {edit, longer.size() - found - shorter.size()}};
    }

    // Past the deadline, each step answers at once, not only the bisection.
    if (shorter.size() > 1 && Deadline::clock::now() <= deadline) {
        if (const auto half = diff_halfMatch(text1, text2)) return diffAround(*half, text1, text2, lineMode, deadline);
        if constexpr (std::is_same_v<Text, Bytes>) {
            if (lineMode == LineMode::Allowed && shorter.size() > kMaxLengthWithoutLineMode) {
                return diff_lineModeVal(text1, text2, deadline);
            }
        }
        if (const auto middle = diff_bisect(text1, text2, deadline)) {
            return diffAround(*middle, text1, text2, LineMode::Off, deadline);
        }
    }
    return {{Delete, text1.size()}, {Insert, text2.size()}};
}

/// Slides each edit between two equalities over one of them, if it repeats that one's text.
/// Returns whether any moved.
template <class Text>
bool slideOverEqualities(Text text1, Text text2, Diffs& diffs) {
    ListBuilder list(text1, text2);
    bool hasMoved = false;
    for (size_t i = 0; i < diffs.size(); ++i) {
        const Diff edit = diffs[i];
        if (!list.endsWithEquality() || i + 1 == diffs.size() || diffs[i + 1].operation != Equal) {
            list.add(edit);
            continue;
        }
        const size_t before = list.removeEquality();
        const size_t after = diffs[i + 1].length;
        const Text window = list.textOf({edit.operation, before + edit.length + after});
        const Text edited = window.substr(before, edit.length);

        size_t start = before;
        if (edited.ends_with(window.substr(0, before))) {
            start = 0;
        } else if (edited.starts_with(window.substr(before + edit.length))) {
            start = before + after;
        }
        list.addUnlessEmpty({Equal, start});
        list.add(edit);
        if (start == before) continue;

        list.addUnlessEmpty({Equal, before + after - start});
        hasMoved = true;
        ++i;
    }
    diffs = list.finish();
    return hasMoved;
}

}  // namespace

template <class Text>
Diffs diff_main(Text text1, Text text2, LineMode lineMode, Deadline deadline) {
    const CommonEnds ends = longestCommonEnds(text1, text2);
    Diffs diffs = diff_compute(ends.middleOf(text1), ends.middleOf(text2), lineMode, deadline);
    if (ends.prefix > 0) diffs.insert(diffs.begin(), {Equal, ends.prefix});
    if (ends.suffix > 0) diffs.push_back({Equal, ends.suffix});
    diff_cleanupMerge(text1, text2, diffs);
    return diffs;
}

template <class Text>
void diff_cleanupMerge(Text text1, Text text2, Diffs& diffs) {
    do {
        diffs = joinRuns(text1, text2, std::move(diffs), longestCommonEnds<Text>);
    } while (slideOverEqualities(text1, text2, diffs));
}

template Diffs diff_main(Bytes, Bytes, LineMode, Deadline);
template Diffs diff_main(Ids, Ids, LineMode, Deadline);
template void diff_cleanupMerge(Bytes, Bytes, Diffs&);

}  // namespace diff
