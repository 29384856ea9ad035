#include <vector>

#include "core/ascii.h"
#include "text/diff_engine.h"

namespace diff {
namespace {

size_t largerSide(const EditRun& run) {
    return std::max(run.deletion.length, run.insertion.length);
}

/// Turns into edits every equality that is no longer than the edits on each side of it.
/// Returns whether there was one.
bool eliminateShortEqualities(Diffs& diffs) {
    struct Step {
        EditRun edits;
        size_t equality;
    };
    std::vector<Step> kept;
    bool hasEliminated = false;
    forEachRun(diffs, [&](auto edits, Diff equality) {
        EditRun run = sumOf(edits);
        // Each elimination lengthens the run, which may then outweigh the equality before.
        for (; !kept.empty(); kept.pop_back()) {
            const auto& [before, length] = kept.back();
            if (length == 0 || length > std::min(largerSide(before), largerSide(run))) break;
            run.deletion.length += before.deletion.length + length;
            run.insertion.length += before.insertion.length + length;
            hasEliminated = true;
        }
        kept.push_back({run, equality.length});
    });
    if (!hasEliminated) return false;

    diffs.clear();
    for (const auto& [run, length] : kept) diffs.insert(diffs.end(), {run.deletion, run.insertion, {Equal, length}});
    return true;
}

enum BoundaryScore { kInsideWord, kPunctuation, kWhiteSpace, kSentenceEnd, kLineBreak, kBlankLine, kEdge };

bool endsWithBlankLine(Bytes text) {
    return text.ends_with("\n\n") || text.ends_with("\n\r\n");
}

bool startsWithBlankLine(Bytes text) {
    if (text.starts_with('\r')) text.remove_prefix(1);
    return text.starts_with("\n\n") || text.starts_with("\n\r\n");
}

/// How natural a boundary between the two texts is.
BoundaryScore diff_cleanupSemanticScore(Bytes one, Bytes two) {
    if (one.empty() || two.empty()) return kEdge;
    if (endsWithBlankLine(one) || startsWithBlankLine(two)) return kBlankLine;

    const char last = one.back();
    const char first = two.front();
    if (last == '\n' || last == '\r' || first == '\n' || first == '\r') return kLineBreak;
    if (!ascii::isAlphanumeric(last) && !ascii::isSpace(last) && ascii::isSpace(first)) return kSentenceEnd;
    if (ascii::isSpace(last) || ascii::isSpace(first)) return kWhiteSpace;
    return ascii::isAlphanumeric(last) && ascii::isAlphanumeric(first) ? kInsideWord : kPunctuation;
}

/// Of the places in `window` to which the edit at `start` can slide, the last with the best boundaries.
size_t bestEditStart(Bytes window, size_t start, size_t length) {
    const auto scoreAt = [&](size_t place) {
        const Bytes edit = window.substr(place, length);
        return diff_cleanupSemanticScore(window.substr(0, place), edit) +
               diff_cleanupSemanticScore(edit, window.substr(place + length));
    };
    start -= diff_commonSuffix(window.substr(0, start), window.substr(start, length));
    size_t best = start;
    while (length > 0 && start + length < window.size() && window[start] == window[start + length]) {
        if (scoreAt(++start) >= scoreAt(best)) best = start;
    }
    return best;
}

/// Slides each edit between two equalities to the boundaries of words or lines.
void diff_cleanupSemanticLossless(Bytes text1, Bytes text2, Diffs& diffs) {
    ListBuilder list(text1, text2);
    for (size_t next = 0; next < diffs.size();) {
        const Diff edit = diffs[next++];
        while (list.endsWithEquality() && next < diffs.size() && diffs[next].operation == Equal) {
            const size_t before = list.removeEquality();
            const size_t around = before + diffs[next].length;
            const size_t start =
                bestEditStart(list.textOf({edit.operation, around + edit.length}), before, edit.length);
            list.addUnlessEmpty({Equal, start});
            diffs[next].length = around - start;
            if (diffs[next].length > 0) break;
            ++next;
        }
        list.add(edit);
    }
    diffs = list.finish();
}

/// Only spaces and line feeds, each of which may have a carriage return after it.
bool isBlank(Bytes text) {
    char previous = '\0';
    for (const char byte : text) {
        if (byte != ' ' && byte != '\n' && (byte != '\r' || previous != '\n')) return false;
        previous = byte;
    }
    return true;
}

/// Adds blank equalities to the edits before them, up to the first equality that is not blank; one
/// that opens the list does not count. Returns whether there were any.
bool absorbBlanks(Bytes text1, Diffs& diffs) {
    bool hasAbsorbed = false;
    size_t position = 0;
    bool followsExamined = false;
    for (size_t i = 0; i < diffs.size(); ++i) {
        const auto [operation, length] = diffs[i];
        const bool isExamined = operation == Equal && i > 0 && !followsExamined;
        if (isExamined && !isBlank(text1.substr(position, length))) break;
        if (isExamined && diffs[i - 1].operation != Equal) {
            diffs[i - 1].length += length;
            diffs[i].operation = diffs[i - 1].operation == Insert ? Delete : Insert;
            hasAbsorbed = true;
        }
        followsExamined = isExamined;
        if (operation != Insert) position += length;
    }
    return hasAbsorbed;
}

/// The length of the longest end of `text1` that `text2` begins with. One pass over each: for each
/// beginning of `text2`, the longest shorter beginning that it also ends with tells where a match that
/// fails goes on, so no byte of `text1` is read twice.
size_t diff_commonOverlap(Bytes text1, Bytes text2) {
    const size_t limit = std::min(text1.size(), text2.size());
    text1 = text1.substr(text1.size() - limit);
    text2 = text2.substr(0, limit);
    if (text1 == text2) return limit;

    // fallback[n]: of the first n + 1 bytes of `text2`, the longest beginning that is also an end of them.
    std::vector<size_t> fallback(limit);
    for (size_t n = 1, matched = 0; n < limit; ++n) {
        while (matched > 0 && text2[n] != text2[matched]) matched = fallback[matched - 1];
        if (text2[n] == text2[matched]) ++matched;
        fallback[n] = matched;
    }
    size_t matched = 0;
    for (const char byte : text1) {
        while (matched > 0 && (matched == limit || byte != text2[matched])) matched = fallback[matched - 1];
        if (matched < limit && byte == text2[matched]) ++matched;
    }
    return matched;
}

/// Adds both edits, with an equality between them where they overlap by half of either.
void addReplacement(ListBuilder<Bytes>& list, Diff deletion, Diff insertion) {
    const size_t forward = diff_commonOverlap(list.textOf(deletion), list.textOf(insertion));
    const size_t backward = diff_commonOverlap(list.textOf(insertion), list.textOf(deletion));
    const size_t overlap = std::max(forward, backward);
    if (2 * overlap < std::min(deletion.length, insertion.length)) {
        list.add(deletion);
        list.add(insertion);
        return;
    }
    const auto [first, second] = forward >= backward ? std::pair(deletion, insertion) : std::pair(insertion, deletion);
    list.add({first.operation, first.length - overlap});
    list.add({Equal, overlap});
    list.add({second.operation, second.length - overlap});
}

void extractOverlaps(Bytes text1, Bytes text2, Diffs& diffs) {
    ListBuilder list(text1, text2);
    for (size_t next = 0; next < diffs.size();) {
        const Diff diff = diffs[next++];
        if (diff.operation == Delete && next < diffs.size() && diffs[next].operation == Insert) {
            addReplacement(list, diff, diffs[next++]);
        } else {
            list.add(diff);
        }
    }
    diffs = list.finish();
}

}  // namespace

void diff_cleanupSemantic(Bytes text1, Bytes text2, Diffs& diffs) {
    if (eliminateShortEqualities(diffs)) diff_cleanupMerge(text1, text2, diffs);

    const size_t count = diffs.size();
    diff_cleanupSemanticLossless(text1, text2, diffs);
    if (diffs.size() != count) diff_cleanupMerge(text1, text2, diffs);

    if (absorbBlanks(text1, diffs)) diff_cleanupMerge(text1, text2, diffs);
    extractOverlaps(text1, text2, diffs);
}

}  // namespace diff
