#pragma once

#include <string>
#include <vector>

#include <qz/core/libqz_tools_file.h>
#include <qz/text/ics_diff_match_patch.h>

namespace test {

inline bool isValidUtf8(const std::string& text) {
    return qzWideStringToString(qzStringToWideString(text)) == text;
}

/// Which promise `diffs` breaks as the differences between the two texts; empty when it keeps them all.
inline std::string brokenPromise(const std::string& text1, const std::string& text2, const std::vector<STDiff>& diffs) {
    using enum QZ::DiffMatchPatch::DiffOperation;
    const bool areValid = isValidUtf8(text1) && isValidUtf8(text2);
    std::string first;
    std::string second;
    for (const STDiff& diff : diffs) {
        if (diff.text.empty()) return "an empty record";
        if (areValid && !isValidUtf8(diff.text)) return "a split character";
        if (diff.operation != Insert) first += diff.text;
        if (diff.operation != Delete) second += diff.text;
    }
    return first == text1 && second == text2 ? "" : "other texts";
}

}  // namespace test
