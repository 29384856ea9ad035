#include <rapidxml/rapidxml.hpp>

#include <qz/qz.h>

#include "support/bench.h"
#include "support/files.h"
#include "support/large_file.h"
#include "support/services.h"
#include "support/xml_counter.h"

namespace {

const std::string kRecord =
    R"(<record id="4711" state="draft"><title>Minutes of the spring meeting</title>)"
    "<body>The committee met at noon, read the report &amp; agreed to meet again.</body></record>\n";

std::string manyRecords() {
    std::string text = "<all>";
    for (int i = 0; i < 20'000; ++i) text += kRecord;
    return text + "</all>";
}

auto makeService() {
    return test::own(test::app()->obtainCSXmlServiceFactory()->create());
}

void bareParse(benchmark::State& state) {
    const std::string text = manyRecords();
    for (auto _ : state) {
        std::string copy = text;  // The parser destroys what it reads.
        rapidxml::xml_document<> document;
        document.parse<rapidxml::parse_full>(copy.data());
        benchmark::DoNotOptimize(document.first_node());
    }
}
BENCHMARK(bareParse);

void parseXml(benchmark::State& state) {
    const std::string text = manyRecords();
    const auto service = makeService();
    for (auto _ : state) {
        COXml* xml = nullptr;
        if (service->parseXml(text, &xml)) state.SkipWithError("the text did not parse");
        delete xml;
    }
    bench::compareWith(state, "bareParse", 2);
}
BENCHMARK(parseXml);

void readGibibyteOfElements(benchmark::State& state) {
    const test::TempDirectory folder;
    const size_t count = bench::writeLargeFile(folder / "large.xml", "<all>", kRecord, "</all>");
    const bench::MemoryGrowth growth(state, 32);
    for (auto _ : state) {
        test::XmlCounter counter;
        const int error = makeService()->readXmlFileEvents(folder / "large.xml", &counter, 65001);
        if (error || counter.ended != 3 * count + 1) state.SkipWithError("elements are missing");
    }
}
BENCHMARK(readGibibyteOfElements)->Iterations(1);

/// Elements of as many attributes as an element may have, 10 MB of them, against the same count of
/// attributes spread over elements of ten.
void readManyAttributes(benchmark::State& state) {
    const size_t perElement = state.range();
    std::string text = "<all>";
    for (size_t element = 0; text.size() < 10'000'000; ++element) {
        text += "<e";
        for (size_t i = 0; i < perElement; ++i) text += " a" + std::to_string(i) + "=\"v\"";
        text += "/>";
    }
    text += "</all>";
    const test::TempDirectory folder;
    test::writeFile(folder / "attributes.xml", text);
    for (auto _ : state) {
        test::XmlCounter counter;
        if (makeService()->readXmlFileEvents(folder / "attributes.xml", &counter, 65001)) {
            state.SkipWithError("the file was refused");
        }
    }
    if (perElement > 10) bench::compareWith(state, "readManyAttributes/10", 0);
}
BENCHMARK(readManyAttributes)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

/// Reads `text` from a file by events on every round, which must end `elements` elements.
void readEveryRound(benchmark::State& state, const std::string& text, int64_t elements) {
    const test::TempDirectory folder;
    test::writeFile(folder / "data.xml", text);
    for (auto _ : state) {
        test::XmlCounter counter;
        if (makeService()->readXmlFileEvents(folder / "data.xml", &counter, 65001) ||
            counter.ended != static_cast<size_t>(elements)) {
            state.SkipWithError("the file was refused");
        }
    }
}

/// Reads a file of `state.range()` plain elements inside elements that declare as many namespaces
/// as may be in scope: the time must grow with the file, not with the declarations times the file.
void readBesideManyNamespaces(benchmark::State& state) {
    std::string text;
    for (int level = 0; level < 10; ++level) {
        text += "<a";
        for (int i = 0; i < 100; ++i) text += " xmlns:p" + std::to_string(level * 100 + i) + "='urn:x'";
        text += '>';
    }
    for (int64_t i = 0; i < state.range(); ++i) text += "<x/>";
    for (int level = 0; level < 10; ++level) text += "</a>";
    readEveryRound(state, text, state.range() + 10);
    if (state.range() > 90'000) bench::compareWith(state, "readBesideManyNamespaces/90000", 15);
}
BENCHMARK(readBesideManyNamespaces)->Arg(90'000)->Arg(900'000)->Unit(benchmark::kMillisecond);

/// Reads `state.range()` elements that a document type gives as many attribute defaults as the
/// bytes of their tags allow: the time must grow with the file.
void readDeclaredDefaults(benchmark::State& state) {
    std::string text = "<!DOCTYPE r [<!ATTLIST e";
    for (int i = 0; i < 10; ++i) text += " a" + std::to_string(i) + " CDATA 'x'";
    text += ">]><r>";
    for (int64_t i = 0; i < state.range(); ++i) text += "<e k='1'/>";
    readEveryRound(state, text + "</r>", state.range() + 1);
    if (state.range() > 100'000) bench::compareWith(state, "readDeclaredDefaults/100000", 15);
}
BENCHMARK(readDeclaredDefaults)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
