#pragma once

#include <chrono>
#include <string_view>

#include "text/diff_list.h"

namespace diff {

using Bytes = std::string_view;
using Ids = std::u32string_view;

/// What has not been compared by then is reported as one deletion and one insertion.
using Deadline = std::chrono::steady_clock::time_point;

/// Whether long texts of bytes are first compared line by line, which is faster and less exact.
enum class LineMode { Off, Allowed };

/// The differences between two texts of `Bytes` or `Ids`.
template <class Text>
Diffs diff_main(Text text1, Text text2, LineMode lineMode, Deadline deadline);

/// Compares the lines, then each block of replaced lines in detail.
Diffs diff_lineModeVal(Bytes text1, Bytes text2, Deadline deadline);

// The clean-up steps rewrite a list of the differences between `text1` and `text2`.

/// Joins what belongs together, and slides single edits sideways where that removes an equality.
template <class Text>
void diff_cleanupMerge(Text text1, Text text2, Diffs& diffs);

/// Makes the list easier for people to read, at the price of longer edits.
void diff_cleanupSemantic(Bytes text1, Bytes text2, Diffs& diffs);

}  // namespace diff
