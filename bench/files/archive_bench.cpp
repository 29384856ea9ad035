#include <qz/qz.h>

#include "support/bench.h"
#include "support/files.h"
#include "support/process.h"
#include "support/services.h"

namespace {

using QZ::FileStream::OpenType;

/// Times `roundTrip` on a folder "in" of one 512 MiB file, or of many small ones.
template <class RoundTrip>
void measure(benchmark::State& state, RoundTrip roundTrip) {
    const test::TempDirectory dir;
    for (int i = 0; i < state.range(0); ++i) test::writeFile(dir / "in/" + std::to_string(i), std::string(1000, 'x'));
    if (state.range(0) == 1) std::filesystem::resize_file(dir / "in/0", 512 << 20);
    std::filesystem::create_directory(dir / "out");
    const bench::MemoryGrowth growth(state, 8);
    for (auto _ : state) {
        if (!roundTrip(dir)) state.SkipWithError("the round trip failed");
    }
}

void gnuTar(benchmark::State& state) {
    measure(state, [](const test::TempDirectory& dir) {
        return test::run({"tar", "cf", dir / "a.tar", "-C", dir.path(), "in"}).exitCode == 0 &&
               test::run({"tar", "xf", dir / "a.tar", "-C", dir / "out"}).exitCode == 0;
    });
}

void packAndExtract(benchmark::State& state) {
    const auto tar = test::own(test::app()->obtainCSArchiveServiceFactory()->create());
    const auto file = test::own(test::app()->obtainCSFileStreamFactory()->create());
    measure(state, [&](const test::TempDirectory& dir) {
        return !file->openFile(dir / "a.tar", OpenType::Write, true) &&
               !tar->addDirectory(file.get(), dir / "in", "", {}) && !file->closeFile() &&
               !file->openFile(dir / "a.tar", OpenType::Read, true, false) && !tar->extractAll(file.get(), dir / "out");
    });
    bench::compareWith(state, "gnuTar/" + std::to_string(state.range(0)), 2);
}

/// A pax record: its length counts its own digits.
std::string paxRecord(const std::string& key, const std::string& value) {
    const std::string record = " " + key + "=" + value + "\n";
    size_t length = record.size() + 1;
    while (std::to_string(length).size() + record.size() != length) ++length;
    return std::to_string(length) + record;
}

/// A ustar header with its checksum.
std::string headerBlock(const std::string& entryName, size_t size, char type) {
    std::string header(512, '\0');
    header.replace(0, entryName.size(), entryName);
    char digits[12];
    std::snprintf(digits, sizeof digits, "%011zo", size);
    header.replace(124, 11, digits);
    header[156] = type;
    header.replace(257, 6, std::string("ustar\0", 6)).replace(263, 2, "00");
    header.replace(148, 8, std::string(8, ' '));
    unsigned sum = 0;
    for (const char byte : header) sum += static_cast<unsigned char>(byte);
    std::snprintf(digits, sizeof digits, "%06o", sum);
    header.replace(148, 7, std::string(digits, 6) + '\0');
    return header;
}

/// A metadata entry of `type` that holds `data`.
std::string metadataEntry(const std::string& data, char type) {
    return headerBlock(std::string(1, type), data.size(), type) + data +
           std::string((512 - data.size() % 512) % 512, '\0');
}

/// One global header with the path `name`, then `count` empty entries, each of which takes it; with
/// `isInterleaved`, a global header of another record stands in front of each.
std::string sharedNameArchive(const std::string& name, int64_t count, bool isInterleaved = false) {
    const auto global = [](const std::string& data) { return metadataEntry(data, 'g'); };
    std::string archive = global(paxRecord("path", name));
    for (int64_t entry = 0; entry < count; ++entry) {
        if (isInterleaved) archive += global(paxRecord("comment", std::to_string(entry)));
        archive += headerBlock("e" + std::to_string(entry), 0, '0');
    }
    return archive + std::string(1024, '\0');
}

/// A global path of 1 MB in 500,000 parts, too long for any system to create, shared by that
/// many entries: listing them must not go through the name again for each, also when other global
/// records come between them.
void listSharedUncreatableName(benchmark::State& state) {
    const test::TempDirectory dir;
    std::string name;
    for (int part = 0; part < 500'000; ++part) name += "a/";
    test::writeFile(dir / "a.tar", sharedNameArchive(name, state.range(0), state.range(1) != 0));
    const auto tar = test::own(test::app()->obtainCSArchiveServiceFactory()->create());
    const auto file = test::own(test::app()->obtainCSFileStreamFactory()->create());
    for (auto _ : state) {
        std::vector<std::string> names;
        if (file->openFile(dir / "a.tar", OpenType::Read, true, false) || tar->listFiles(file.get(), names) ||
            !names.empty()) {
            state.SkipWithError("the listing failed");
        }
        file->closeFile();
    }
}

/// A global header that names a file 1,900 folders deep, then `count` empty entries, each of which
/// takes the name: the cost of walking down a long name.
std::string deepNamesArchive(int64_t count) {
    std::string name;
    for (int part = 0; part < 1900; ++part) name += "a/";
    return sharedNameArchive(name + 'f', count);
}

/// `count` empty entries whose names take turns between two that are 1,900 folders deep and share
/// no folder, each given by an extended header of its own: the cost of going from one deep folder
/// to another.
std::string alternatingDeepNamesArchive(int64_t count) {
    std::string names[2];
    for (int part = 0; part < 1900; ++part) {
        names[0] += "a/";
        names[1] += "b/";
    }
    std::string archive;
    for (int64_t entry = 0; entry < count; ++entry) {
        const std::string name = names[entry % 2] + 'f' + std::to_string(entry);
        archive += metadataEntry(paxRecord("path", name), 'x') + headerBlock("e", 0, '0');
    }
    return archive + std::string(1024, '\0');
}

/// Times `extract` of `archive` into an existing folder.
template <class Extract>
void measureExtraction(benchmark::State& state, const std::string& archive, Extract extract) {
    const test::TempDirectory dir;
    test::writeFile(dir / "a.tar", archive);
    std::filesystem::create_directory(dir / "out");
    for (auto _ : state) {
        if (!extract(dir)) state.SkipWithError("the extraction failed");
    }
}

void gnuTarExtracts(benchmark::State& state, const std::string& archive) {
    measureExtraction(state, archive, [](const test::TempDirectory& dir) {
        return test::run({"tar", "xf", dir / "a.tar", "-C", dir / "out"}).exitCode == 0;
    });
}

void extracts(benchmark::State& state, const std::string& archive, const std::string& baseline) {
    const auto tar = test::own(test::app()->obtainCSArchiveServiceFactory()->create());
    const auto file = test::own(test::app()->obtainCSFileStreamFactory()->create());
    measureExtraction(state, archive, [&](const test::TempDirectory& dir) {
        const bool isExtracted =
            !file->openFile(dir / "a.tar", OpenType::Read, true, false) && !tar->extractAll(file.get(), dir / "out");
        file->closeFile();
        return isExtracted;
    });
    bench::compareWith(state, baseline + '/' + std::to_string(state.range(0)), 3);
}

void gnuTarDeepNames(benchmark::State& state) {
    gnuTarExtracts(state, deepNamesArchive(state.range(0)));
}

void extractDeepNames(benchmark::State& state) {
    extracts(state, deepNamesArchive(state.range(0)), "gnuTarDeepNames");
}

void gnuTarAlternatingDeepNames(benchmark::State& state) {
    gnuTarExtracts(state, alternatingDeepNamesArchive(state.range(0)));
}

void extractAlternatingDeepNames(benchmark::State& state) {
    extracts(state, alternatingDeepNamesArchive(state.range(0)), "gnuTarAlternatingDeepNames");
}

BENCHMARK(listSharedUncreatableName)
    ->Args({500, 0})
    ->Args({4000, 0})
    ->Args({500, 1})
    ->Args({4000, 1})
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(gnuTarDeepNames)->Arg(500)->Iterations(1)->UseRealTime();
BENCHMARK(extractDeepNames)->Arg(500)->Iterations(1)->UseRealTime();
BENCHMARK(gnuTarAlternatingDeepNames)->Arg(200)->Iterations(1)->UseRealTime();
BENCHMARK(extractAlternatingDeepNames)->Arg(200)->Iterations(1)->UseRealTime();
BENCHMARK(gnuTar)->Arg(1)->Arg(10'000)->Iterations(1)->UseRealTime();
BENCHMARK(packAndExtract)->Arg(1)->Arg(10'000)->Iterations(1)->UseRealTime();

}  // namespace
