#include <qz/text/ics_diff_match_patch.h>

#include "support/bench.h"
#include "support/checksum_lists.h"
#include "support/files.h"
#include "support/process.h"
#include "support/services.h"
#include "text/sample_text.h"

namespace {

std::string withEveryHundredthLineChanged(const std::string& text) {
    std::istringstream lines(text);
    std::string changed;
    size_t number = 0;
    for (std::string line; std::getline(lines, line); changed += line + '\n') {
        if (++number % 100 == 0) std::ranges::reverse(line);
    }
    return changed;
}

const std::string kBefore = bench::sampleText(bench::kMiB);
const std::string kAfter = withEveryHundredthLineChanged(kBefore);

/// Times GNU diff on files of the two texts, the baseline of the benchmarks below.
void runGnuDiff(benchmark::State& state, const std::string& before, const std::string& after) {
    const test::TempDirectory folder;
    test::writeFile(folder / "before", before);
    test::writeFile(folder / "after", after);
    for (auto _ : state) {
        if (test::run({"diff", folder / "before", folder / "after"}).exitCode != 1) state.SkipWithError("diff failed");
    }
}

/// Times the service on the two texts, and sets its goal against `baseline`.
void runDiff(benchmark::State& state, const std::string& before, const std::string& after, const std::string& baseline,
             double goal) {
    const auto service = test::own(test::app()->obtainCSDiffMatchPatchFactory()->create());
    for (auto _ : state) benchmark::DoNotOptimize(service->obtainDiffs(before, after));
    bench::compareWith(state, baseline, goal);
}

void GnuDiff(benchmark::State& state) {
    runGnuDiff(state, kBefore, kAfter);
}
BENCHMARK(GnuDiff);

void Diff(benchmark::State& state) {
    runDiff(state, kBefore, kAfter, "GnuDiff", 0.8);
}
BENCHMARK(Diff);

/// Rows that all look alike, between a first and a last line that differ: every quarter of one text
/// occurs in the other at each row.
std::pair<std::string, std::string> repeatedRows(size_t size) {
    std::string rows;
    while (rows.size() < size) rows += "0,0,0,0\n";
    return {"first\n" + rows + "last\n", "begin\n" + rows + "end\n"};
}

void GnuDiffOfRepeatedRows(benchmark::State& state) {
    const auto [before, after] = repeatedRows(static_cast<size_t>(state.range(0)));
    runGnuDiff(state, before, after);
}
BENCHMARK(GnuDiffOfRepeatedRows)->Arg(320 * 1024)->Arg(5 * bench::kMiB);

void DiffOfRepeatedRows(benchmark::State& state) {
    const auto [before, after] = repeatedRows(static_cast<size_t>(state.range(0)));
    runDiff(state, before, after, "GnuDiffOfRepeatedRows/" + std::to_string(state.range(0)), 50);
}
BENCHMARK(DiffOfRepeatedRows)->Arg(320 * 1024)->Arg(5 * bench::kMiB);

/// A header, many alike rows and a footer, against half of the rows: each row of the first starts
/// the second, which it does not hold.
std::pair<std::string, std::string> halfOfTheRows() {
    std::string rows;
    for (int row = 0; row < 50'000; ++row) rows += "0,0,0,0\n";
    return {"header\n" + rows + rows + "footer\n", rows + "end\n"};
}

void GnuDiffOfHalfTheRows(benchmark::State& state) {
    const auto [before, after] = halfOfTheRows();
    runGnuDiff(state, before, after);
}
BENCHMARK(GnuDiffOfHalfTheRows);

void DiffOfHalfTheRows(benchmark::State& state) {
    const auto [before, after] = halfOfTheRows();
    runDiff(state, before, after, "GnuDiffOfHalfTheRows", 5);
}
BENCHMARK(DiffOfHalfTheRows);

void GnuDiffOfChecksumLists(benchmark::State& state) {
    const auto [before, after] = test::checksumLists();
    runGnuDiff(state, before, after);
}
BENCHMARK(GnuDiffOfChecksumLists);

void DiffOfChecksumLists(benchmark::State& state) {
    const auto [before, after] = test::checksumLists();
    runDiff(state, before, after, "GnuDiffOfChecksumLists", 50);
}
BENCHMARK(DiffOfChecksumLists);

/// The sample text with each letter moved on by one: only spaces, punctuation and line ends in common.
std::string withLettersShifted(std::string text) {
    for (char& letter : text) {
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>('a' + (letter - 'a' + 1) % 26);
    }
    return text;
}

void GnuDiffOfUnrelatedTexts(benchmark::State& state) {
    runGnuDiff(state, kBefore, withLettersShifted(kBefore));
}
BENCHMARK(GnuDiffOfUnrelatedTexts);

void DiffOfUnrelatedTexts(benchmark::State& state) {
    const std::string after = withLettersShifted(kBefore);
    runDiff(state, kBefore, after, "GnuDiffOfUnrelatedTexts", 50);
}
BENCHMARK(DiffOfUnrelatedTexts);

}  // namespace
