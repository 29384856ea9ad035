#pragma once

#include <algorithm>
#include <cstddef>
#include <ranges>
#include <string_view>
#include <utility>
#include <vector>

#include <qz/text/ics_diff_match_patch.h>

/// The diff engine. A `Text` is a view of bytes, or of ids that stand for lines or words.
namespace diff {

using Operation = QZ::DiffMatchPatch::DiffOperation;
using enum QZ::DiffMatchPatch::DiffOperation;

/// A record holds no text: its place in the two texts follows from the lengths of the records before it.
struct Diff {
    Operation operation;
    size_t length;

    bool operator==(const Diff&) const = default;
};

using Diffs = std::vector<Diff>;

/// Builds a list from front to back, keeping track of how far it has come in both texts.
template <class Text>
class ListBuilder {
public:
    ListBuilder(Text text1, Text text2) : text1_(text1), text2_(text2) {}

    /// The text that `next` would stand for if it were added now.
    Text textOf(Diff next) const {
        return next.operation == Insert ? text2_.substr(end2_, next.length) : text1_.substr(end1_, next.length);
    }

    bool endsWithEquality() const { return !diffs_.empty() && diffs_.back().operation == Equal; }

    void add(Diff diff) {
        diffs_.push_back(diff);
        if (diff.operation != Insert) end1_ += diff.length;
        if (diff.operation != Delete) end2_ += diff.length;
    }

    void addUnlessEmpty(Diff diff) {
        if (diff.length > 0) add(diff);
    }

    /// Lengthens the equality that the list ends with, or else adds one.
    void extendEquality(size_t length) {
        if (length > 0) add({Equal, length + (endsWithEquality() ? removeEquality() : 0)});
    }

    /// Takes back the equality that the list ends with, and returns its length.
    size_t removeEquality() {
        const size_t length = diffs_.back().length;
        diffs_.pop_back();
        end1_ -= length;
        end2_ -= length;
        return length;
    }

    Diffs finish() { return std::move(diffs_); }

private:
    Text text1_;
    Text text2_;
    size_t end1_ = 0;
    size_t end2_ = 0;
    Diffs diffs_;
};

template <class Text>
size_t diff_commonPrefix(Text first, Text second) {
    return std::ranges::mismatch(first, second).in1 - first.begin();
}

template <class Text>
size_t diff_commonSuffix(Text first, Text second) {
    return std::mismatch(first.rbegin(), first.rend(), second.rbegin(), second.rend()).first - first.rbegin();
}

/// The lengths of a common prefix and of a common suffix that do not overlap.
struct CommonEnds {
    size_t prefix = 0;
    size_t suffix = 0;

    template <class Text>
    Text middleOf(Text text) const {
        return text.substr(prefix, text.size() - prefix - suffix);
    }
};

template <class Text>
CommonEnds longestCommonEnds(Text first, Text second) {
    const size_t prefix = diff_commonPrefix(first, second);
    return {prefix, diff_commonSuffix(first.substr(prefix), second.substr(prefix))};
}

/// The edits between two equalities, taken together.
struct EditRun {
    Diff deletion = {Delete, 0};
    Diff insertion = {Insert, 0};

    void add(Diff edit) { (edit.operation == Delete ? deletion : insertion).length += edit.length; }
};

/// Calls `visit(edits, equality)` for each equality with the edits before it, as a range of records,
/// and last for the edits at the end with an empty equality.
template <class Visit>
void forEachRun(const Diffs& diffs, Visit visit) {
    for (auto start = diffs.begin();;) {
        const auto end = std::ranges::find(start, diffs.end(), Equal, &Diff::operation);
        visit(std::ranges::subrange(start, end), end == diffs.end() ? Diff{Equal, 0} : *end);
        if (end == diffs.end()) return;
        start = end + 1;
    }
}

inline EditRun sumOf(const auto& edits) {
    EditRun run;
    for (const Diff edit : edits) run.add(edit);
    return run;
}

/// Drops empty records, joins neighbouring equalities, and makes one deletion and one insertion of each run
/// of edits. What `commonEnds` finds in those two goes to the equalities around them.
template <class Text>
Diffs joinRuns(Text text1, Text text2, Diffs diffs, CommonEnds (*commonEnds)(Text, Text)) {
    std::erase_if(diffs, [](Diff diff) { return diff.length == 0; });
    ListBuilder list(text1, text2);
    forEachRun(diffs, [&](auto edits, Diff equality) {
        const EditRun run = sumOf(edits);
        const auto [prefix, suffix] = commonEnds(list.textOf(run.deletion), list.textOf(run.insertion));
        list.extendEquality(prefix);
        list.addUnlessEmpty({Delete, run.deletion.length - prefix - suffix});
        list.addUnlessEmpty({Insert, run.insertion.length - prefix - suffix});
        list.extendEquality(suffix + equality.length);
    });
    return list.finish();
}

}  // namespace diff
