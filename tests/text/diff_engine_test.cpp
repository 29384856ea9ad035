#include "text/diff_engine.h"

#include <gmock/gmock.h>

namespace {

using namespace diff;

/// Records written as their text after "-", "+" or "=".
using Records = std::vector<std::string>;

Records cleaned(void (*cleanUp)(Bytes, Bytes, Diffs&), const Records& records) {
    constexpr Bytes kSigns = "+-=";
    std::string text1;
    std::string text2;
    Diffs diffs;
    for (const std::string& record : records) {
        diffs.push_back({static_cast<Operation>(kSigns.find(record[0])), record.size() - 1});
        if (record[0] != '+') text1 += record.substr(1);
        if (record[0] != '-') text2 += record.substr(1);
    }
    cleanUp(text1, text2, diffs);

    Records result;
    ListBuilder<Bytes> passed(text1, text2);
    for (const Diff record : diffs) {
        result.push_back(kSigns[static_cast<size_t>(record.operation)] + std::string(passed.textOf(record)));
        passed.add(record);
    }
    return result;
}

TEST(DiffEngine, MergeJoinsFactorsAndSlidesEdits) {
    const std::pair<Records, Records> cases[] = {{{}, {}},
                                                 {{"-a", "+abc", "-dc"}, {"=a", "-d", "+b", "=c"}},
                                                 {{"=a", "+ba", "=c"}, {"+ab", "=ac"}},
                                                 {{"=p", "-qr", "=q", "-s"}, {"=pq", "-rqs"}}};
    for (const auto& [before, after] : cases) EXPECT_EQ(cleaned(diff_cleanupMerge<Bytes>, before), after);
}

TEST(DiffEngine, SemanticCleanUpFavoursTheReader) {
    const std::pair<Records, Records> cases[] = {
        {{"-a", "=b", "-c"}, {"-abc", "+b"}},
        {{"-123", "=uvw", "-4", "=x", "-5"}, {"-123uvw4x5", "+uvwx"}},
        {{"-a", "=  ", "-b"}, {"-a  b", "+  "}},
        {{"-a", "=word", "-b", "=  ", "-c"}, {"-a", "=word", "-b", "=  ", "-c"}},
        {{"=go.\n\nst", "+ep one\n\nst", "=op"}, {"=go.\n\n", "+step one\n\n", "=stop"}},
        {{"-abcxxx", "+xxxdef"}, {"-abc", "=xxx", "+def"}},
        {{"-xxxabc", "+defxxx"}, {"+def", "=xxx", "-abc"}},
        {{"-abcdx", "+xefgh"}, {"-abcdx", "+xefgh"}},
        // Overlaps of repeated text, where a shorter overlap is found before the longest.
        {{"-baaaa", "+aaaac"}, {"-b", "=aaaa", "+c"}},
        {{"-xababab", "+ababy"}, {"-xab", "=abab", "+y"}},
        {{"-abcab", "+abxyz"}, {"-abcab", "+abxyz"}}};
    for (const auto& [before, after] : cases) EXPECT_EQ(cleaned(diff_cleanupSemantic, before), after);
}

TEST(DiffEngine, PassedDeadlineGivesACoarseButCompleteList) {
    EXPECT_EQ(diff_main<Bytes>("<1a2>", "<3a4>", LineMode::Off, Deadline::max()).size(), 7U);
    EXPECT_EQ(diff_main<Bytes>("<1a2>", "<3a4>", LineMode::Off, Deadline::min()),
              (Diffs{{Equal, 1}, {Delete, 3}, {Insert, 3}, {Equal, 1}}));
}

}  // namespace
