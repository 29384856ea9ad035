/*
 * Measures HTTP transfers against local servers: small answers over a pooled session, the set-up
 * of requests with many headers, and a large file sent both ways. bareCurlGet drives libcurl
 * directly and gives the baseline for pooledGet, which may take at most one and a half times as
 * long. The benchmarks that transfer through the library share send, which runs one transfer and
 * deletes it.
 */
#include <curl/curl.h>
#include <dlfcn.h>

#include <qz/qz.h>

#include "support/bench.h"
#include "support/servers.h"
#include "support/services.h"

namespace {

using test::app;
using test::own;

// nginx closes a kept-alive connection after a set number of requests; the high limit keeps
// reconnects out of the timing.
constexpr char kSmallAnswers[] = "keepalive_requests 100000000; return 200 hello;";

// Takes ownership of `transfer` and deletes it on success and failure alike. The response is read
// only once perform has returned 0; if the set-up fails it is still null, which delete accepts. A
// redirect counts as a failure too, since codes from 300 up are refused.
void send(benchmark::State& state, ICSHTTP* transfer, CMHTTPRequest& request) {
    CMHTTPResponse* response = nullptr;
    if (transfer->setupRequest(&request) != 0 || transfer->perform(&response) != 0 ||
        response->getResponseCode() >= 300) {
        state.SkipWithError("the transfer failed");
    }
    delete response;
    delete transfer;
}

void bareCurlGet(benchmark::State& state) {
    qzLoadCurlLibrary();
    void* library = dlopen("libcurl.so.4", RTLD_NOW);
    const auto setopt = reinterpret_cast<decltype(&curl_easy_setopt)>(dlsym(library, "curl_easy_setopt"));
    const auto perform = reinterpret_cast<decltype(&curl_easy_perform)>(dlsym(library, "curl_easy_perform"));
    CURL* easy = reinterpret_cast<decltype(&curl_easy_init)>(dlsym(library, "curl_easy_init"))();

    const test::TempDirectory folder;
    const test::Nginx nginx(folder, kSmallAnswers);
    (setopt)(easy, CURLOPT_URL, ("http://127.0.0.1:" + nginx.port.text()).c_str());
    // The plus turns the lambda into a plain function pointer, which a variadic call needs.
    // libcurl aborts a transfer unless the callback returns the number of bytes it was given; the
    // second argument is always 1, so the third is that number.
    const auto discard = +[](char*, size_t, size_t size, void*) { return size; };
    (setopt)(easy, CURLOPT_WRITEFUNCTION, discard);
    for (auto _ : state) {
        if (perform(easy) != CURLE_OK) state.SkipWithError("the transfer failed");
    }
    reinterpret_cast<decltype(&curl_easy_cleanup)>(dlsym(library, "curl_easy_cleanup"))(easy);
}
BENCHMARK(bareCurlGet)->UseRealTime()->MinTime(2);

void pooledGet(benchmark::State& state) {
    qzLoadCurlLibrary();
    const test::TempDirectory folder;
    const test::Nginx nginx(folder, kSmallAnswers);
    const auto pools = own(app()->obtainCSHTTPPoolCenterFactory()->create());
    pools->initialize(1);
    CMHTTPRequest request;
    request.setURL("http://127.0.0.1:" + nginx.port.text());
    for (auto _ : state) {
        CMHTTPSession* session = pools->acquireHTTPSession(nullptr);
        // The transfer is deleted inside send, so it is gone before its session returns to the
        // pool.
        send(state, app()->obtainCSHTTPFactory()->createHTTP(session), request);
        pools->releaseHTTPSession(session);
    }
    pools->finalize();
    bench::compareWith(state, "bareCurlGet", 1.5);
}
BENCHMARK(pooledGet)->UseRealTime()->MinTime(2);

void setUpManyHeaders(benchmark::State& state) {
    qzLoadCurlLibrary();
    ICSHTTPFactory* http = app()->obtainCSHTTPFactory();
    const auto session = own(http->createHTTPSession());
    const auto transfer = own(http->createHTTP(session.get()));
    CMHTTPRequest request;
    request.setURL("http://127.0.0.1/");
    for (int64_t i = 0; i < state.range(0); ++i) request.addHeaderParams("X-Header-" + std::to_string(i), "value");
    for (auto _ : state) {
        if (transfer->setupRequest(&request) != 0) state.SkipWithError("the set-up failed");
    }
    // Gives the header count to the linear fit requested at registration; the loop only repeats
    // the set-up and never performs the transfer.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(setUpManyHeaders)->Arg(10'000)->Arg(100'000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void downloadAndUploadOneGibibyte(benchmark::State& state) {
    qzLoadCurlLibrary();
    const test::TempDirectory folder;
    test::writeFile(folder / "large", "");
    // resize_file needs an existing file, hence the empty one written first.
    std::filesystem::resize_file(folder / "large", 1 << 30);
    const test::Nginx nginx(folder, "");
    const test::ScriptedServer sink;

    CMHTTPRequestDownload download;
    download.setURL("http://127.0.0.1:" + nginx.port.text() + "/large");
    download.setTargetFilePath(folder / "copy");
    CMHTTPRequestUpload upload;
    upload.setMethod("POST");
    upload.setURL(sink.url + "/sink");
    upload.getFileParams().emplace_back().setName("file");
    upload.getFileParams().back().setFilePath(folder / "copy");

    ICSHTTPFactory* http = app()->obtainCSHTTPFactory();
    const auto session = own(http->createHTTPSession());
    // The goal is 32 MiB, so holding the 1024 MiB file in memory in either direction would far
    // exceed it.
    const bench::MemoryGrowth growth(state, 32);
    for (auto _ : state) {
        send(state, http->createHTTPForDownload(session.get()), download);
        // Sends the copy that the download has just written, so the order of the two matters.
        send(state, http->createHTTPForUpload(session.get()), upload);
    }
}
BENCHMARK(downloadAndUploadOneGibibyte)->Iterations(1);

}  // namespace
