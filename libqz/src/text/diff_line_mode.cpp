#include <algorithm>
#include <string>
#include <unordered_map>

#include "text/diff_engine.h"

namespace diff {
namespace {

/// With more distinct lines than this, replaced lines are compared by words instead of bytes.
constexpr size_t kMaxLinesForByteDetail = 9998;

/// Numbers the distinct lines or words of texts, which must outlive it.
class PieceTable {
public:
    size_t size() const { return lengths_.size(); }

    /// Makes room for this many distinct pieces, so that the table is not rebuilt as it grows.
    void reserve(size_t count) {
        ids_.reserve(count);
        lengths_.reserve(count);
    }

    /// A line includes its line feed.
    std::u32string linesToIds(Bytes text) {
        std::u32string ids;
        while (!text.empty()) ids += take(text, std::min(text.find('\n'), text.size() - 1) + 1);
        return ids;
    }

    /// Each space and line feed is a piece of its own, and so is the word before it, even an empty one.
    std::u32string wordsToIds(Bytes text) {
        std::u32string ids;
        while (!text.empty()) {
            ids += take(text, std::min(text.find_first_of(" \n"), text.size()));
            if (!text.empty()) ids += take(text, 1);
        }
        return ids;
    }

    /// Compares two sequences of this table's ids, and measures the records in bytes.
    Diffs compare(Ids ids1, Ids ids2, Deadline deadline) const {
        Diffs diffs;
        ListBuilder passed(ids1, ids2);
        for (const Diff diff : diff_main(ids1, ids2, LineMode::Off, deadline)) {
            diffs.push_back({diff.operation, lengthOf(passed.textOf(diff))});
            passed.add(diff);
        }
        return diffs;
    }

private:
    /// Cuts a piece off the front of `text`, and returns its id.
    char32_t take(Bytes& text, size_t length) {
        const auto [entry, isNew] = ids_.try_emplace(text.substr(0, length), static_cast<char32_t>(size()));
        if (isNew) lengths_.push_back(length);
        text.remove_prefix(length);
        return entry->second;
    }

    size_t lengthOf(Ids ids) const {
        size_t length = 0;
        for (const char32_t id : ids) length += lengths_[id];
        return length;
    }

    std::unordered_map<Bytes, char32_t> ids_;
    std::vector<size_t> lengths_;
};

Diffs diffBytes(Bytes text1, Bytes text2, Deadline deadline) {
    return diff_main(text1, text2, LineMode::Off, deadline);
}

Diffs diffWords(Bytes text1, Bytes text2, Deadline deadline) {
    PieceTable words;
    Diffs diffs = words.compare(words.wordsToIds(text1), words.wordsToIds(text2), deadline);
    diff_cleanupSemantic(text1, text2, diffs);
    return diffs;
}

/// Compares again, with `diffInDetail`, each run that both deletes and inserts.
Diffs refineReplacements(Bytes text1, Bytes text2, const Diffs& diffs, Diffs (*diffInDetail)(Bytes, Bytes, Deadline),
                         Deadline deadline) {
    ListBuilder list(text1, text2);
    forEachRun(diffs, [&](auto edits, Diff equality) {
        const EditRun run = sumOf(edits);
        const Bytes deleted = list.textOf(run.deletion);
        const Bytes inserted = list.textOf(run.insertion);
        const Diffs refined = deleted.empty() || inserted.empty() ? Diffs(edits.begin(), edits.end())
                                                                  : diffInDetail(deleted, inserted, deadline);
        for (const Diff diff : refined) list.add(diff);
        list.addUnlessEmpty(equality);
    });
    return list.finish();
}

}  // namespace

Diffs diff_lineModeVal(Bytes text1, Bytes text2, Deadline deadline) {
    PieceTable lines;
    lines.reserve(std::ranges::count(text1, '\n') + std::ranges::count(text2, '\n') + 2);
    Diffs diffs = lines.compare(lines.linesToIds(text1), lines.linesToIds(text2), deadline);
    diff_cleanupSemantic(text1, text2, diffs);
    if (lines.size() <= kMaxLinesForByteDetail) return refineReplacements(text1, text2, diffs, diffBytes, deadline);

    diffs = refineReplacements(text1, text2, diffs, diffWords, deadline);
    diff_cleanupSemantic(text1, text2, diffs);
    return diffs;
}

}  // namespace diff
