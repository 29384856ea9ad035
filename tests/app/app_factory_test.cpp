/*
 * Checks how many error centers exist by comparing the addresses that different app factories
 * return. `errorsOf` is the path the tests share, from an app factory through its error center
 * factory to the center. The registered app factory is global to the process, so a test that
 * replaces it puts the default back before its own goes out of scope.
 */
#include <future>
#include <latch>
#include <set>

#include <gtest/gtest.h>

#include <qz/app/cs_app_factory.h>
#include <qz/core/ics_error_center.h>

#include "support/services.h"

namespace {

ICSErrorCenter* errorsOf(QZ::ICSAppFactory& app) {
    return app.obtainCSErrorCenterFactory()->obtainCSErrorCenter();
}

TEST(AppFactory, ThreadsThatStartTogetherGetOneInstance) {
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<std::future<ICSErrorCenter*>> results;
    for (int i = 0; i < kThreads; ++i) {
        results.push_back(std::async(std::launch::async, [&] {
            // Needs `std::launch::async` above: a deferred task would run alone inside `get` and
            // wait here for ever.
            start.arrive_and_wait();
            return errorsOf(*QZ::obtainAppFactory());
        }));
    }
    std::set<ICSErrorCenter*> instances;
    for (auto& result : results) instances.insert(result.get());
    EXPECT_EQ(instances.size(), 1U);
}

TEST(AppFactory, AHostsFactorySharesTheCoreButASecondCoreDoesNot) {
    ICSErrorCenter* shared = errorsOf(*test::app());
    {
        QZ::CSAppFactory host;
        QZ::setAppFactory(&host);
        EXPECT_EQ(QZ::obtainAppFactory(), &host);
        EXPECT_EQ(errorsOf(host), shared);
        QZ::setAppFactory(nullptr);
    }
    EXPECT_EQ(errorsOf(*test::app()), shared);

    QZ::CSAppFactoryCore second;
    EXPECT_NE(errorsOf(second), shared);
}

TEST(AppFactory, ObtainCachesWhatAnOverriddenCreateMakesAndRetriesAfterAFailure) {
    struct Factory : CSErrorCenterFactory {
        using CSErrorCenterFactory::CSErrorCenterFactory;
        ICSErrorCenter* createCSErrorCenter() override {
            // The failure must leave nothing cached: the first obtain throws, the next one calls
            // this again, and the last reuses the result, so `calls` ends at 2.
            if (++calls == 1) throw std::bad_alloc();
            return CSErrorCenterFactory::createCSErrorCenter();
        }
        int calls = 0;
    } factory(test::app());

    EXPECT_THROW(factory.obtainCSErrorCenter(), std::bad_alloc);
    EXPECT_EQ(factory.obtainCSErrorCenter(), factory.obtainCSErrorCenter());
    EXPECT_EQ(factory.calls, 2);
}

}  // namespace
