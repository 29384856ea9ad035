/*
 * Compares two byte strings and returns the edits with their texts. The engine works on records of
 * an operation and a length, which are cleaned up, fitted to UTF-8 boundaries and only then turned
 * into strings.
 */
#include <clocale>

#include <qz/text/ics_diff_match_patch.h>

#include "text/diff_engine.h"
#include "text/diff_utf8.h"

namespace {

using diff::Bytes;

constexpr std::chrono::hours kTimeout(1);

std::vector<STDiff> withTexts(Bytes text1, Bytes text2, const diff::Diffs& diffs) {
    std::vector<STDiff> records;
    records.reserve(diffs.size());
    diff::ListBuilder passed(text1, text2);
    for (const diff::Diff record : diffs) {
        // A record has no position, so its text depends on what the earlier records have passed;
        // textOf must run before add moves on.
        records.push_back({std::string(passed.textOf(record)), record.operation});
        passed.add(record);
    }
    return records;
}

class CSDiffMatchPatch final : public ICSDiffMatchPatch {
public:
    std::pair<int64_t, int64_t> checkUTF8Boundaries(const std::string& text) override {
        return diff::checkUTF8Boundaries(text);
    }

    std::vector<STDiff> obtainDiffs(const std::string& text1, const std::string& text2) override {
        // The deadline is fixed once, so all recursive steps of the comparison share the same
        // hour.
        const diff::Deadline deadline = diff::Deadline::clock::now() + kTimeout;
        diff::Diffs diffs = diff::diff_main<Bytes>(text1, text2, diff::LineMode::Allowed, deadline);
        diff::diff_cleanupSemantic(text1, text2, diffs);
        diff::cleanupMergeForUTF8(text1, text2, diffs);
        return withTexts(text1, text2, diffs);
    }
};

}  // namespace

ICSDiffMatchPatch* CSDiffMatchPatchFactory::create() {
    // The diff does not depend on the locale, but hosts may have come to rely on this.
    std::setlocale(LC_ALL, "en_US.UTF-8");
    return new CSDiffMatchPatch;
}
