#include <future>
#include <set>

#include <qz/http/ics_http_pool_center.h>

#include "http/fixture.h"

namespace {

struct Pool : test::HttpFixture {
    ~Pool() override { pools->finalize(); }

    const std::unique_ptr<ICSHTTPPoolCenter> pools{test::app()->obtainCSHTTPPoolCenterFactory()->create()};
};

TEST_F(Pool, ASecondReleaseGivesNoSecondPlace) {
    pools->initialize(1);
    CMHTTPSession* only = pools->acquireHTTPSession(this);
    pools->releaseHTTPSession(only);
    pools->releaseHTTPSession(only);
    EXPECT_EQ(pools->acquireHTTPSession(this), only);
    EXPECT_NE(pools->acquireHTTPSession(nullptr), only);

    auto next = std::async(std::launch::async, [&] { return pools->acquireHTTPSession(this); });
    EXPECT_EQ(next.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    pools->releaseHTTPSession(only);
    EXPECT_EQ(next.get(), only);
}

TEST_F(Pool, WithoutSharedDataNothingIsLentAndNobodyWaits) {
    pools->initialize(1, nullptr);
    EXPECT_EQ(pools->acquireHTTPSession(this), nullptr);
    EXPECT_EQ(pools->acquireHTTPSession(this), nullptr);
}

TEST_F(Pool, AllSessionsShareTheirCookies) {
    const test::ScriptedServer server;
    pools->initialize(2);
    auto request = make("GET", server.url);
    for (const bool isFirst : {true, false}) {
        request.setCookieKey(folder / (isFirst ? "first" : "second"));
        transfer.reset(http->createHTTP(pools->acquireHTTPSession(this)));
        EXPECT_EQ(send(request).find("Cookie: visit=1") == std::string::npos, isFirst);
    }
    transfer.reset();
}

TEST_F(Pool, SixteenThreadsShareFourSessions) {
    const test::Nginx nginx(folder, "return 200 $connection;");
    pools->initialize(4);
    const auto fetch = [&] {
        std::set<std::string> connections;
        for (int i = 0; i < 20; ++i) {
            CMHTTPSession* lent = pools->acquireHTTPSession(this);
            const auto own = test::own(http->createHTTP(lent));
            auto request = make("GET", "http://127.0.0.1:" + nginx.port.text());
            CMHTTPResponse* answer = nullptr;
            EXPECT_EQ(own->setupRequest(&request) + own->perform(&answer), 0);
            pools->releaseHTTPSession(lent);
            if (answer) connections.insert(test::own(answer)->getBuffer()->toString());
        }
        return connections;
    };
    std::vector<std::future<std::set<std::string>>> threads;
    for (int i = 0; i < 16; ++i) threads.push_back(std::async(std::launch::async, fetch));
    std::set<std::string> connections;
    for (auto& thread : threads) connections.merge(thread.get());
    EXPECT_LE(connections.size(), 4U);
}

}  // namespace
