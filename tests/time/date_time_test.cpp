#include <tuple>

#include <gtest/gtest.h>

#include <qz/qz.h>

#include "support/process.h"
#include "support/services.h"

namespace {

using namespace QZ::DateTimeService;
using namespace std::string_literals;

CODateTime parsed(const std::string& text) {
    CODateTime value;
    bool hasDate = false;
    bool hasTime = false;
    EXPECT_TRUE(value.smartParseDateTimeFromString(text, hasDate, hasTime)) << text;
    return value;
}

struct DateTime : testing::Test {
    ~DateTime() override { unsetenv("TZ"); }
    std::unique_ptr<ICSDateTimeService> service = test::own(test::app()->obtainCSDateTimeServiceFactory()->create());
};

TEST_F(DateTime, ParsesAndFormats) {
    const char* const cases[][3] = {
        {"2024-03-05T10:20:30.250+05:30", "%Y-%m-%d %H:%M:%S", "2024-03-05 10:20:30.25+5:30"},
        {"2024/3/5 1:2:3 -0045", "%Y%m%dT%H%M%S", "20240305T010203-0:45"},
        {"-123:05:09", "%H:%M:%S", "-123:05:09"},
        {"T102030.9999999", "%d/%m %H.%M.%S", "00/00 10.20.30.9999999"},
        {"2024-03-05", "Date: %Y-%m-%d", "2024-03-05"},
        // Without month or day: each prints 00, and every other character of the format stands.
        {"10:20:30", "Alarm at %H:%M! Wake up", "Alarm at 10:20! Wake up"},
        {"10:20:30", "Hi! %d.%m.%Y", "Hi! 00.00.0"},
        {"10:20:30", "100%%m %%d%m!", "100%m %d00!"},
        // The fraction follows the seconds, not a literal "%S".
        {"10:20:30.25", "%H:%M:%%S", "10:20:%S"},
        {"2024-03-05T10:20:30.25", "%Y%%S", "2024%S"},
        {"2024-03-05T10:20:30.25", "%%%S", "%30.25"},
        // A "%" that ends the format is text too, as in strftime.
        {"2024-03-05T10:20:30", "100%", "100%"},
        {"10:20:30", "%H%", "10%"},
    };
    for (const auto& [text, format, expected] : cases) EXPECT_EQ(parsed(text).formatDateTime(format), expected);
    for (const char* text : {"99999999999-1-1 1:1:1", "1-1-1 1:1:1+99999999999:0", "2024-03-05"}) {
        EXPECT_FALSE(CODateTime().parseDateTimeFromString(text)) << text;
    }
}

TEST_F(DateTime, WritesEveryFractionSoThatItReadsBack) {
    const char* const cases[][2] = {
        {".0000004", ".0000004"},
        {".000000001", ".000000001"},
        {".123456789", ".123456789"},
        {".9999999", ".9999999"},
        {".25", ".25"},
        {".000", ".000"},
        {".0000005000", ".0000005"},
    };
    for (const auto& [fraction, expected] : cases) {
        const CODateTime value = parsed("2024-03-05 10:20:30"s + fraction);
        const std::string text = value.formatDateTime();
        EXPECT_EQ(text, "2024-03-05 10:20:30"s + expected);
        EXPECT_NEAR(parsed(text).millisec, value.millisec, 1e-8) << fraction;
    }

    // A host's value finer than nine digits is written to the nearest of them; one set but below the
    // digits asked for is "000", not an empty text, which would mean not set.
    const std::tuple<double, const char*, const char*> hostValues[] = {
        {1.0 / 3, ".000333333", "000"},
        {0.0000016, ".000000002", "000"},
        {0.0000001, ".000", "000"},
        {123.45678912, ".123456789", "123"},
    };
    for (const auto& [millisec, expected, threeDigits] : hostValues) {
        CODateTime value = parsed("2024-03-05 10:20:30");
        value.millisec = millisec;
        EXPECT_EQ(value.formatDateTime(), "2024-03-05 10:20:30"s + expected) << millisec;
        EXPECT_EQ(value.obtainMillisec(3), threeDigits) << millisec;
    }
}

TEST_F(DateTime, FollowsTheFormatBehindTheSeconds) {
    const char* const cases[][3] = {
        {"%H:%M:%S-%Y-%m-%d", "10:20:30-2024-03-05", "2024-03-05 10:20:30"},
        {"%H:%M:%S-%Y-%m-%d", "10:20:30.5-2024-03-05", "2024-03-05 10:20:30.5"},
        {"%H:%M:%S+%Y-%m-%d", "10:20:30+2024-03-05", "2024-03-05 10:20:30"},
        {"%H:%M:%S %Y-%m-%d", "10:20:30.5+05:30 2024-03-05", "2024-03-05 10:20:30.5+5:30"},
    };
    for (const auto& [format, text, expected] : cases) {
        CODateTime value;
        EXPECT_TRUE(value.parseDateTimeFromString(text, format)) << text;
        EXPECT_EQ(value.formatDateTime(), expected) << text;
    }
}

TEST_F(DateTime, SplitsInstantsBefore1970AsPythonDoes) {
    std::vector<std::string> command{QZ_TEST_PYTHON, "-c", R"(
import datetime, sys
for ticks in map(int, sys.argv[1:]):
    d = datetime.datetime(1970, 1, 1) + datetime.timedelta(microseconds=ticks // 10)
    print(f"{d.year:04}-{d.month:02}-{d.day:02} {d.hour:02}:{d.minute:02}:{d.second:02}.{d.microsecond // 1000:03}",
          d.isoweekday() % 7, ticks // 10**7)
)"};
    constexpr int64_t kDay = 864'000'000'000;
    std::vector<int64_t> timePoints = {-1, -10'000, -5'000'000, -kDay, -kDay - 1, -kDay + 1, 1, 0};
    uint64_t seed = 0x9E3779B97F4A7C15U;
    for (int count = 0; count < 200; ++count) {
        seed = seed * 6364136223846793005U + 1442695040888963407U;
        timePoints.push_back(-static_cast<int64_t>(seed % 621'355'968'000'000'000U));  // back to the year 1
    }
    for (const int64_t timePoint : timePoints) command.push_back(std::to_string(timePoint));

    std::string ours;
    for (const int64_t timePoint : timePoints) {
        const CODateTime value = service->obtainUTCDateTimeFromTimePoint(timePoint);
        char line[80];
        std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d.%03d %d %lld\n", value.year, value.month,
                      value.day, value.hour, value.minute, value.second, std::max(0, static_cast<int>(value.millisec)),
                      service->obtainWeekdayFromTimePoint(timePoint),
                      static_cast<long long>(service->convertTimePointToTime(timePoint, false)));
        ours += line;
    }
    EXPECT_EQ(ours, test::run(command).output);
    EXPECT_EQ(service->obtainWeekdayFromDateTime(parsed("1969-12-31 23:59:59.500")), 3);
    EXPECT_EQ(service->obtainWeekdayFromDateTime(parsed("1969-12-31 23:59:59.500+01")), 3);
}

TEST_F(DateTime, ReadsShortYearsAndEveryFormOfOffset) {
    CODateTime value;
    ASSERT_TRUE(value.parseDateTimeFromString("2024-3-5", "%y-%m-%d"));
    EXPECT_EQ(std::pair(value.year, value.isTwoDigitYear), std::pair(24, true));
    ASSERT_TRUE(value.parseDateTimeFromString("12345", "%Y"));
    EXPECT_EQ(std::pair(value.year, value.isTwoDigitYear), std::pair(1234, false));

    const char* const cases[][2] = {{"Z", "00:00:00"},         {"+5", "05:00:00+5"},   {"+530", "05:30:00+5:30"},
                                    {"-:45", "23:15:00-0:45"}, {"530", "06:00:00+30"}, {"+99999999999:0", "00:00:00"}};
    for (const auto& [offset, expected] : cases) {
        const CODateTime shifted = service->obtainDateTimeAtOffset(0, offset);
        EXPECT_EQ(shifted.formatDateTime("%H:%M:%S"), expected);
        EXPECT_EQ(service->convertDateTimeToTimePoint(shifted), 0) << offset;
    }
}

TEST_F(DateTime, ComparesFields) {
    EXPECT_TRUE(parsed("10:00:00+05") == parsed("10:00:00-05"));
    EXPECT_TRUE(parsed("-02:00:00") < parsed("-01:00:00"));
    EXPECT_TRUE(parsed("10:00:00.0") > parsed("10:00:00"));
}

TEST_F(DateTime, FollowsTheZoneThroughGapsOverlapsAndBefore1970) {
    const char* const cases[][3] = {
        {"EST5EDT,M3.2.0,M11.1.0", "2024-03-10 02:30:00", "2024-03-10 07:30:00"},
        {"EST5EDT,M3.2.0,M11.1.0", "2024-11-03 01:30:00", "2024-11-03 05:30:00"},
        {"IST-5:30", "1900-03-01 05:00:00", "1900-02-28 23:30:00"},
    };
    for (const auto& [zone, local, utc] : cases) {
        setenv("TZ", zone, 1);
        EXPECT_EQ(service->obtainUTCDateTime(service->convertDateTimeToTime(parsed(local), true)).formatDateTime(),
                  utc);
    }
    EXPECT_EQ(service->obtainDateTimeFromTime(-1, false).formatDateTime(), "1970-01-01 05:29:59");
    EXPECT_EQ(service->obtainUTCDateTimeFromTimePoint(-10'000).formatDateTime(), "1969-12-31 23:59:59.999");
    EXPECT_EQ(service->obtainUTCDateTimeFromTimePoint(-1).formatDateTime(), "1969-12-31 23:59:59.999");
    EXPECT_EQ(service->obtainDateTimeAtOffset(0, "-0800").formatDateTime(), "1969-12-31 16:00:00-8");
    EXPECT_EQ(service->obtainWeekday(-1), 3);
}

TEST_F(DateTime, ComputesPeriods) {
    using enum TimeUnit;
    using enum PeriodKind;
    const CODateTime now = parsed("2024-05-30 10:30:00");
    const auto text = [](const auto& range) {
        return range.first.formatDateTime("%F ") + range.second.formatDateTime("%F");
    };
    EXPECT_EQ(text(service->obtainPeriodRange(now, Current, Quarter, 1, Year)), "2024-04-01 2024-07-01");
    EXPECT_EQ(text(service->obtainPeriodRange(now, LastIncludingCurrent, Month, 3, Day)), "2024-02-29 2024-05-31");
    EXPECT_EQ(text(service->obtainPeriodRange(now, NextExcludingCurrent, Day, 7, Day)), "2024-05-31 2024-06-07");
    EXPECT_EQ(text(service->obtainSpanRange(Year, now, Month, true)), "2024-01-01 2024-06-01");
    EXPECT_EQ(text(service->obtainPeriodRange(now, LastExcludingCurrent, Month, 17, Month)), "2022-12-01 2024-05-01");
    EXPECT_TRUE(service->obtainPeriodRange(now, NextIncludingCurrent, Day, 1, Month).second == CODateTime());

    const auto seconds =
        service->obtainPeriodRange(parsed("2024-12-31 23:59:59.999"), LastIncludingCurrent, Second, 1, Second);
    EXPECT_EQ(seconds.second.formatDateTime(), "2025-01-01 00:00:00.000");
}

}  // namespace
