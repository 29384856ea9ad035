#include <atomic>
#include <future>

#include <gmock/gmock.h>

#include <qz/http/ics_http_server.h>
#include <qz/sockets/ics_socket_service.h>

#include "support/process.h"
#include "support/services.h"

namespace {

using test::takeError;
using testing::HasSubstr;
using Params = std::map<std::string, std::string>;

/// A client that says exactly what the test wants, or nothing.
class RawClient {
public:
    explicit RawClient(uint16_t port) {
        sockets_->createSocket(QZ::Socket::SocketType::TCP, QZ::Socket::AddressFamily::IPv4, &socket_);
        EXPECT_EQ(sockets_->connectSocket(socket_, "127.0.0.1", port), 0);
    }
    ~RawClient() { sockets_->freeSocket(socket_); }

    void send(const std::string& text) {
        const COBuffer bytes(text.data(), text.size());
        EXPECT_EQ(sockets_->sendData(socket_, &bytes), 0);
    }

private:
    const std::unique_ptr<ICSSocketService> sockets_{test::app()->obtainCSSocketServiceFactory()->create()};
    STSocket* socket_ = nullptr;
};

class Listener : public testing::Test {
protected:
    Listener() { EXPECT_EQ(listener->startServer(0, port), 0); }

    int wait(int32_t timeout = 60'000) {
        return listener->waitForRedirect(timeout, {"p", "q", "r"}, params, &cancel, &cancelled);
    }
    std::string url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port) + target; }

    const std::unique_ptr<ICSHTTPServer> listener{test::app()->obtainCSHTTPServerFactory()->create()};
    uint16_t port = 0;
    Params params;
    bool cancel = false;
    bool cancelled = false;
};

TEST_F(Listener, AnswersThePreflightThenRedirectsDespiteSilentConnections) {
    const RawClient silent(port);
    RawClient{port};
    test::ChildProcess browser({"curl", "-si", "--noproxy", "*", "-X", "OPTIONS", url("/"), "--next", "-si",
                                "--noproxy", "*", url("/callback?q&p=a%2Bb+c&q=%zz%4&p=2")});
    ASSERT_EQ(wait(), 0);
    EXPECT_EQ(params, (Params{{"p", "a+b c"}, {"q", "%zz4"}, {"r", ""}}));

    EXPECT_THAT(takeError(listener->sendRedirect("/\r\nSet-Cookie: x")).message, HasSubstr("line break"));
    EXPECT_EQ(listener->sendRedirect("https://example.org/done"), 0);
    const std::string seen = browser.readToEnd();
    EXPECT_THAT(seen, HasSubstr("HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: "));
    EXPECT_THAT(seen, HasSubstr("HTTP/1.1 302 Found\r\nLocation: https://example.org/done\r\n"));
}

TEST_F(Listener, AnsweringPreflightsDoesNotCountAgainstTheTimeOutYetCannotHoldItForever) {
    // Preflights every 40 ms for about 600 ms, then the redirect.
    const auto startBrowser = [&] {
        return std::make_unique<test::ChildProcess>(
            std::vector<std::string>{QZ_TEST_PYTHON, "-c",
                                     "import socket, sys, time\n"
                                     "def ask(text):\n"
                                     "    with socket.create_connection(('127.0.0.1', int(sys.argv[1]))) as s:\n"
                                     "        s.sendall(text.encode())\n"
                                     "        return s.makefile('rb').readline().decode().strip()\n"
                                     "print('ready', flush=True)\n"
                                     "for _ in range(15):\n"
                                     "    print(ask('OPTIONS / HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n'), flush=True)\n"
                                     "    time.sleep(0.04)\n"
                                     "print(ask('GET /?p=late HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n'), flush=True)\n",
                                     std::to_string(port)});
    };
    // The interpreter's start is not the listener's concern.
    auto browser = startBrowser();
    ASSERT_EQ(browser->readLine(), "ready");
    ASSERT_EQ(wait(400), 0);
    EXPECT_EQ(params["p"], "late");
    EXPECT_EQ(listener->sendResponse("done"), 0);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(browser->readLine(), "HTTP/1.1 204 No Content");
    EXPECT_EQ(browser->readLine(), "HTTP/1.1 200 OK");

    // What is not counted is bounded by the time-out once more.
    browser = startBrowser();
    ASSERT_EQ(browser->readLine(), "ready");
    EXPECT_EQ(takeError(wait(100)).message, "OAuth redirect timed out.");
}

TEST_F(Listener, SendsOnePageEvenAfterLongHeaders) {
    test::ChildProcess browser(
        {"curl", "-s", "--noproxy", "*", "-H", "Cookie: " + std::string(9000, 'c'), url("/?p=1")});
    ASSERT_EQ(wait(), 0);
    EXPECT_EQ(listener->sendResponse("größe"), 0);
    EXPECT_EQ(browser.readToEnd(), "größe");
    EXPECT_EQ(browser.wait(), 0);
    EXPECT_EQ(takeError(listener->sendResponse("")).message, "No active HTTP client connection to respond to.");
}

TEST_F(Listener, APartialRequestHoldsUpNeitherTimeOutNorCancelAndIsReadWhole) {
    RawClient browser(port);
    browser.send("GET /?p=fir");
    EXPECT_EQ(takeError(wait(30)).message, "OAuth redirect timed out.");

    auto waiting = std::async(std::launch::async, [&] { return wait(-1); });
    std::atomic_ref(cancel).store(true);
    EXPECT_EQ(waiting.get(), 0);
    EXPECT_TRUE(cancelled);

    cancel = false;
    browser.send("st HTTP/1.1\r\n\r\n");
    ASSERT_EQ(wait(), 0);
    EXPECT_EQ(params["p"], "first");
}

TEST_F(Listener, OtherRequestsEndTheWait) {
    const std::pair<std::string, const char*> cases[] = {
        {"POST / HTTP/1.1\r\n", "Expected GET authentication request signature."},
        {"GET /\n", "Malformed HTTP Redirect URI signature."},
        {"GET /" + std::string(5000, 'x'), "Invalid browser HTTP redirect request pattern."}};
    for (const auto& [request, message] : cases) {
        RawClient browser(port);
        browser.send(request);
        EXPECT_EQ(takeError(wait()).message, message);
    }
}

}  // namespace
