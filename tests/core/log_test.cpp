/*
 * Captures what the log functions send to the host's logger and checks category, text, level and
 * order. The last test reads a child's stderr instead.
 */
#include <gmock/gmock.h>

#include <qz/core/libqz_log.h>

#include "support/log_capture.h"

namespace {

using Level = test::LogCapture::Level;
using Line = test::LogCapture::Line;

TEST(Log, LinesReachTheLoggerOfTheHostsFactory) {
    const test::LogCapture log;
    const auto token = qzLogCritical("one");
    EXPECT_TRUE(token.interval.valid);
    qzLogDetail("feature", "two", token);
    // An empty token is accepted, and the line is still logged.
    qzLogDuration("three", {}, Level::Normal);
    EXPECT_THAT(log.lines(),
                testing::ElementsAre(Line{"", "one", Level::Critical}, Line{"feature", "two", Level::Detail},
                                     Line{"", "three", Level::Normal}));
}

TEST(Log, AFailedAssertionNamesItsCallerAndReturns) {
    const test::LogCapture log;
    const auto here = std::source_location::current();
    qzAssert(true, here);
    qzAssert(&log, here);
    // A failed assertion with an empty source location logs nothing; the single expected message
    // comes from the null pointer below.
    qzAssert(false, std::source_location());
    qzAssert(static_cast<void*>(nullptr), here);
    EXPECT_THAT(log.messages(), testing::ElementsAre(std::string("qzAssert | ") + here.function_name() + " | " +
                                                     std::to_string(here.line())));
}

TEST(LogDeathTest, UnderCIACriticalMessageShowsNoBox) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto report = [] {
        // CI counts as set even when its value is empty.
        setenv("CI", "", 1);
        // The "%s" must come out unchanged, which shows that the message is not used as a format
        // string.
        qzReportCriticalMessage("100%s");
        std::_Exit(0);
    };
    EXPECT_EXIT(report(), testing::ExitedWithCode(0), testing::Eq("\nxxxxx\n100%s\n\n"));
}

}  // namespace
