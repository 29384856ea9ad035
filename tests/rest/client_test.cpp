#include <future>
#include <thread>

#include <sys/stat.h>

#include "rest/fixture.h"
#include "support/files.h"
#include "support/llm_provider.h"
#include "support/log_capture.h"
#include "support/process.h"
#include "support/servers.h"

namespace {

using testing::AllOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;

struct Client : test::RestFixture {
    ~Client() override {
        if (session.getHTTPPoolCenter()) pools->finalize();
    }

    void usePool(int size) {
        pools->initialize(size);
        session.setHTTPPoolCenter(pools.get());
    }

    int get() {
        auto request = make<CMRestGetRequest>();
        return send(&ICSRestAction::sendGetRequest, request);
    }

    int stream(QZ::Rest::StreamEventHandler handler) {
        auto request = make<CMRestPostRequest>();
        request.setResponseProtocol(CMRestResponseProtocol::ServerSentEvents);
        request.setStreamEventHandler(std::move(handler));
        return send(&ICSRestAction::sendPostStreamRequest, request);
    }

    void stallAfterOneEvent() { answerRaw("HTTP/1.1 200 OK\r\nContent-Length: 999\r\n\r\ndata: first\n\n"); }

    std::unique_ptr<ICSHTTPPoolCenter> pools{test::app()->obtainCSHTTPPoolCenterFactory()->create()};
};

TEST_F(Client, StreamsFragmentedToolCallsIntoAnAccumulator) {
    const std::string events = R"(data: {"text":"Looking."}

data: {"slot":0,"id":"a","tool":"weather","input":"{\"city\":\"Pa"}

data: {"slot":1,"id":"b","tool":"clock","input":"{\"off"}

: keep-alive

data: {"slot":0,"input":"ris\"}"}

data: {"slot":1,"input":"set\":2}"}
data: [DONE]
)";
    answerInChunks(events, 7);
    test::ProviderAdapter adapter;
    test::ProviderAnswer answer(&adapter, true);
    const auto accumulate = [&](const STRestStreamEvent& event) {
        answer.processResponse(event.data);
        if (event.done) answer.finalize();
    };
    ASSERT_EQ(stream(accumulate), 0);

    EXPECT_THAT(lastRequest(), HasSubstr("\r\nAccept: text/event-stream\r\n"));
    EXPECT_EQ(response->getBufferString(), events);
    EXPECT_EQ(answer.getContent(), "Looking.");
    std::vector<std::string> calls;
    for (const COToolCall& call : answer.getToolCalls()) {
        const COToolParameter& argument = call.parameters.at(0);
        calls.push_back(call.id + ' ' + call.name + ' ' + argument.name + '=' + argument.getString());
    }
    EXPECT_THAT(calls, testing::ElementsAre("a weather city=Paris", "b clock offset=2"));
}

TEST_F(Client, DeliversEventsOnlyWithBothProtocolAndHandler) {
    answerWith(200, "data: a\n\n");
    EXPECT_EQ(stream({}), 0);

    auto request = make<CMRestGetRequest>();
    int delivered = 0;
    request.setStreamEventHandler([&](const auto&) { ++delivered; });
    EXPECT_EQ(send(&ICSRestAction::sendGetRequest, request), 0);
    EXPECT_EQ(delivered, 0);
    request.setResponseProtocol(CMRestResponseProtocol::ServerSentEvents);
    EXPECT_EQ(send(&ICSRestAction::sendGetRequest, request), 0);
    EXPECT_EQ(delivered, 1);
}

TEST_F(Client, EveryFailureGivesAnEmptyResponseAndFreesItsPlaceInThePool) {
    usePool(1);
    const auto expectFailure = [&](int error) {
        EXPECT_EQ(test::takeError(error).code, "QZErrorHTTP");
        EXPECT_EQ(response->getStatusCode(), 0);
        EXPECT_EQ(response->getBufferString(), "");
    };
    stallAfterOneEvent();
    expectFailure(stream([&](const auto&) { client->cancelRequest(); }));
    expectFailure(stream([](const auto&) { throw std::runtime_error("from the host"); }));
    settings.setRequestTimeout(1);
    expectFailure(get());
    settings.setRequestTimeout(0);
    session.setAuthorizationHeaderValue("t\r\nX-Forged: 1");
    expectFailure(get());

    session.setAuthorizationHeaderValue("");
    answerWith(200, "");
    EXPECT_EQ(get(), 0);
}

TEST_F(Client, PoolWithoutSessionsIsAnError) {
    pools->initialize(1, nullptr);
    session.setHTTPPoolCenter(pools.get());
    EXPECT_EQ(test::takeError(get()).message, "The HTTP session pool gave no session");
}

TEST_F(Client, AnotherThreadCancelsAStalledAnswerOnANewAndOnAReusedConnection) {
    usePool(1);
    for (int round = 0; round < 2; ++round) {
        stallAfterOneEvent();
        std::promise<void> stalled;
        const std::jthread canceller([&] {
            stalled.get_future().wait();
            client->cancelRequest();
        });
        EXPECT_EQ(test::takeError(stream([&](const auto&) { stalled.set_value(); })).code, "QZErrorHTTP");

        answerWith(200, "");
        EXPECT_EQ(get(), 0);
    }
}

TEST_F(Client, CancelsNeverHarmAnotherClientOfThePool) {
    usePool(1);
    const auto other = newClient(&session);
    const std::jthread canceller([&](const std::stop_token& stop) {
        while (!stop.stop_requested()) {
            client->cancelRequest();
            std::this_thread::yield();
        }
    });
    auto request = make<CMRestGetRequest>();
    for (int round = 0; round < 100; ++round) {
        test::takeError(get());
        CMRestResourceResponse* received = nullptr;
        EXPECT_EQ(test::takeError(other->sendGetRequest(&request, &received)).message, "");
        delete received;
    }
}

TEST_F(Client, SixteenThreadsShareAPoolOfFour) {
    usePool(4);
    std::vector<std::jthread> threads;
    for (int index = 0; index < 16; ++index) {
        threads.emplace_back([&] {
            const auto sender = newClient(&session);
            auto request = make<CMRestGetRequest>();
            for (int round = 0; round < 10; ++round) {
                CMRestResourceResponse* received = nullptr;
                EXPECT_EQ(sender->sendGetRequest(&request, &received), 0);
                delete received;
            }
        });
    }
    threads.clear();
    EXPECT_LE(connectionCount(), 4);
}

TEST_F(Client, TakesTheCookieFileFromItsSessionOrElseFromTheSettings) {
    const test::TempDirectory folder;
    settings.setCookieKeyRoot(folder / "cookies");
    answerRaw("HTTP/1.1 200 OK\r\nSet-Cookie: k=v\r\nContent-Length: 0\r\n\r\n");
    client = newClient(nullptr);
    ASSERT_EQ(get(), 0);
    ASSERT_EQ(get(), 0);
    EXPECT_THAT(lastRequest(), HasSubstr("Cookie: k=v"));

    client = newClient(&session);
    ASSERT_EQ(get(), 0);
    EXPECT_THAT(lastRequest(), Not(HasSubstr("Cookie")));
}

TEST_F(Client, APipeAtTheCookieOrAuthorityPathOfTheSettingsFailsAtOnce) {
    const test::TempDirectory folder;
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    settings.setCookieKeyRoot(folder / "pipe");
    client = newClient(nullptr);
    EXPECT_EQ(test::takeError(get()).message, "600 Not a regular file: " + (folder / "pipe"));

    settings.setCookieKeyRoot("");
    settings.setVerifyServerCertificate(true);
    settings.setCACertificatePath(folder / "pipe");
    client = newClient(nullptr);
    EXPECT_EQ(test::takeError(get()).message, "600 Not a regular file: " + (folder / "pipe"));
}

TEST_F(Client, VerifiesCertificatesUnlessToldOtherwiseAtCreation) {
    const test::TempDirectory folder;
    const std::string pem = folder / "server.pem";
    ASSERT_EQ(test::run({"openssl", "req", "-x509", "-newkey", "ed25519", "-noenc", "-subj", "/CN=test", "-addext",
                         "subjectAltName=IP:127.0.0.1", "-keyout", pem, "-out", pem})
                  .exitCode,
              0);
    test::ChildProcess server({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", pem, "-no_dhe", "-www"});
    const std::string greeting = server.readLine();
    ASSERT_THAT(greeting, testing::StartsWith("ACCEPT "));

    CMRestGetRequest request;
    request.setURL("https://" + greeting.substr(greeting.find(' ') + 1));
    const auto isAccepted = [&] {
        return test::takeError(send(&ICSRestAction::sendGetRequest, request)).message.empty();
    };
    settings.setVerifyServerCertificate(false);
    EXPECT_FALSE(isAccepted());
    settings.setCACertificatePath(pem);
    EXPECT_TRUE(isAccepted());

    settings.setCACertificatePath("");
    client = newClient(nullptr);
    EXPECT_TRUE(isAccepted());
    client.reset(test::app()->obtainCSRestActionFactory()->create(nullptr, nullptr));
    EXPECT_FALSE(isAccepted());
}

TEST_F(Client, LogsUrlsAndBodiesButNoCredentials) {
    const test::LogCapture log;
    session.setAuthorizationHeaderValue("Bearer secret-token");
    settings.setUseProxy(true);
    settings.setProxyHost("127.0.0.1");
    settings.setProxyPort(port());
    settings.setProxyUserName("me");
    const auto security = test::own(test::app()->obtainCSSecurityCenterFactory()->createCSSecurityCenter());
    settings.setProxyPasswordEncrypted(security->encryptToHexWithDefaultKey("secret-word"));

    CMRestPutRequest request;
    request.setURL("http://service.invalid/a");
    COJson json("[1]");
    request.updateJson(&json);
    answerRaw("HTTP/1.1 407 X\r\nProxy-Authenticate: Basic\r\nContent-Length: 3\r\n\r\nwho");
    test::takeError(send(&ICSRestAction::sendPutRequest, request));
    EXPECT_THAT(lastRequest(), HasSubstr("Proxy-Authorization: Basic bWU6c2VjcmV0LXdvcmQ="));
    const std::string tag = "rest:action:send_request_general:";
    EXPECT_THAT(log.messages(),
                testing::IsSupersetOf({tag + "request\n[rest request] PUT http://service.invalid/a\n\n[1]",
                                       tag + "response\n[rest response] [http 407]\nwho"}));

    answerRaw("HTTP/9 nonsense\r\n\r\n");
    const STError error = test::takeError(send(&ICSRestAction::sendPutRequest, request));
    EXPECT_EQ(log.lines().back(),
              (test::LogCapture::Line{
                  "", tag + "response\n[rest no response]\n[rest http error][QZErrorHTTP][" + error.message + ']',
                  test::LogCapture::Level::Critical}));
    EXPECT_THAT(log.messages(), testing::Each(AllOf(Not(HasSubstr("secret")), Not(HasSubstr("bWU6")))));
}

TEST_F(Client, TheLogsLeaveOutTheUrlsPassword) {
    const test::LogCapture log;
    const test::ReservedPort closed;
    const std::string host = "127.0.0.1:" + std::to_string(port());
    // Also a password that holds an "@", which libcurl refuses.
    const std::pair<std::string, std::string> urls[] = {
        {"http://ann:S3cretPw@" + host + "/ok", "http://ann@" + host + "/ok"},
        {"http://ann:S3c@retPw@" + host + "/ok?to=a:b@c", "http://ann@" + host + "/ok?to=a:b@c"},
        {"http://ann:S3cretPw@127.0.0.1:" + closed.text() + "/ok", "http://ann@127.0.0.1:" + closed.text() + "/ok"},
        // libcurl takes one to three slashes after the scheme.
        {"HTTP:/ann:S3cretPw@" + host + "/ok", "HTTP:/ann@" + host + "/ok"},
        {"http:///ann:S3cretPw@" + host + "/ok", "http:///ann@" + host + "/ok"}};
    for (const auto& [url, logged] : urls) {
        CMRestGetRequest request;
        request.setURL(url);
        test::takeError(send(&ICSRestAction::sendGetRequest, request));
        EXPECT_THAT(log.messages(), Contains(HasSubstr("[rest request] GET " + logged)));
    }
    EXPECT_THAT(log.messages(), testing::Each(AllOf(Not(HasSubstr("S3c")), Not(HasSubstr("retPw")))));
}

}  // namespace
