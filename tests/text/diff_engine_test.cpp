#include "text/diff_engine.h"

#include <random>

#include <gmock/gmock.h>

#include "core/text_search.h"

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

TEST(TextSearch, FindsWhatAPlainSearchFinds) {
    // Small alphabets make many near matches, and long texts take the skipping road.
    std::mt19937 random(3);
    for (int round = 0; round < 300; ++round) {
        const size_t letters = 1 + random() % 4;
        const auto text = [&](size_t length) {
            std::string made;
            while (made.size() < length) made += static_cast<char>('a' + random() % letters);
            return made;
        };
        const std::string haystack = text(random() % 2 == 0 ? random() % 100 : 4'096 + random() % 20'000);
        const size_t cut = haystack.empty() ? 0 : random() % haystack.size();
        const size_t length = random() % (round % 5 == 0 ? 30'000 : 40);
        const std::string needle = random() % 2 == 0 ? haystack.substr(cut, length) : text(length);
        const size_t from = random() % 3 == 0 ? random() % (haystack.size() + 2) : 0;
        EXPECT_EQ(TextSearch(needle).find(haystack, from), std::string_view(haystack).find(needle, from))
            << needle << " in " << haystack.size() << " from " << from;
        const std::u32string ids(haystack.begin(), haystack.end());
        const std::u32string pattern(needle.begin(), needle.end());
        EXPECT_EQ(BasicTextSearch<char32_t>(pattern).find(ids, from), std::u32string_view(ids).find(pattern, from));
    }
}

}  // namespace
