/*
 * Drives one logger per test through `init`, `log` and `finalize`, and compares the log file with
 * what was logged. Lines are written in the background, so the fixture's `finish` finalizes before
 * it reads the file. The tests cover the columns, the cutting of long messages, repeated use,
 * threads that log while the logger stops, and files that cannot be created or written in full.
 * Many run once for batched and once for flushed output, which should differ in no line.
 */
#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <sys/resource.h>

#include <qz/qz.h>

#include "support/files.h"
#include "support/services.h"

namespace {

using namespace QZ::EventLogger;
using enum VerboseLevel;
using testing::HasSubstr;

/// A line of the process's status, such as "Threads" or "VmSize", as a number.
long processStatus(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // The colon keeps a longer name with the same beginning from matching. `std::stol` skips
        // the blanks before the number and stops at a unit such as kB.
        if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
    }
    throw std::runtime_error("no " + name + " in the process's status");
}

struct Logger : testing::Test {
    void init(int outputs, Formatter formatter = {}) {
        // The third flag starts the file anew, so a test can call this repeatedly and count the
        // lines of its last run. Tests that pass false there add to the file.
        logger->init(folder / "logs", "App", outputs, true, true, true, Normal, std::move(formatter));
    }

    std::string finish() {
        logger->finalize();
        return test::readFile(folder / "logs/App.log");
    }

    // Declared before the logger, so the logger is destroyed while its folder still exists.
    const test::TempDirectory folder;
    const std::unique_ptr<ICSEventLogger> logger = test::own(test::app()->obtainCSEventLoggerFactory()->create());
};

TEST_F(Logger, WritesTheLinesOfItsLevelInColumns) {
    // Refused because `init` has not run yet.
    EXPECT_FALSE(logger->log("", "early", Critical).valid);
    init(BatchedFile);
    EXPECT_FALSE(logger->log("", "detail", Detail).valid);
    // Its time point is then moved back by 7500 s, given in nanoseconds, so the line that refers
    // to it shows a duration of 2:05 hr.
    auto token = logger->log("F", "M", Critical);
    *token.timePoint -= 7'500'000'000'000;
    logger->setLogWithTimestamp(false);
    logger->log("", std::string(5000, 'x'), token, Normal);
    logger->logDuration("F", "M", {false, {}, 3'603'007'000'000}, Normal);

    const std::string text = finish();
    EXPECT_THAT(text, testing::ContainsRegex(
                          "^[0-9 ]{6,} \\| [-0-9]{10} [:0-9]{8}\\.[0-9]{3} \\| -{10} \\| xxx \\| F \\| M\r\n"));
    // Without a timestamp the column stays, filled with blanks. Of the 5000 characters 4090
    // remain, since the marker before the message takes 6 of the 4096 bytes.
    EXPECT_THAT(text,
                HasSubstr("|" + std::string(24, ' ') + "|    2:05 hr |     | " + std::string(4090, 'x') + "\r\n"));
    // 3603007 ms is 1 h, 0 min, 3 s and 7 ms. The parts are not padded, so 7 ms reads ".7".
    EXPECT_THAT(text, HasSubstr("|     | ----- Total Duration ----- | 1:0:3.7 (3603007ms) | F | M\r\n"));
}

TEST_F(Logger, CutsALongMessageBetweenCharacters) {
    init(BatchedFile);
    // The message part is a marker of 6 bytes and the message. Of its characters, those that end
    // within 4096 bytes are kept.
    std::vector<std::string> expected;
    for (const std::string character : {"\u00e9", "\u20ac", "\U0001F600"}) {
        // `before` is the number of bytes ahead of the first character. For the euro sign, 3 bytes
        // long, it runs from 4093 to 4096: at 4093 the character ends at 4096 and is kept, at 4094
        // it would end at 4097 and is dropped whole, leaving 4094 bytes.
        for (size_t before = 4096 - character.size(); before <= 4096; ++before) {
            logger->log("", std::string(before - 6, 'x') + character + character, Normal);
            expected.push_back(before + character.size() == 4096 ? "4096 " + character : std::to_string(before) + " ");
        }
    }
    std::istringstream lines(finish());
    std::vector<std::string> ends;
    for (std::string line; std::getline(lines, line);) {
        // Starts 3 into the separator, so that the 6 bytes of the marker are included, and drops
        // the '\r' that `std::getline` leaves at the end.
        const std::string part = line.substr(line.find(" |     | ") + 3, line.size() - line.find(" |     | ") - 4);
        // What follows the last 'x' is the character that was kept, if there is one.
        ends.push_back(std::to_string(part.size()) + " " + part.substr(part.find_last_of('x') + 1));
    }
    EXPECT_EQ(ends, expected);
}

TEST_F(Logger, WritesEachLineOnceToBothKindsOfFile) {
    // Both kinds write to the same file, so a line written by each would make the count 200.
    init(BatchedFile | FlushedFile);
    for (int i = 0; i < 100; ++i) logger->log("", "line " + std::to_string(i), Normal);
    const std::string text = finish();
    EXPECT_EQ(std::ranges::count(text, '\n'), 100);
    EXPECT_THAT(text, testing::ContainsRegex("line 0\r\n(.*\r\n){98}.*line 99\r\n$"));
}

TEST_F(Logger, RunsAgainAndAgainWithTheSameThreadsAndMemory) {
    const auto cycle = [&](int outputs) {
        init(outputs);
        logger->log("", "line", Normal);
        logger->finalize();
    };
    for (const int outputs : {int{BatchedFile}, int{FlushedFile}, BatchedFile | FlushedFile}) {
        // Lets the number of threads and the memory settle before they are measured.
        for (int i = 0; i < 20; ++i) cycle(outputs);
        const long threads = processStatus("Threads");
        const long addressSpace = processStatus("VmSize");
        for (int i = 0; i < 300; ++i) cycle(outputs);
        // One thread left behind per cycle would add 300.
        EXPECT_EQ(processStatus("Threads"), threads);
        // In kB: far less than the stacks of 300 threads.
        EXPECT_LT(processStatus("VmSize") - addressSpace, 256 * 1024) << outputs;
    }
}

TEST_F(Logger, AFormatterTakesThePlaceOfTheFile) {
    std::string names;
    // Collects the names of the fields. The time is passed beside them, so it is not among the
    // names.
    init(BatchedFile, [&](const Fields& fields, const CODateTime&, VerboseLevel) {
        for (const auto& field : fields) names += field.first + ' ';
        return names;
    });
    logger->log("", "M", Normal);
    // `names` is read only after this, when the line has been formatted.
    logger->finalize();
    EXPECT_EQ(names, "THREAD_ID DURATION MSG ");
    // With a formatter, not even the folder is created.
    EXPECT_FALSE(std::filesystem::exists(folder / "logs"));
}

TEST_F(Logger, EveryLineAcceptedBesideFinalizeIsWritten) {
    for (const int outputs : {BatchedFile, FlushedFile}) {
        init(outputs);
        std::atomic<int> accepted = 0;
        std::vector<std::jthread> threads(8);
        for (auto& thread : threads) {
            thread = std::jthread([&] {
                while (logger->log("", "line", Normal).valid) ++accepted;
            });
        }
        while (accepted < 500) std::this_thread::yield();
        // Finalizes while the eight threads are still logging; the refusal that follows ends their
        // loops.
        const std::string text = finish();
        // Joins the threads, so that each accepted line has been counted before the comparison.
        threads.clear();
        EXPECT_EQ(std::ranges::count(text, '\n'), accepted);
    }
}

TEST_F(Logger, StopsWhenTheFileCannotBeCreated) {
    // Takes the folder's path, so the folder, and with it the log, cannot be created.
    test::writeFile(folder / "logs", "a file in the folder's place");
    init(BatchedFile | FlushedFile);
    while (logger->log("", "line", Normal).valid) std::this_thread::yield();
    // Lines are refused now, but the logger still counts as enabled.
    EXPECT_TRUE(logger->isEnabled());
}

using LoggerDeathTest = Logger;

TEST_F(LoggerDeathTest, AWriteThatFindsNoRoomLeavesOnlyWholeLines) {
    // In this style the child runs the test anew in a process of its own instead of going on from
    // a bare fork, which copies just the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int outputs : {int{BatchedFile}, int{FlushedFile}}) {
        const auto fillUpAndRecover = [&] {
            // A whole cycle for each message, adding to the file, so that the third shows whether
            // the logger recovered from the second.
            const auto run = [&](const std::string& message) {
                logger->init(folder / "logs", "App", outputs, true, true, false, Normal, nullptr);
                logger->log("", message, Normal);
                logger->finalize();
            };
            run("before");
            // A limit of the file's size fails a write as a full disk does, after what still fits.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            const rlim_t unlimited = limit.rlim_cur;
            // 100 bytes of room for a line of over 300: part of it fits before the write fails.
            // Only the soft limit is changed, so it can be raised again.
            limit.rlim_cur = std::filesystem::file_size(folder / "logs/App.log") + 100;
            setrlimit(RLIMIT_FSIZE, &limit);
            run(std::string(300, 'y'));
            limit.rlim_cur = unlimited;
            setrlimit(RLIMIT_FSIZE, &limit);
            run("after");

            const std::string text = test::readFile(folder / "logs/App.log");
            std::fputs(text.c_str(), stderr);
            // No 'y' may remain, so the part that did fit has to be taken back. As '.' matches no
            // line break here, the expression allows exactly two lines.
            const bool isWhole = text.find('y') == std::string::npos &&
                                 std::regex_match(text, std::regex(".* \\| before\r\n.* \\| after\r\n"));
            std::_Exit(isWhole ? 0 : 1);
        };
        EXPECT_EXIT(fillUpAndRecover(), testing::ExitedWithCode(0), "") << outputs;
    }
}

TEST_F(Logger, ALineAfterOneThatWasCutShortBeginsALineOfItsOwn) {
    for (const int outputs : {int{BatchedFile}, int{FlushedFile}}) {
        // Ends without a line break, as a write that was interrupted would leave it.
        test::writeFile(folder / "logs/App.log", "cut short");
        logger->init(folder / "logs", "App", outputs, true, true, false, Normal, nullptr);
        logger->log("", "after", Normal);
        // The break is added before the new line and the old text is kept.
        EXPECT_THAT(finish(), testing::MatchesRegex("cut short\r\n[^\r\n]* \\| after\r\n")) << outputs;
    }
}

TEST_F(Logger, RemovesOnlyItsOwnOldLogs) {
    // Each file with whether it stays. The name "C++(" has characters that are special in a
    // regular expression, so it must be matched literally. Kept are another extension, another
    // name, and a folder that is merely called like a log, together with its file.
    const std::pair<std::string, bool> kept[] = {{"C++(.log", false},
                                                 {"C++(_17.log", false},
                                                 {"C++(.catalog", true},
                                                 {"Other.log", true},
                                                 {"C++(_d.log/f", true}};
    for (const auto& file : kept) test::writeFile(folder / file.first, "");
    // The old logs are gone as soon as `init` returns, without a line being logged.
    logger->init(folder.path(), "C++(", true, false, false, nullptr);
    for (const auto& [name, stays] : kept) EXPECT_EQ(std::filesystem::exists(folder / name), stays) << name;
}

}  // namespace
