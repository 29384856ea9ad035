#include <cstdio>
#include <functional>
#include <future>

#include <sys/stat.h>

#include "http/fixture.h"
#include "support/multipart.h"

namespace {

using namespace testing;
using namespace std::string_literals;

struct Transfer : test::HttpFixture {
    test::ScriptedServer server;
};

TEST_F(Transfer, SendsEachMethodWithItsHeadersAndBody) {
    for (const auto& [method, sent] :
         {std::pair{"post", "POST"}, {"PUT", "PUT"}, {"patch", "PATCH"}, {"DELETE", "DELETE"}}) {
        auto request = make(method, server.url + "/echo");
        request.setContentType("text/x");
        request.addHeaderParams("X-Own", "1");
        request.setHTTPBody("a\0b"s);
        EXPECT_THAT(send(request), AllOf(StartsWith(sent + " /echo\n"s), EndsWith("\n\na\0b"s),
                                         HasSubstr("Pragma: no-cache\nCache-Control: no-cache, no-store, "
                                                   "must-revalidate\nContent-Type: text/x\nX-Own: 1\n")));

        request.addFieldParams("field", "x\0y"s);
        if (sent != "DELETE"s) {
            EXPECT_THAT(send(request), AllOf(HasSubstr("name=\"field\"\r\n\r\nx\0y\r\n"s), Not(HasSubstr("a\0b"s))));
        }
    }
    auto empty = make("POST", server.url);
    EXPECT_THAT(send(empty), HasSubstr("Content-Length: 0\n"));
    auto head = make("HEAD", server.url);
    EXPECT_EQ(send(head), "");
    EXPECT_EQ(response->getResponseCode(), 201);
    EXPECT_THAT(response->getHeaderParams(), Contains(Pair("X-Time", "12:30:00")));
}

TEST_F(Transfer, RefusesTextsThatCouldForgeARequest) {
    std::vector<CMHTTPRequest> requests(7, make("GET", server.url));
    requests[0].setMethod("GET / HTTP/1.1\r\n");
    requests[1].setContentType("a\nb");
    requests[2].addHeaderParams("a\0b"s, "");
    requests[3].addHeaderParams("a", "b\r");
    // libcurl would read the URL up to the zero byte, and ask for another resource.
    requests[4].setURL(server.url + "/files/public\0/../private/report"s);
    // So would it a login or a path.
    requests[5].setUseAuthPassword(true);
    requests[5].setAuthUserName("ann\0eve"s);
    requests[6].setCookieKey(folder / "cookies\0/../other"s);
    for (auto& request : requests) EXPECT_EQ(test::takeError(transfer->setupRequest(&request)).code, "QZErrorHTTP");
    EXPECT_EQ(perform(), "600 Request is not set up");
}

TEST_F(Transfer, FailuresNameTheirStep) {
    const test::ReservedPort closed;
    auto request = make("GET", "http://127.0.0.1:" + closed.text());
    EXPECT_THAT(send(request),
                AllOf(StartsWith("600 "), EndsWith(" (http_start 7). Please check your network connection.")));
    request.setURL(server.url + "/broken");
    EXPECT_THAT(send(request), EndsWith("(http_start 18)."));
    EXPECT_EQ(response, nullptr);

    request.setURL(server.url);
    transfer->setDataHandler([](const char*, uint64_t) { throw 1; });
    EXPECT_THAT(send(request), EndsWith("(http_start 23)."));
    transfer.reset(http->createHTTP(nullptr));
    EXPECT_EQ(send(request), "600 Cannot initializes http");
}

TEST_F(Transfer, ASetUpEndsWhenAnotherTransferTakesTheSession) {
    auto mine = make("GET", server.url + "/mine");
    auto theirs = make("GET", server.url + "/theirs");
    ASSERT_EQ(transfer->setupRequest(&mine), 0);
    ASSERT_EQ(test::own(http->createHTTP(session.get()))->setupRequest(&theirs), 0);
    EXPECT_EQ(perform(), "600 Request is not set up");
    EXPECT_THAT(send(mine), StartsWith("GET /mine"));
}

TEST_F(Transfer, TheHandlersFollowTheUploadAndThenTheAnswer) {
    std::string pieces;
    std::pair<double, double> progress;
    transfer->setDataHandler([&](const char* data, uint64_t length) { pieces.append(data, length); });
    transfer->setProgressHandler([&](double total, double now) { progress = {total, now}; });
    auto request = make("POST", server.url);
    request.setHTTPBody(std::string(3 << 20, 'x'));
    const std::string body = send(request);
    EXPECT_TRUE(body.ends_with(request.getHTTPBody()) && pieces == body);
    EXPECT_THAT(progress, Pair(body.size(), body.size()));

    request.setURL(server.url + "/login");
    send(request);
    EXPECT_THAT(progress, Pair(3 << 20, 3 << 20)) << "an answer without a body";
}

TEST_F(Transfer, ABodyOrAFormIsSentWholeAgainWhenLibcurlSendsItAgain) {
    auto request = make("POST", server.url);
    request.setUseAuthPassword(true);
    request.setAuthUserName("ann");
    request.setHTTPBody("a\0b"s);
    for (const bool isForm : {false, true}) {
        if (isForm) request.addFieldParams("field", "x\0y"s);
        const std::string sent = isForm ? "name=\"field\"\r\n\r\nx\0y\r\n"s : "\n\na\0b"s;
        for (const char* method : {"POST", "PUT"}) {
            request.setMethod(method);
            for (const char* path : {"/login", "/refuse", "/fresh"}) {
                request.setURL(server.url + path);
                EXPECT_THAT(send(request), AllOf(StartsWith(method + " "s + path), HasSubstr(sent)));
            }
        }
    }
}

TEST_F(Transfer, ACopiedResponseAndATakenBodyOutliveTheResponse) {
    auto request = make("GET", server.url);
    const std::string body = send(request);
    const CMHTTPResponse copy = *response;
    const auto taken = test::own(response->getBuffer());
    response->setBuffer(nullptr);
    EXPECT_EQ(CMHTTPResponse(*response).getBuffer(), nullptr);
    response.reset();
    EXPECT_EQ(taken->toString(), body);
    EXPECT_EQ(copy.getBuffer()->toString(), body);
    EXPECT_EQ(copy.getResponseCode(), 201);
}

TEST_F(Transfer, CancelEndsAStallOnANewOrReusedConnectionAndHarmsNoLaterRequest) {
    auto stall = make("GET", server.url + "/stall");
    auto echo = make("GET", server.url + "/echo");
    for (int round = 0; round < 2; ++round) {
        auto sending = std::async(std::launch::async, [&] { return send(stall); });
        ASSERT_EQ(server.process.readLine(), "stalling");
        transfer->cancel();
        EXPECT_THAT(sending.get(), EndsWith("(http_start 42)."));
        transfer->cancel();
        EXPECT_THAT(send(echo), StartsWith("GET /echo"));
    }
}

TEST_F(Transfer, TheCookieFileIsWrittenAfterEachTransfer) {
    auto request = make("GET", server.url);
    request.setCookieKey(test::withBackslashes(folder / "cookies"));
    send(request);
    EXPECT_THAT(test::readFile(folder / "cookies"), HasSubstr("visit\t1"));

    const auto other = test::own(http->createHTTPSession());
    transfer.reset(http->createHTTP(other.get()));
    EXPECT_THAT(send(request), HasSubstr("Cookie: visit=1"));
}

TEST_F(Transfer, APipeOrADeviceAtAFileThatLibcurlOpensFailsTheSetupAtOnce) {
    const std::string pipe = folder / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "device");
    // Nobody writes into the pipe, and the device never ends: opened by name, either would hold the transfer.
    const std::vector<std::function<void(CMHTTPRequest&, const std::string&)>> uses = {
        [](CMHTTPRequest& request, const std::string& path) { request.setCookieKey(path); },
        [](CMHTTPRequest& request, const std::string& path) {
            request.setVerifyCACertificate(true);
            request.setCertCAPath(path);
        },
        [](CMHTTPRequest& request, const std::string& path) {
            request.setUseCertificate(true);
            request.setCertPath(path);
        },
        [](CMHTTPRequest& request, const std::string& path) {
            request.setUseCertificate(true);
            request.setCertKeyPath(path);
        },
    };
    for (const std::string& path : {pipe, folder / "device"}) {
        for (size_t use = 0; use < uses.size(); ++use) {
            auto request = make("GET", server.url);
            uses[use](request, path);
            EXPECT_EQ(send(request), "600 Not a regular file: " + path) << use;
        }
    }
}

TEST_F(Transfer, ADownloadReplacesItsFileOnlyOnceASuccessfulAnswerHasArrivedWhole) {
    transfer.reset(http->createHTTPForDownload(session.get()));
    const std::string former = "the former content";
    test::writeFile(folder / "file", former);
    std::filesystem::permissions(folder / "file",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto request = make<CMHTTPRequestDownload>("GET", server.url);
    request.setTargetFilePath(folder / "file");
    const auto isLeftAsItWas = [&] {
        EXPECT_EQ(test::readFile(folder / "file"), former);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "a file left beside it";
    };

    const test::ReservedPort closed;
    request.setURL("http://127.0.0.1:" + closed.text());
    EXPECT_THAT(send(request), EndsWith("(http_start 7). Please check your network connection."));
    isLeftAsItWas();

    request.setURL(server.url + "/broken");
    EXPECT_THAT(send(request), EndsWith("(http_start 18)."));
    isLeftAsItWas();

    request.setURL(server.url + "/stall");
    auto sending = std::async(std::launch::async, [&] { return send(request); });
    ASSERT_EQ(server.process.readLine(), "stalling");
    // The new file has no name yet, so that not even a killed process would leave it behind.
    isLeftAsItWas();
    transfer->cancel();
    EXPECT_THAT(sending.get(), EndsWith("(http_start 42)."));
    isLeftAsItWas();

    // The explanation of a refusal is in the response.
    request.setURL(server.url + "/missing");
    EXPECT_EQ(send(request), R"({"error":"none"})");
    EXPECT_EQ(response->getResponseCode(), 404);
    isLeftAsItWas();

    request.setURL(server.url);
    request.setContentType("text/x");
    EXPECT_EQ(send(request), "");
    EXPECT_EQ(response->getResponseCode(), 201);
    EXPECT_THAT(test::readFile(folder / "file"),
                AllOf(StartsWith("GET /"), EndsWith("\n\n"), Not(HasSubstr("text/x"))));
    EXPECT_EQ(std::filesystem::status(folder / "file").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    request.setTargetFilePath("/dev/full");
    for (const size_t size : {1, 1 << 20}) {
        request.setHTTPBody(std::string(size, 'x'));
        send(request);
        EXPECT_EQ(response, nullptr);
    }
    request.setTargetFilePath(folder / "missing/file");
    EXPECT_THAT(send(request), StartsWith("Cannot open file."));
}

TEST_F(Transfer, ACodedBodyThatStopsBeforeTheEndOfItsCodingFails) {
    std::string coded;
    for (int number = 0; number < 25'000; ++number) {
        char line[9];
        std::snprintf(line, sizeof line, "%07d\n", number);
        coded += line;
    }
    test::writeFile(folder / "file", "the former content");
    for (const char* coding : {"/gzip", "/deflate"}) {
        SCOPED_TRACE(coding);
        transfer.reset(http->createHTTP(session.get()));
        auto plain = make("GET", server.url + coding);
        EXPECT_EQ(send(plain), coded);
        plain.setURL(server.url + coding + "/cut");
        EXPECT_THAT(send(plain), EndsWith("(http_start 61)."));
        // A trailer is no new answer.
        plain.setURL(server.url + coding + "/cut/trailer");
        EXPECT_THAT(send(plain), EndsWith("(http_start 61)."));

        transfer.reset(http->createHTTPForDownload(session.get()));
        auto request = make<CMHTTPRequestDownload>("GET", server.url + coding + "/cut");
        request.setTargetFilePath(folder / "file");
        EXPECT_THAT(send(request), EndsWith("(http_start 61)."));
        EXPECT_EQ(test::readFile(folder / "file"), "the former content");
    }
    auto request = make<CMHTTPRequestDownload>("GET", server.url + "/gzip");
    request.setTargetFilePath(folder / "file");
    EXPECT_EQ(send(request), "");
    EXPECT_EQ(test::readFile(folder / "file"), coded);

    // What readers of gzip and zlib take; an unknown coding is refused.
    transfer.reset(http->createHTTP(session.get()));
    for (const auto& [path, body] :
         {std::pair{"/gzip/two", coded},
          {"/deflate/bare", coded},
          {"/deflate/bare/chunked", coded},
          {"/gzip/br", "600 Unrecognized or bad HTTP Content or Transfer-Encoding (http_start 61)."}}) {
        auto plain = make("GET", server.url + path);
        EXPECT_EQ(send(plain), body) << path;
    }
}

TEST_F(Transfer, ACodedBodyExpandsNoFurtherThanOneCodingCan) {
    // Kept short, so that a failure does not print the body.
    const auto sendShort = [&](CMHTTPRequest& request) { return send(request).substr(0, 100); };
    auto plain = make("GET", server.url + "/gzip/zeros");
    const std::string zeros = send(plain);
    EXPECT_TRUE(zeros == std::string(16 << 20, '\0')) << zeros.size();
    // Codings nested over each other would make a small body into any size.
    plain.setURL(server.url + "/gzip/nested");
    EXPECT_THAT(sendShort(plain), EndsWith("(http_start 61)."));

    test::writeFile(folder / "file", "the former content");
    transfer.reset(http->createHTTPForDownload(session.get()));
    auto request = make<CMHTTPRequestDownload>("GET", server.url + "/gzip/nested");
    request.setTargetFilePath(folder / "file");
    EXPECT_THAT(sendShort(request), EndsWith("(http_start 61)."));
    EXPECT_EQ(test::readFile(folder / "file"), "the former content");
}

TEST_F(Transfer, ADownloadOverAProtocolWithoutHTTPStatusesReplacesItsFile) {
    transfer.reset(http->createHTTPForDownload(session.get()));
    test::writeFile(folder / "source", std::string(3 << 20, 's'));
    test::writeFile(folder / "file", "the former content");
    auto request = make<CMHTTPRequestDownload>("GET", "file://" + (folder / "source"));
    request.setTargetFilePath(folder / "file");
    EXPECT_EQ(send(request), "");
    EXPECT_EQ(test::readFile(folder / "file"), std::string(3 << 20, 's'));

    request.setURL("file://" + (folder / "absent"));
    EXPECT_THAT(send(request), EndsWith("(http_start 37)."));
    EXPECT_EQ(test::readFile(folder / "file"), std::string(3 << 20, 's'));

    // libcurl would wait for the pipe's writer for good, and read a device without end.
    ASSERT_EQ(mkfifo((folder / "a pipe").c_str(), 0600), 0);
    for (const std::string& url : {"file://" + folder / "a%20pipe", "file://localhost/dev/zero"s, "FILE:/dev/zero"s}) {
        request.setURL(url);
        EXPECT_THAT(send(request), StartsWith("600 Not a regular file: ")) << url;
    }
    EXPECT_EQ(test::readFile(folder / "file"), std::string(3 << 20, 's'));
}

TEST_F(Transfer, UploadedFileNamesReadBackAsGiven) {
    transfer.reset(http->createHTTPForUpload(session.get()));
    test::writeFile(folder / "data", "x");
    const std::pair<std::string, std::string> names[] = {{"rest_file", "rest_file"},
                                                         {"Grüße 日本語.txt", "Grüße 日本語.txt"},
                                                         {R"(a "b" \c.txt)", R"(a "b" \c.txt)"},
                                                         {"line\r\nContent-Type: x", "line%0D%0AContent-Type: x"}};
    auto request = make<CMHTTPRequestUpload>("POST", server.url);
    std::string expected;
    for (const auto& [name, seen] : names) {
        auto& file = request.getFileParams().emplace_back();
        file.setName("part " + name);
        file.setFileName(name);
        file.setFilePath(folder / "data");
        expected += "part " + seen + "\t" + seen + "\n";
    }
    EXPECT_EQ(test::readFileParts(send(request)), expected + "--\n" + expected);
}

TEST_F(Transfer, AZeroByteInAFormPartsNameIsRefused) {
    // libcurl would read the name only up to it, and send the part under another name.
    auto fields = make("POST", server.url);
    fields.addFieldParams("role\0admin"s, "x");
    EXPECT_EQ(test::takeError(transfer->setupRequest(&fields)).code, "QZErrorHTTP");

    transfer.reset(http->createHTTPForUpload(session.get()));
    test::writeFile(folder / "data", "x");
    for (const auto& [name, fileName] : {std::pair{"file\0other"s, "data"s}, {"file"s, "report.txt\0.exe"s}}) {
        auto request = make<CMHTTPRequestUpload>("POST", server.url);
        auto& file = request.getFileParams().emplace_back();
        file.setName(name);
        file.setFileName(fileName);
        file.setFilePath(folder / "data");
        EXPECT_EQ(test::takeError(transfer->setupRequest(&request)).code, "QZErrorHTTP");
    }
}

TEST_F(Transfer, AnUploadOfAPipeOrADeviceFailsAtOnce) {
    // Neither states its length, which the part would announce as 0 and send empty.
    transfer.reset(http->createHTTPForUpload(session.get()));
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    for (const std::string& path : {folder / "pipe", "/dev/zero"s}) {
        auto request = make<CMHTTPRequestUpload>("POST", server.url);
        auto& file = request.getFileParams().emplace_back();
        file.setName("file");
        file.setFilePath(path);
        EXPECT_EQ(send(request), "600 Not a regular file: " + path);
    }
}

TEST_F(Transfer, AnUploadSendsItsFilesWholeOrFailsAtOnce) {
    transfer.reset(http->createHTTPForUpload(session.get()));
    // Larger than what the loopback connection holds, so that an early demand for a login comes in
    // the middle of the file.
    const std::string content = "\xEF\xBB\xBF\0"s + std::string(8 << 20, 'x');
    test::writeFile(folder / "big", content);
    test::writeFile(folder / "empty", "");
    auto request = make<CMHTTPRequestUpload>("POST", server.url);
    request.addFieldParams("field", "last");
    request.getFileParams().emplace_back();
    for (const char* name : {"empty", "big"}) {
        auto& file = request.getFileParams().emplace_back();
        file.setName("file");
        file.setFileName(name);
        file.setFileContentType("text/x");
        file.setFilePath(folder / name);
    }
    const auto isWhole = AllOf(HasSubstr("filename=\"empty\"\r\nContent-Type: text/x\r\n\r\n\r\n--"),
                               HasSubstr("filename=\"big\"\r\nContent-Type: text/x\r\n\r\n" + content + "\r\n--"),
                               HasSubstr("\r\nlast\r\n"));
    EXPECT_TRUE(Value(send(request), isWhole));
    EXPECT_TRUE(Value(perform(), isWhole));

    // libcurl sends the form again, from its start, after a demand for a login (also one that comes
    // while the file is being sent), and on a new connection when the one that it reused turns out dead.
    request.setUseAuthPassword(true);
    request.setAuthUserName("ann");
    request.setRequestTimeout(20);
    for (const char* method : {"POST", "PUT"}) {
        request.setMethod(method);
        for (const char* path : {"/login", "/refuse", "/fresh"}) {
            request.setURL(server.url + path);
            EXPECT_TRUE(Value(send(request), isWhole)) << method << path;
        }
    }

    request.setMethod("POST");
    request.setURL(server.url + "/login");
    test::writeFile(folder / "big", content + "grown");
    EXPECT_THAT(perform(), EndsWith("(http_start 42)."));
    test::writeFile(folder / "big", "shrunk");
    EXPECT_THAT(perform(), EndsWith("(http_start 42)."));
    std::filesystem::remove(folder / "big");
    EXPECT_THAT(perform(), EndsWith("(http_start 42)."));
    EXPECT_THAT(send(request), StartsWith("Cannot open file."));
}

}  // namespace
