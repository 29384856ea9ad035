#pragma once

#include <cstdint>
#include <utility>

#include "text/diff_engine.h"

namespace diff {

/// As `ICSDiffMatchPatch::checkUTF8Boundaries`.
std::pair<int64_t, int64_t> checkUTF8Boundaries(Bytes text);

/// Widens the edits until no boundary cuts a character, and combining marks stay with their letters.
void cleanupMergeForUTF8(Bytes text1, Bytes text2, Diffs& diffs);

}  // namespace diff
