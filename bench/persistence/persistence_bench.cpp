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

/// 10,000 pages. Shared: layers of 100, each page naming ten pages of the next layer, so that a page
/// has ten parents and there are ten times as many references as pages. Not shared: a tree of the
/// same pages, ten children each.
App layeredBook(bool isShared) {
    constexpr size_t kPages = 10000, kLayer = 100, kFanOut = 10;
    App app;
    app.add(nullptr, {{"Title", "root"}});
    std::vector<Node*> pages;
    for (size_t index = 1; index < kPages; ++index) pages.push_back(app.add(nullptr, {{"Title", "page"}}));
    app.root = app.nodes.front().get();
    for (size_t index = 0; index < pages.size(); ++index) {
        if (!isShared) {
            (index < kFanOut ? app.root : pages[(index - kFanOut) / kFanOut])->children.push_back(pages[index]);
        } else if (index < kLayer) {
            app.root->children.push_back(pages[index]);
        }
    }
    for (size_t index = 0; isShared && index + kLayer < pages.size(); ++index) {
        const size_t next = (index / kLayer + 1) * kLayer;
        for (size_t child = 0; child < kFanOut; ++child) {
            const size_t target = next + (index % kLayer * kFanOut + child) % kLayer;
            if (target < pages.size()) pages[index]->children.push_back(pages[target]);
        }
    }
    return app;
}

void loadThenSave(benchmark::State& state) {
    App writer = layeredBook(state.range() == 1);
    const test::TempDirectory folder;
    if (savePackage(writer, folder / "book", folder / "a")) state.SkipWithError("failed");
    for (auto _ : state) {
        App reader;
        if (loadPackage(reader, folder / "book", folder / "b")) state.SkipWithError("failed");
        for (const auto& node : reader.nodes) node->isModified = true;
        if (savePackage(reader, folder / "book", folder / "b")) state.SkipWithError("failed");
    }
    // Ten times the references cost more, but no longer a walk for each path.
    if (state.range() == 1) bench::compareWith(state, "loadThenSave/0", 3);
}
BENCHMARK(loadThenSave)->Arg(0)->Arg(1)->Iterations(1);

/// One block whose template names `n` properties, and content that holds them all.
void validateWideObject(benchmark::State& state) {
    std::string schema = R"({"_VERSION_":"1.0")", content = schema;
    for (int64_t index = 0; index < state.range(); ++index) {
        schema += ",\"p" + std::to_string(index) + "\":\"\"";
        content += ",\"p" + std::to_string(index) + "\":\"v\"";
    }
    const auto validator = test::own(test::app()->obtainCSJsonSchemaValidatorFactory()->create());
    for (auto _ : state) {
        if (!validator->validateContent(schema + '}', {}, content + '}', QZ::JsonSchemaValidator::ValidateMode::Save)) {
            state.SkipWithError("refused");
        }
    }
    if (state.range() > 10000) bench::compareWith(state, "validateWideObject/10000", 13);
}
BENCHMARK(validateWideObject)->Arg(10000)->Arg(100000);

}  // namespace
