#include <ctime>
#include <memory>
#include <vector>

#include "support/bench.h"
#include "support/files.h"
#include "support/notebook.h"
#include "support/process.h"

namespace {

using namespace notebook;

/// Runs bench/persistence/peer.py, which prints the seconds that its work took.
void timePeer(benchmark::State& state, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {QZ_TEST_PYTHON, QZ_BENCH_SOURCE_DIR "/peer.py"});
    const test::Outcome outcome = test::run(arguments);
    if (outcome.exitCode != 0) return state.SkipWithError("peer.py failed");
    state.SetIterationTime(std::stod(outcome.output));
}

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

App bookOf(int64_t objects) {
    App app;
    app.add(nullptr, {{"Title", "root"}});
    while (std::ssize(app.nodes) < objects) app.add(app.root, {{"Title", "page"}, {"Color", "red"}});
    return app;
}

/// A folder for the files of a benchmark, removed when the program ends. The system skips the inodes
/// of files removed in the last minute when it makes new ones, at a cost that grows with their number:
/// removed between two benchmarks, the files of one would slow the next, whichever side it measures.
const test::TempDirectory& keptFolder() {
    static std::vector<std::unique_ptr<test::TempDirectory>> folders;
    return *folders.emplace_back(std::make_unique<test::TempDirectory>());
}

void packageRoundTrip(benchmark::State& state) {
    App writer = bookOf(state.range());
    App reader;
    const test::TempDirectory& folder = keptFolder();
    for (auto _ : state) {
        if (savePackage(writer, folder / "book", folder / "a") || loadPackage(reader, folder / "book", folder / "b")) {
            state.SkipWithError("failed");
        }
    }
    if (state.range() > 1000) bench::compareWith(state, "packageRoundTrip/1000", 13);
}
BENCHMARK(packageRoundTrip)->Arg(1000)->Arg(10000)->Iterations(1);

/// Python doing what packageLoad must leave: every entry of the package unpacked into a folder, each
/// document kept compressed and written plain, and parsed.
void pythonReadPackage(benchmark::State& state) {
    App writer = bookOf(10000);
    const test::TempDirectory& folder = keptFolder();
    if (savePackage(writer, folder / "book", folder / "a")) state.SkipWithError("failed");
    int round = 0;
    for (auto _ : state) timePeer(state, {"read", folder / "book", folder / ("b" + std::to_string(round++))});
}
BENCHMARK(pythonReadPackage)->Iterations(3)->UseManualTime();

void packageLoad(benchmark::State& state) {
    App writer = bookOf(10000);
    const test::TempDirectory& folder = keptFolder();
    if (savePackage(writer, folder / "book", folder / "a")) state.SkipWithError("failed");
    int round = 0;
    for (auto _ : state) {
        App reader;
        if (loadPackage(reader, folder / "book", folder / ("b" + std::to_string(round++)))) {
            state.SkipWithError("failed");
        }
    }
    bench::compareWith(state, "pythonReadPackage", 1);
}
BENCHMARK(packageLoad)->Iterations(3);

void roundTripInMemory(benchmark::State& state, int64_t objects) {
    App writer = bookOf(objects);
    for (auto _ : state) {
        App reader;
        const auto graph = saveGraph(writer);
        if (!graph || loadGraph(reader, *graph)) state.SkipWithError("failed");
    }
}

void memoryRoundTrip(benchmark::State& state) {
    roundTripInMemory(state, state.range());
    if (state.range() > 1000) bench::compareWith(state, "memoryRoundTrip/1000", 13);
}
BENCHMARK(memoryRoundTrip)->Arg(1000)->Arg(10000)->MinTime(4);

/// The whole-graph file of the 10,000 pages, for Python.
std::string graphFileOf(const test::TempDirectory& folder) {
    App app = bookOf(10000);
    Saver saver(app);
    const std::string path = folder / "graph.json";
    return app.service->saveToFileJson(&saver, path) ? "" : path;
}

/// Python's JSON turning the whole-graph text of memoryRoundTrip/10000 into objects and back.
void pythonJsonRoundTrip(benchmark::State& state) {
    const test::TempDirectory folder;
    const std::string graph = graphFileOf(folder);
    for (auto _ : state) timePeer(state, {"round-trip", graph});
}
BENCHMARK(pythonJsonRoundTrip)->Iterations(5)->UseManualTime();

/// memoryRoundTrip/10000 beside Python.
void graphRoundTrip(benchmark::State& state) {
    roundTripInMemory(state, 10000);
    bench::compareWith(state, "pythonJsonRoundTrip", 1);
}
BENCHMARK(graphRoundTrip)->MinTime(4);

/// Python writing the documents of firstSave: each flushed, then compressed and put in a tar. Timed
/// by the CPU, or with `onTheClock` by the clock.
void writeDocumentsInPython(benchmark::State& state, bool onTheClock) {
    const test::TempDirectory folder;
    const std::string graph = graphFileOf(folder);
    for (auto _ : state) {
        const test::TempDirectory& work = keptFolder();
        std::vector<std::string> arguments{"write", graph, work.path()};
        if (onTheClock) arguments.emplace_back("--wall");
        timePeer(state, arguments);
    }
}

void pythonWriteDocuments(benchmark::State& state) {
    writeDocumentsInPython(state, false);
}
BENCHMARK(pythonWriteDocuments)->Iterations(1)->UseManualTime();

void pythonWriteDocumentsWall(benchmark::State& state) {
    writeDocumentsInPython(state, true);
}
BENCHMARK(pythonWriteDocumentsWall)->Iterations(1)->UseManualTime();

/// Both save benchmarks count the CPU time of the process: the flush of each document waits on the
/// disk, which a shared machine makes vary by several times.
template <class Save>
void timeSave(benchmark::State& state, Save save) {
    const double start = cpuSeconds();
    if (save()) state.SkipWithError("failed");
    state.SetIterationTime(cpuSeconds() - start);
}

void firstSave(benchmark::State& state) {
    App app = bookOf(10000);
    const test::TempDirectory& folder = keptFolder();
    for (auto _ : state) timeSave(state, [&] { return savePackage(app, folder / "book", folder / "work"); });
    bench::compareWith(state, "pythonWriteDocuments", 0.5);
}
BENCHMARK(firstSave)->Iterations(1)->UseManualTime();

/// firstSave on the clock, flushes and all, beside Python's same writing on the clock.
void firstSaveWall(benchmark::State& state) {
    App app = bookOf(10000);
    const test::TempDirectory& folder = keptFolder();
    for (auto _ : state) {
        if (savePackage(app, folder / "book", folder / "work")) state.SkipWithError("failed");
    }
    bench::compareWith(state, "pythonWriteDocumentsWall", 1.0);
}
BENCHMARK(firstSaveWall)->Iterations(1)->UseRealTime();

void saveAfterOneEdit(benchmark::State& state) {
    App app = bookOf(10000);
    const test::TempDirectory& folder = keptFolder();
    if (savePackage(app, folder / "book", folder / "work")) state.SkipWithError("failed");
    for (auto _ : state) {
        app.nodes.back()->isModified = true;
        timeSave(state, [&] { return savePackage(app, folder / "book", folder / "work"); });
    }
    bench::compareWith(state, "firstSave", 1.0 / 3);
}
BENCHMARK(saveAfterOneEdit)->Iterations(1)->UseManualTime();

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
    const test::TempDirectory& folder = keptFolder();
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
    schema += '}';
    content += '}';
    const auto validator = test::own(test::app()->obtainCSJsonSchemaValidatorFactory()->create());
    for (auto _ : state) {
        if (!validator->validateContent(schema, {}, content, QZ::JsonSchemaValidator::ValidateMode::Save)) {
            state.SkipWithError("refused");
        }
    }
    if (state.range() > 10000) bench::compareWith(state, "validateWideObject/10000", 13);
}
BENCHMARK(validateWideObject)->Arg(10000)->Arg(100000);

/// A template redefined in each of `n` versions, one member more each time, and a property of each
/// version that refers to it: the schema holds n definitions of up to n members.
struct ManyVersionSaver : Saver {
    ManyVersionSaver(App& app, int64_t versions) : Saver(app), versions_(versions) {}
    std::string obtainJsonSchema() override {
        std::string schema = R"([{"_META_":true,"_VERSION_":"","ObjectName":"","ObjectTypeID":"",
            "ObjectTypeDisplayName":"","ObjectVersion":"","ResourceUUIDs":[""],"ChildObjectUUIDs":[""]})";
        for (int64_t version = 1; version <= versions_; ++version) {
            const std::string number = std::to_string(version);
            schema += R"(,{"_VERSION_":")" + number + R"(.0","P)" + number + R"(":"_TEMPLATE_T",)" +
                      R"("_INTERNAL_":{"_TEMPLATE_DEFINITION_":{"_TEMPLATE_T":{"m)" + number + R"(":0}}}})";
        }
        return schema + ']';
    }

private:
    int64_t versions_;
};

void standardSchemaOfManyVersions(benchmark::State& state) {
    App app;
    app.add(nullptr, {});
    ManyVersionSaver saver(app, state.range());
    for (auto _ : state) {
        ICOJsonValue* schema = nullptr;
        if (app.service->generateStandardJsonSchema(&saver, &schema)) state.SkipWithError("failed");
        delete schema;
    }
    // Four times the versions write sixteen times the members.
    if (state.range() > 100) bench::compareWith(state, "standardSchemaOfManyVersions/100", 16 * 2);
}
BENCHMARK(standardSchemaOfManyVersions)->Arg(100)->Arg(400)->Iterations(1);

}  // namespace
