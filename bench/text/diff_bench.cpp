#include <random>

#include <qz/text/ics_diff_match_patch.h>

#include "support/bench.h"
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

void GnuDiff(benchmark::State& state) {
    const test::TempDirectory folder;
    test::writeFile(folder / "before", kBefore);
    test::writeFile(folder / "after", kAfter);
    for (auto _ : state) {
        if (test::run({"diff", folder / "before", folder / "after"}).exitCode != 1) state.SkipWithError("diff failed");
    }
}
BENCHMARK(GnuDiff);

void Diff(benchmark::State& state) {
    const auto service = test::own(test::app()->obtainCSDiffMatchPatchFactory()->create());
    for (auto _ : state) benchmark::DoNotOptimize(service->obtainDiffs(kBefore, kAfter));
    bench::compareWith(state, "GnuDiff", 0.8);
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
    const test::TempDirectory folder;
    test::writeFile(folder / "before", before);
    test::writeFile(folder / "after", after);
    for (auto _ : state) {
        if (test::run({"diff", folder / "before", folder / "after"}).exitCode != 1) state.SkipWithError("diff failed");
    }
}
BENCHMARK(GnuDiffOfRepeatedRows)->Arg(320 * 1024)->Arg(5 * bench::kMiB);

void DiffOfRepeatedRows(benchmark::State& state) {
    const auto [before, after] = repeatedRows(static_cast<size_t>(state.range(0)));
    const auto service = test::own(test::app()->obtainCSDiffMatchPatchFactory()->create());
    for (auto _ : state) benchmark::DoNotOptimize(service->obtainDiffs(before, after));
    bench::compareWith(state, "GnuDiffOfRepeatedRows/" + std::to_string(state.range(0)), 50);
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
    const test::TempDirectory folder;
    test::writeFile(folder / "before", before);
    test::writeFile(folder / "after", after);
    for (auto _ : state) {
        if (test::run({"diff", folder / "before", folder / "after"}).exitCode != 1) state.SkipWithError("diff failed");
    }
}
BENCHMARK(GnuDiffOfHalfTheRows);

void DiffOfHalfTheRows(benchmark::State& state) {
    const auto [before, after] = halfOfTheRows();
    const auto service = test::own(test::app()->obtainCSDiffMatchPatchFactory()->create());
    for (auto _ : state) benchmark::DoNotOptimize(service->obtainDiffs(before, after));
    bench::compareWith(state, "GnuDiffOfHalfTheRows", 5);
}
BENCHMARK(DiffOfHalfTheRows);

/// Two lists of checksums that share 15,000 lines between 10,000 of their own before and after.
std::pair<std::string, std::string> checksumLists() {
    std::mt19937 random(9);
    const auto lines = [&](size_t count, const std::string& name) {
        std::string list;
        for (size_t line = 0; line < count; ++line) {
            for (int digit = 0; digit < 32; ++digit) list += "0123456789abcdef"[random() % 16];
            list += "  " + name + std::to_string(line) + ".dat\n";
        }
        return list;
    };
    const std::string shared = lines(15'000, "file");
    return {lines(10'000, "old") + shared + lines(10'000, "old"), lines(10'000, "new") + shared + lines(10'000, "new")};
}

void GnuDiffOfChecksumLists(benchmark::State& state) {
    const auto [before, after] = checksumLists();
    const test::TempDirectory folder;
    test::writeFile(folder / "before", before);
    test::writeFile(folder / "after", after);
    for (auto _ : state) {
        if (test::run({"diff", folder / "before", folder / "after"}).exitCode != 1) state.SkipWithError("diff failed");
    }
}
BENCHMARK(GnuDiffOfChecksumLists);

void DiffOfChecksumLists(benchmark::State& state) {
    const auto [before, after] = checksumLists();
    const auto service = test::own(test::app()->obtainCSDiffMatchPatchFactory()->create());
    for (auto _ : state) benchmark::DoNotOptimize(service->obtainDiffs(before, after));
    bench::compareWith(state, "GnuDiffOfChecksumLists", 50);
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
    const test::TempDirectory folder;
    test::writeFile(folder / "before", kBefore);
    test::writeFile(folder / "after", withLettersShifted(kBefore));
    for (auto _ : state) {
        if (test::run({"diff", folder / "before", folder / "after"}).exitCode != 1) state.SkipWithError("diff failed");
    }
}
BENCHMARK(GnuDiffOfUnrelatedTexts);

void DiffOfUnrelatedTexts(benchmark::State& state) {
    const std::string after = withLettersShifted(kBefore);
    const auto service = test::own(test::app()->obtainCSDiffMatchPatchFactory()->create());
    for (auto _ : state) benchmark::DoNotOptimize(service->obtainDiffs(kBefore, after));
    bench::compareWith(state, "GnuDiffOfUnrelatedTexts", 50);
}
BENCHMARK(DiffOfUnrelatedTexts);

}  // namespace
