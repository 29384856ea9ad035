#include <random>

#include <rapidjson/document.h>
#include <rapidjson/writer.h>

#include <qz/qz.h>

#include "support/bench.h"
#include "support/files.h"
#include "support/large_file.h"
#include "support/services.h"

namespace {

const std::string kRecord =
    R"({"id":4711,"title":"Minutes of the spring meeting","tags":["draft","internal"],)"
    R"("body":"The committee met at noon, read the \"annual report\" aloud and agreed to meet again.\n"},)";

std::string manyTexts() {
    std::string text = "[";
    for (int i = 0; i < 20'000; ++i) text += kRecord;
    return text + "null]";
}

std::string manyNumbers() {
    std::mt19937 random(1);
    COJson json;
    for (int i = 0; i < 200'000; ++i) {
        json.addArrayItem()->writeDouble(std::uniform_real_distribution(-1e3, 1e3)(random));
    }
    return json.obtainJsonString();
}

auto makeService() {
    return test::own(test::app()->obtainCSJsonServiceFactory()->create());
}

void bareParse(benchmark::State& state, std::string (*makeText)()) {
    const std::string text = makeText();
    for (auto _ : state) benchmark::DoNotOptimize(rapidjson::Document().Parse(text.c_str()).IsArray());
}
BENCHMARK_CAPTURE(bareParse, texts, manyTexts);
BENCHMARK_CAPTURE(bareParse, numbers, manyNumbers);

void parseJson(benchmark::State& state, std::string (*makeText)(), const char* baseline, double goal) {
    const std::string text = makeText();
    const auto service = makeService();
    for (auto _ : state) {
        COJson* json = nullptr;
        if (service->parseJson(text, &json)) state.SkipWithError("the text did not parse");
        delete json;
    }
    bench::compareWith(state, baseline, goal);
}
BENCHMARK_CAPTURE(parseJson, texts, manyTexts, "bareParse/texts", 1.5);
BENCHMARK_CAPTURE(parseJson, numbers, manyNumbers, "bareParse/numbers", 0);

void barePrint(benchmark::State& state) {
    rapidjson::Document document;
    document.Parse(manyTexts().c_str());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        benchmark::DoNotOptimize(std::string(buffer.GetString(), buffer.GetSize()));
    }
}
BENCHMARK(barePrint);

void obtainJsonString(benchmark::State& state) {
    COJson json(manyTexts());
    for (auto _ : state) benchmark::DoNotOptimize(json.obtainJsonString());
    bench::compareWith(state, "barePrint", 1.2);
}
BENCHMARK(obtainJsonString);

/// Builds an object of that many members one keyed write at a time, then reads each back by name.
void keyedMembers(benchmark::State& state) {
    const auto count = static_cast<int>(state.range());
    std::vector<std::string> keys;
    for (int i = 0; i < count; ++i) keys.push_back("member" + std::to_string(i));
    for (auto _ : state) {
        COJson json;
        for (int i = 0; i < count; ++i) json.writeInt(keys[i], i);
        int sum = 0;
        for (const std::string& key : keys) sum += json.obtainInt(key, 0);
        benchmark::DoNotOptimize(sum);
    }
    if (count > 10'000) bench::compareWith(state, "keyedMembers/10000", 15);
}
BENCHMARK(keyedMembers)->Arg(10'000)->Arg(100'000);

/// Removes every member, by name, of an object in which one name is repeated: the repeat must not
/// make each removal search the object.
void removeMembersBesideARepeat(benchmark::State& state) {
    const auto count = static_cast<int>(state.range());
    std::string text = "{\"twice\":0,\"twice\":1";
    std::vector<std::string> keys = {"twice", "twice"};
    for (int i = 0; i < count; ++i) {
        keys.push_back("member" + std::to_string(i));
        text += ",\"" + keys.back() + "\":" + std::to_string(i);
    }
    text += '}';
    for (auto _ : state) {
        state.PauseTiming();
        COJson json(text);
        json.hasJsonValue("twice");
        state.ResumeTiming();
        for (const std::string& key : keys) json.removeKeyValue(key);
        benchmark::DoNotOptimize(json.obtainArraySize());
    }
    if (count > 10'000) bench::compareWith(state, "removeMembersBesideARepeat/10000", 15);
}
BENCHMARK(removeMembersBesideARepeat)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

/// Parses the text into a document on every round.
void parseWhole(benchmark::State& state, const std::string& text) {
    const auto service = makeService();
    for (auto _ : state) {
        COJson* json = nullptr;
        if (service->parseJson(text, &json)) state.SkipWithError("the text did not parse");
        delete json;
    }
}

/// Reads the text by events, the whole of it one target built member by member, against `baseline`.
template <class CountMembers>
void readWhole(benchmark::State& state, const std::string& text, CountMembers countMembers, const char* baseline) {
    const auto service = makeService();
    COJson schema("{}");
    for (auto _ : state) {
        uint64_t members = 0;
        const auto count = [&](ICOJsonValue* target) { members = countMembers(target); };
        if (service->readJsonStringWithSchema(text, count, &schema) || members != 160'000) {
            state.SkipWithError("members are missing");
        }
    }
    bench::compareWith(state, baseline, 3);
}

/// One object of 160,000 members, 2.5 MB.
std::string oneLargeObject() {
    std::string text = "{";
    for (int i = 0; i < 160'000; ++i) {
        text += "\"m" + std::to_string(100'000 + i) + "\":" + std::to_string(i % 9000) + ",";
    }
    text.back() = '}';
    return text;
}

void parseLargeObject(benchmark::State& state) {
    parseWhole(state, oneLargeObject());
}
BENCHMARK(parseLargeObject);

void readLargeObject(benchmark::State& state) {
    readWhole(
        state, oneLargeObject(), [](ICOJsonValue* target) { return target->obtainArraySize(); }, "parseLargeObject");
}
BENCHMARK(readLargeObject);

/// An object of 80,000 members, then 80,000 more of its name, each merged into it with a name of
/// its own (2.3 MB).
std::string oneObjectMergedOften() {
    std::string text = R"({"o":{)";
    for (int i = 0; i < 80'000; ++i) text += "\"m" + std::to_string(100'000 + i) + "\":1,";
    text.back() = '}';
    for (int i = 0; i < 80'000; ++i) text += R"(,"o":{"n)" + std::to_string(100'000 + i) + R"(":1})";
    return text + "}";
}

void parseMergedObject(benchmark::State& state) {
    parseWhole(state, oneObjectMergedOften());
}
BENCHMARK(parseMergedObject);

void readMergedObject(benchmark::State& state) {
    readWhole(
        state, oneObjectMergedOften(), [](ICOJsonValue* target) { return (*target)["o"]->obtainArraySize(); },
        "parseMergedObject");
}
BENCHMARK(readMergedObject);

/// 15 MB of small records in an array.
std::string smallRecords() {
    std::string text = "[";
    for (int i = 0; text.size() < 15'000'000; ++i)
        text += R"({"id":)" + std::to_string(i) + R"(,"ok":true,"tag":"x"},)";
    text.back() = ']';
    return text;
}

/// The memory of a parse of a text, against which a reading of it by events is weighed.
void parseShape(benchmark::State& state, std::string (*makeText)()) {
    const std::string text = makeText();
    const auto service = makeService();
    const bench::MemoryGrowth growth(state, 0);
    for (auto _ : state) {
        COJson* json = nullptr;
        if (service->parseJson(text, &json)) state.SkipWithError("the text did not parse");
        delete json;
    }
}
void parseSmallRecords(benchmark::State& state) {
    parseShape(state, smallRecords);
}
BENCHMARK(parseSmallRecords)->Unit(benchmark::kMillisecond);

/// The same records read by events into one target, which must cost at most twice the memory of a
/// parse (about 60 MiB).
void readSmallRecords(benchmark::State& state) {
    const std::string text = smallRecords();
    const auto service = makeService();
    COJson schema("{}");
    const bench::MemoryGrowth growth(state, 120);
    for (auto _ : state) {
        uint64_t records = 0;
        const auto count = [&](ICOJsonValue* target) { records = target->obtainArraySize(); };
        if (service->readJsonStringWithSchema(text, count, &schema) || records == 0) state.SkipWithError("no records");
    }
    bench::compareWith(state, "parseSmallRecords", 3);
}
BENCHMARK(readSmallRecords)->Unit(benchmark::kMillisecond);

/// 15 MB of one shape: small numbers in one array, objects of 49 or 97 members, or arrays of 49 numbers.
std::string flatNumbers() {
    std::string text = "[";
    for (int i = 0; text.size() < 15'000'000; ++i) text += std::to_string(i % 10) + ",";
    text.back() = ']';
    return text;
}

/// 15 MB of containers of `count` members, named when `areNamed`.
std::string containersOf(int count, bool areNamed) {
    std::string text = "[";
    while (text.size() < 15'000'000) {
        text += areNamed ? '{' : '[';
        for (int i = 0; i < count; ++i) {
            if (areNamed) text += "\"m" + std::to_string(i) + "\":";
            text += std::to_string(i % 10) + ",";
        }
        text.back() = areNamed ? '}' : ']';
        text += ',';
    }
    text.back() = ']';
    return text;
}

std::string objectsOf49() {
    return containersOf(49, true);
}

/// Objects large enough for an index of their own.
std::string objectsOf97() {
    return containersOf(97, true);
}

std::string arraysOf49() {
    return containersOf(49, false);
}

BENCHMARK_CAPTURE(parseShape, flatNumbers, flatNumbers)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseShape, objectsOf49, objectsOf49)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseShape, objectsOf97, objectsOf97)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseShape, arraysOf49, arraysOf49)->Unit(benchmark::kMillisecond);

/// The whole text read by events into one target, which may hold at most twice the memory of a
/// parse (`goalMiB`: twice 240, 61, 59 and 156 MiB).
void readShape(benchmark::State& state, std::string (*makeText)(), double goalMiB) {
    const std::string text = makeText();
    const auto service = makeService();
    COJson schema("{}");
    const bench::MemoryGrowth growth(state, goalMiB);
    for (auto _ : state) {
        uint64_t elements = 0;
        const auto count = [&](ICOJsonValue* target) { elements = target->obtainArraySize(); };
        if (service->readJsonStringWithSchema(text, count, &schema) || elements == 0)
            state.SkipWithError("no elements");
    }
}
BENCHMARK_CAPTURE(readShape, flatNumbers, flatNumbers, 480)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readShape, objectsOf49, objectsOf49, 121)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readShape, objectsOf97, objectsOf97, 118)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readShape, arraysOf49, arraysOf49, 311)->Unit(benchmark::kMillisecond);

void readGibibyteOfRecords(benchmark::State& state) {
    const test::TempDirectory folder;
    const size_t count = bench::writeLargeFile(folder / "large.json", "[", kRecord, "null]");
    COJson schema(R"({"items":{"x-target":true,"required":["id"]}})");
    const bench::MemoryGrowth growth(state, 32);
    for (auto _ : state) {
        size_t seen = 0;
        const auto countRecord = [&](ICOJsonValue*) { ++seen; };
        const int error = makeService()->readJsonFileWithSchema(folder / "large.json", countRecord, &schema);
        if (error || seen != count) state.SkipWithError("records are missing");
    }
}
BENCHMARK(readGibibyteOfRecords)->Iterations(1);

}  // namespace
