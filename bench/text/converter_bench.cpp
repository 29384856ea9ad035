// Times the data converter against Crypto++ and ICU called directly on the same input, and
// measures how far memory grows on a 1 GiB file and on many small results. The inputs are globals
// built from one another, so their order of declaration matters: the sample text must come before
// what is compressed or altered from it. Paired benchmarks are registered during static
// initialization, the others by macro. The macro on this line has to precede md5.h, since it makes
// the Weak namespace available.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/base64.h>
#include <cryptopp/gzip.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>
#include <cryptopp/sha.h>
#include <unicode/ucnv.h>

#include <qz/text/ics_data_converter.h>

#include "support/bench.h"
#include "support/files.h"
#include "support/services.h"
#include "text/sample_text.h"

namespace {

using namespace CryptoPP;

constexpr double kGoal = 1.1;
constexpr double kMemoryGoalMiB = 32;

const std::string kText = bench::sampleText(bench::kMiB);
const COBuffer kBuffer(kText.data(), kText.size());

ICSDataConverter& converter() {
    return *test::app()->obtainCSDataConverterFactory()->obtainCSDataConverter();
}

template <class Filter, class... Options>
std::string bareFilter(Options... options) {
    std::string output;
    // The argument true pumps the whole text through while the source is being constructed, so
    // output is complete on the next line. Each Crypto++ stage owns the one attached to it, which
    // is why nothing here deletes the filter or the sink.
    const StringSource source(kText, true, new Filter(new StringSink(output), options...));
    return output;
}

const std::string kGzipped = bareFilter<Gzip>();
const COBuffer kGzippedBuffer(kGzipped.data(), kGzipped.size());

std::string bareGunzip() {
    std::string output;
    const StringSource source(kGzipped, true, new Gunzip(new StringSink(output)));
    return output;
}

/// The sample text in code page 1252: mostly ASCII, with a letter of its upper half in every word or so.
const std::string kWestern = [] {
    std::string text = kText;
    // Looks at one byte in seven and replaces it only where it is an 'e', so the length stays that
    // of the sample text.
    for (size_t index = 0; index < text.size(); index += 7) {
        if (text[index] == 'e') text[index] = '\xE9';
    }
    return text;
}();

std::string bareIcuToUtf8() {
    // Twice the input is enough as long as no byte grows to more than two: 0xE9 becomes C3 A9. A
    // character such as the euro sign, 0x80 in this code page, would take three. The resize below
    // cuts the buffer to the length that ICU returns.
    std::string output(kWestern.size() * 2, '\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_convert("UTF-8", "windows-1252", output.data(), static_cast<int32_t>(output.size()),
                                        kWestern.data(), static_cast<int32_t>(kWestern.size()), &status);
    output.resize(static_cast<size_t>(length));
    return output;
}

template <class Hash>
std::string bareHash() {
    Hash hash;
    std::string output;
    const StringSource source(kText, true, new HashFilter(hash, new HexEncoder(new StringSink(output))));
    return output;
}

bool registerPair(const std::string& name, auto ours, auto bare) {
    const std::string baseline = name + "Bare";
    // Registers the baseline first, as in Sha1Bare and then Sha1. The lambdas run long after this
    // function has returned, so they capture by value.
    benchmark::RegisterBenchmark(baseline.c_str(), [=](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(bare());
    });
    return benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(ours());
        bench::compareWith(state, baseline, kGoal);
    });
}

// The array exists for its initializers, which register the pairs before main runs. Each element
// is the returned benchmark pointer turned into a bool.
[[maybe_unused]] const bool kRegistered[] = {
    registerPair(
        "Sha1", [] { return converter().hashWithSHA(kText); }, bareHash<SHA1>),
    registerPair(
        "Sha256", [] { return converter().hashWithSHA256(kText); }, bareHash<SHA256>),
    registerPair(
        "Md5", [] { return converter().hashWithMD5(kText); }, bareHash<Weak::MD5>),
    registerPair(
        "Base64", [] { return converter().encodeToBase64(kText); }, [] { return bareFilter<Base64Encoder>(false); }),
    registerPair(
        "Gzip", [] { return test::own(converter().gzipBuffer(kBuffer)); }, bareFilter<Gzip>),
    registerPair(
        "Gunzip", [] { return test::own(converter().ungzipBuffer(kGzippedBuffer)); }, bareGunzip),
    registerPair(
        "ToUtf8", [] { return converter().convertToUTF8(kWestern, 1252); }, bareIcuToUtf8),
};

/// Runs a file operation on a sparse file of 1 GiB.
void onHugeFile(benchmark::State& state, int (*operation)(const std::string& path)) {
    const test::TempDirectory folder;
    const std::string path = folder / "huge";
    test::writeFile(path, kText);
    // Only the sample text at the front is stored data; the rest of the file is a hole that reads
    // as zeros.
    std::filesystem::resize_file(path, 1024 * bench::kMiB);

    // Starts after the file is prepared, so that only the operation counts. With 32 MiB allowed
    // for a 1 GiB input, an operation that held the whole file in memory would miss the goal.
    const bench::MemoryGrowth growth(state, kMemoryGoalMiB);
    for (auto _ : state) {
        if (operation(path) != 0) state.SkipWithError("the operation failed");
    }
}

void HashHugeFile(benchmark::State& state) {
    onHugeFile(state, [](const std::string& path) {
        std::string digest;
        return converter().hashFileWithSHA256(path, digest);
    });
}
BENCHMARK(HashHugeFile)->Iterations(1);

void GzipHugeFile(benchmark::State& state) {
    onHugeFile(state, [](const std::string& path) { return converter().gzipFile(path, path + ".gz"); });
}
BENCHMARK(GzipHugeFile)->Iterations(1);

void UngzipHugeFile(benchmark::State& state) {
    onHugeFile(state, [](const std::string& path) {
        // The compressed file is made within the pass, so the time and the memory peak cover
        // compression as well. A failure there returns its code before anything is unpacked.
        if (const int error = converter().gzipFile(path, path + ".gz")) return error;
        return converter().ungzipFile(path + ".gz", path + ".back");
    });
}
BENCHMARK(UngzipHugeFile)->Iterations(1);

/// Converts many short names and keeps them, as a host that lists a folder does: each result holds
/// about its own size.
void ConvertedNamesKept(benchmark::State& state) {
    constexpr int kNames = 20'000;
    // 8 MiB over 20,000 names is about 419 bytes each, including the vector's own storage. Results
    // that each kept a touched kilobyte of spare room would need about 20 MB. The names are gone
    // when growth is read, but the peak still shows them.
    const bench::MemoryGrowth growth(state, 8);
    for (auto _ : state) {
        std::vector<std::string> names;
        names.reserve(kNames);
        for (int index = 0; index < kNames; ++index) {
            names.push_back(converter().convertToUTF8("file" + std::to_string(index) + ".txt", 1252));
        }
        benchmark::DoNotOptimize(names);
    }
}
BENCHMARK(ConvertedNamesKept)->Iterations(1);

}  // namespace
