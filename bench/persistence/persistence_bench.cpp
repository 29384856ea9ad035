#include "support/bench.h"
#include "support/files.h"
#include "support/notebook.h"

namespace {

using namespace notebook;

App bookOf(int64_t objects) {
    App app;
    app.add(nullptr, {{"Title", "root"}});
    while (std::ssize(app.nodes) < objects) app.add(app.root, {{"Title", "page"}, {"Color", "red"}});
    return app;
}

void packageRoundTrip(benchmark::State& state) {
    App writer = bookOf(state.range());
    App reader;
    const test::TempDirectory folder;
    for (auto _ : state) {
        if (savePackage(writer, folder / "book", folder / "a") || loadPackage(reader, folder / "book", folder / "b")) {
            state.SkipWithError("failed");
        }
    }
    if (state.range() > 1000) bench::compareWith(state, "packageRoundTrip/1000", 13);
}
BENCHMARK(packageRoundTrip)->Arg(1000)->Arg(10000)->Iterations(1);

void memoryRoundTrip(benchmark::State& state) {
    App writer = bookOf(state.range());
    for (auto _ : state) {
        App reader;
        const auto graph = saveGraph(writer);
        if (!graph || loadGraph(reader, *graph)) state.SkipWithError("failed");
    }
    if (state.range() > 1000) bench::compareWith(state, "memoryRoundTrip/1000", 13);
}
// Long enough for both sizes to repeat: a single round would mostly measure the growth of a cold heap.
BENCHMARK(memoryRoundTrip)->Arg(1000)->Arg(10000)->MinTime(4);

void firstSave(benchmark::State& state) {
    App app = bookOf(10000);
    const test::TempDirectory folder;
    for (auto _ : state) {
        if (savePackage(app, folder / "book", folder / "work")) state.SkipWithError("failed");
    }
}
BENCHMARK(firstSave)->Iterations(1);

void saveAfterOneEdit(benchmark::State& state) {
    App app = bookOf(10000);
    const test::TempDirectory folder;
    if (savePackage(app, folder / "book", folder / "work")) state.SkipWithError("failed");
    for (auto _ : state) {
        app.nodes.back()->isModified = true;
        if (savePackage(app, folder / "book", folder / "work")) state.SkipWithError("failed");
    }
    bench::compareWith(state, "firstSave", 1.0 / 3);
}
BENCHMARK(saveAfterOneEdit)->Iterations(1);

void hundredSaves(benchmark::State& state) {
    App app = bookOf(100);
    saveGraph(app);
    const bench::MemoryGrowth growth(state, 1);
    for (auto _ : state) saveGraph(app);
}
BENCHMARK(hundredSaves)->Iterations(100);

}  // namespace
