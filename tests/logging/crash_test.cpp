/*
 * Provokes faults on threads of the library and of the host, and checks what is logged, what is
 * reported and what still works afterwards. Most tests run in a death test's child process, which
 * ends with `std::_Exit`; the exit code and the text on stderr carry the result back.
 * `faultOnThreads` is the shared body for the logging tests. Later tests replace factories of the
 * app, so that the fault strikes inside the thread center or on the logger's own thread.
 */
#include <csignal>
#include <cstring>
#include <thread>

#include <gmock/gmock.h>
#include <unistd.h>

#include <qz/qz.h>

#include "sibling_module.h"
#include "support/files.h"
#include "support/process.h"
#include "support/services.h"

namespace {

using test::app;
using testing::ExitedWithCode;

// The returned pointer owns the thread. In `started(...)->wait()` the temporary lives to the end
// of the statement, so the thread object outlasts the wait.
std::unique_ptr<ICSThread> started(std::function<void(bool*)> body) {
    auto thread = test::own(app()->obtainCSThreadFactory()->create(std::move(body)));
    thread->start();
    return thread;
}

// Global, as the report callback captures nothing and still has to find the log.
std::string logPath;
// Atomic, since threads that fault at once may report at once.
std::atomic<int> reportsBeforeTheirLines = 0;

size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

/// Exits with 0 when each fault's line, and a line logged after them, reached the log file, and each
/// fault's line was there before its report came. Otherwise says what went wrong.
[[noreturn]] void faultOnThreads(const std::string& folder, const std::function<void(bool*)>& fault, int count = 2,
                                 int outputs = QZ::EventLogger::BatchedFile) {
    // The shared logger, not a new one, because the line that `qzLogCritical` writes below must
    // reach the same file.
    ICSEventLogger* logger = app()->obtainCSEventLoggerFactory()->obtain();
    logger->init(folder, "crash", outputs, true, true, true, QZ::EventLogger::VerboseLevel::Normal, nullptr);
    logPath = folder + "/crash.log";
    qzRegisterCallback([](const void*, const char*, const char* report) {
        // The report's first line, up to its "\r\n", is the part that the log repeats.
        const std::string headline(report, std::strchr(report, '\r'));
        // Reads the file while the report is being delivered, so a line that is still waiting in
        // the batched writer counts as too late.
        if (test::readFile(logPath).find(headline) == std::string::npos) ++reportsBeforeTheirLines;
        std::fputs(report, stderr);
    });
    std::vector<std::unique_ptr<ICSThread>> threads;
    // Starts all threads before waiting for one, so that the faults can overlap.
    for (int i = 0; i < count; ++i) threads.push_back(started(fault));
    for (const auto& thread : threads) thread->wait();
    // Asked before `finalize`, after which a refusal would say nothing about the faults.
    const bool isLogging = qzLogCritical("after the faults").interval.valid;
    logger->finalize();

    const std::string text = test::readFile(logPath);
    // One such line is expected per fault; fewer means a lost line, more a repeated one.
    const size_t logged = countOf(text, "xxx | structured_exception_translator:");
    if (isLogging && text.find("after the faults") != std::string::npos && logged == size_t(count) &&
        reportsBeforeTheirLines == 0) {
        // Ends the process without running destructors or exit handlers, which could fail or hang
        // for reasons of their own.
        std::_Exit(0);
    }
    std::fprintf(stderr, "logged %zu of %d faults, %d reported first; the later line %s\n", logged, count,
                 reportsBeforeTheirLines.load(), isLogging ? "accepted" : "refused");
    std::_Exit(1);
}

TEST(CrashDeathTest, FaultsAreLoggedAndReportedWithTheirWindowsCodes) {
    // The pairs are a read through null, an integer division by zero and a recursion that exhausts
    // the stack, with the codes that Windows gives to them.
    const std::pair<std::string, std::function<void(bool*)>> faults[] = {
        {"c0000005", [](bool*) { readAt(nullptr); }},
        {"c0000094", [](bool*) { divide(1, 0); }},
        {"c00000fd", [](bool*) { recurse(0); }},
    };
    for (const auto& [code, fault] : faults) {
        // A new folder for each fault, and a new process through `EXPECT_EXIT`, so the log and the
        // global counter start from nothing.
        const test::TempDirectory folder;
        EXPECT_EXIT(faultOnThreads(folder.path(), fault), ExitedWithCode(0),
                    "Unknown Internal Error \\(thread [0-9]+\\)\\.\r\n\r\n\\(" + code +
                        ", [0-9a-f]+, libtq.dll\\)\r\nExtra:(\r\n[0-9a-f]+ )+\r\n");
    }
}

TEST(CrashDeathTest, AFaultOutsideTheSiblingNamesItsModuleAndNoFrames) {
    const test::TempDirectory folder;
    // Resolves the link to the running program, whose file name the report has to give.
    const std::string program = std::filesystem::canonical("/proc/self/exe").filename();
    // The trap is an illegal instruction, c000001d. It lies in the test program, so the report
    // names that by its full path, and nothing follows "Extra:", where faults in the sibling list
    // frames.
    EXPECT_EXIT(faultOnThreads(folder.path(), [](bool*) { __builtin_trap(); }), ExitedWithCode(0),
                "\\(c000001d, [0-9a-f]+, /[^\r]*/" + program + "\\)\r\nExtra:\r\n$");
}

TEST(CrashDeathTest, FaultsAtOnceAreAllLoggedAndTheLoggerGoesOn) {
    for (const int outputs : {QZ::EventLogger::BatchedFile, QZ::EventLogger::FlushedFile}) {
        const test::TempDirectory folder;
        // Eight faults instead of two. The pattern is empty, as the exit code already says whether
        // the eight lines and the later one were written.
        EXPECT_EXIT(faultOnThreads(
                        folder.path(), [](bool*) { readAt(nullptr); }, 8, outputs),
                    ExitedWithCode(0), "")
            << outputs;
    }
}

TEST(CrashDeathTest, UnderCIOnlyFaultsAreReported) {
    const auto throwThenFault = [] {
        qzRegisterCallback([](const void* title, const char* subtitle, const char* report) {
            // Cuts the report to 18 characters: "Uncaught Exception" just fits, "Unknown Internal
            // Error" becomes "Unknown Internal E".
            std::fprintf(stderr, "<%s|%s|%.18s>", static_cast<const char*>(title), subtitle, report);
        });
        // Waiting here before the next thread starts fixes the order of the two reports.
        started([](bool*) { throw 1; })->wait();
        started([](bool*) { readAt(nullptr); })->wait();
        std::_Exit(0);
    };
    const std::string fault = "<Crash Report\\|\\|Unknown Internal E>$";
    EXPECT_EXIT(throwThenFault(), ExitedWithCode(0), "^<Crash Report\\|\\|Uncaught Exception>" + fault);
    // The variable is set within the statement that the child runs, so the environment of the
    // other tests stays as it is. The exception then goes unreported, the fault does not.
    EXPECT_EXIT((setenv("CI", "", 1), throwThenFault()), ExitedWithCode(0), "^" + fault);
}

TEST(CrashDeathTest, AFaultOnAnotherThreadReachesTheEarlierHandler) {
    const auto faultOutside = [] {
        // Installed before the library runs its first thread in this process, so it is the earlier
        // handler.
        std::signal(SIGSEGV, [](int) { std::_Exit(42); });
        // Lets the library run a thread before the fault comes.
        started([](bool*) {})->wait();
        // A thread that the library did not start: its fault has to end in the handler above, with
        // 42.
        std::jthread(readAt, nullptr).join();
    };
    EXPECT_EXIT(faultOutside(), ExitedWithCode(42), "");
}

TEST(Crash, AHostRecoversFromItsOwnFaultsAfterUnloadingTheLibrary) {
    // A program of its own loads the library from the given file and unloads it, which leaves this
    // process untouched.
    const test::Outcome outcome = test::run({QZ_UNLOADING_HOST, QZ_LIBRARY_FILE});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output, "recovered from 4 faults\n");
}

TEST(CrashDeathTest, AHostFunctionThatFaultsUnderALockOfTheLibraryLeavesItsServiceUsable) {
    const auto faultUnderLocks = [] {
        alarm(60);  // A lock left held would make the calls below wait for ever.
        auto* notifications = app()->obtainCSNotificationCenterFactory()->obtainCSNotificationCenter();
        auto* errors = app()->obtainCSErrorCenterFactory()->obtainCSErrorCenter();
        int delivered = 0;
        // Held until the process exits, so that it is still registered for the second post.
        const auto observer =
            test::own(notifications->createObserver("fault", nullptr, [&](std::string, void*, void* info) {
                // `info` is the switch: the first post passes a pointer and faults, the second
                // passes null and is counted. That is why one delivery is expected of two posts.
                if (info) readAt(nullptr);
                ++delivered;
            }));
        const int id = errors->registerError("code", "message", QZ::ErrorCenter::ErrorSeverity::Normal);
        started([&](bool*) { notifications->postNotification("fault", nullptr, &delivered); })->wait();
        // The change faults before it touches the error, so "message" must still be there.
        started([&](bool*) { errors->updateError(id, [](STError&) { readAt(nullptr); }); })->wait();

        // Joined before `delivered` is read below.
        std::jthread([&] { notifications->postNotification("fault", nullptr, nullptr); }).join();
        const int later = errors->registerError("code", "later", QZ::ErrorCenter::ErrorSeverity::Normal);
        std::fprintf(stderr, "delivered %d, kept \"%s\", registered \"%s\"\n", delivered,
                     errors->peekError(id).message.c_str(), errors->peekError(later).message.c_str());
        std::_Exit(0);
    };
    EXPECT_EXIT(faultUnderLocks(), ExitedWithCode(0),
                "c0000005.*c0000005.*delivered 1, kept \"message\", registered \"later\"");
}

/// A host's thread of its own kind, which only `wait` tells has ended.
struct HostThread : ICSThread {
    explicit HostThread(std::atomic<int>& deleted) : deletions(deleted) {}
    // Counting here shows whether the thread center deleted the threads handed to it.
    ~HostThread() override { ++deletions; }
    void start() override {}
    void startToAllowWaitFor() override {}
    void wait() override {}
    int waitFor(int) override { return Finished; }
    void startAndWait() override {}
    void setCancelFlag() override {}
    void clearCancelFlag() override {}
    void setAuxiliaryFlag() override {}

    std::atomic<int>& deletions;
};

/// A host whose thread factory faults on the second thread that it is asked for.
struct FaultingThreadsApp : QZ::CSAppFactory {
    struct Threads : CSThreadFactory {
        using CSThreadFactory::create;
        // Counts before it faults, so the request after the faulty one works again.
        ICSThread* create(std::function<void(bool*)> body) override {
            if (++made == 2) readAt(nullptr);
            return CSThreadFactory::create(std::move(body));
        }
        std::atomic<int> made = 0;
    };
    ICSThreadFactory* obtainCSThreadFactory() override { return &threads; }
    ICSThreadCenterFactory* obtainCSThreadCenterFactory() override { return &centers; }

    Threads threads;
    // Given this app, so that its centers take their threads from the faulting factory.
    CSThreadCenterFactory centers{this};
};

TEST(CrashDeathTest, AHostThreadFactoryThatFaultsUnderALockOfTheThreadCenterLeavesItUsable) {
    const auto faultUnderTheCentersLocks = [] {
        alarm(60);  // A lock left held would make the calls below wait for ever.
        std::atomic<int> deleted = 0;
        FaultingThreadsApp handing;
        const auto threads = test::own(handing.obtainCSThreadCenterFactory()->create());
        // The first thread made is the deleter's; the second, which faults, would wait for this one.
        auto* const handed = new HostThread(deleted);
        if (!threads->attach(handed)) std::_Exit(1);
        // Making the second thread faults in the middle of this call, on a library thread that
        // ends and can be waited for.
        started([&](bool*) { threads->waitAndDeleteAttachedAsync(handed); })->wait();
        // Succeeds only if the center can still be locked.
        const bool attached = threads->attach(new HostThread(deleted));
        // Must delete both host threads, also the one whose asynchronous deletion was cut off;
        // hence "deleted 2".
        threads->waitAndDeleteAttached();

        // A queue of two workers makes the second for the second operation.
        FaultingThreadsApp queueing;
        const auto queues = test::own(queueing.obtainCSThreadCenterFactory()->create());
        STThreadQueue* const queue = queues->createConcurrentQueue(2);
        std::atomic<int> ran = 0;
        const auto count = [&](bool*) { ++ran; };
        // The first operation gets its worker. The second asks for another, which faults and cuts
        // the call off, so of the three operations offered two are expected to run.
        started([&](bool*) {
            queues->addOperationToQueue(queue, count, ""), queues->addOperationToQueue(queue, count, "");
        })->wait();
        queues->addOperationToQueue(queue, count, "");
        // Waits before the queue is freed and `ran` is read.
        queues->waitAllOperationsInQueue(queue);
        queues->freeQueue(queue);
        queues->waitAndDeleteAttached();
        std::fprintf(stderr, "attached %d, deleted %d, ran %d\n", attached, deleted.load(), ran.load());
        std::_Exit(0);
    };
    EXPECT_EXIT(faultUnderTheCentersLocks(), ExitedWithCode(0), "c0000005.*c0000005.*attached 1, deleted 2, ran 2");
}

/// Asking for the stream numbered `faulty` faults: the first creates the log file.
struct FaultyStreams : ICSFileStreamFactory {
    ICSFileStream* create() override {
        // True for one request only, so streams asked for before and after it work.
        if (++requests == faulty) readAt(nullptr);
        return real->create();
    }

    // Real streams come from the test app, so the faults are the only difference.
    ICSFileStreamFactory* real = app()->obtainCSFileStreamFactory();
    std::atomic<int> requests = 0;
    // By default the log file is created as usual and a later request, made for writing, faults.
    int faulty = 2;
};

struct FaultyApp : QZ::CSAppFactory {
    ICSFileStreamFactory* obtainCSFileStreamFactory() override { return &streams; }
    ICSEventLoggerFactory* obtainCSEventLoggerFactory() override { return &loggers; }

    FaultyStreams streams;
    // Given this app, so that its loggers open their files through `streams`.
    CSEventLoggerFactory loggers{this};
};

TEST(CrashDeathTest, AFaultOnTheLoggersOwnThreadHangsNothing) {
    for (const int outputs : {int{QZ::EventLogger::BatchedFile}, int{QZ::EventLogger::FlushedFile}}) {
        const test::TempDirectory folder;
        const auto faultWhileWriting = [&] {
            FaultyApp faulty;
            // From here on `qzLogCritical` and the fault reports use the faulty app. It is a local
            // variable, which is sound because the process exits before it goes out of scope.
            QZ::setAppFactory(&faulty);
            ICSEventLogger* logger = faulty.loggers.obtain();
            logger->init(folder.path(), "crash", outputs, true, true, true, {}, nullptr);
            qzLogCritical("line");
            // Its report has the batched writer write now, which faults.
            started([](bool*) { readAt(nullptr); })->wait();
            // The logger has to go on accepting lines although a write of its own has faulted.
            const bool isLogging = qzLogCritical("after the faults").interval.valid;
            logger->finalize();
            const std::string text = test::readFile(folder / "crash.log");
            // The line that the faulting write had taken is not lost with it.
            const bool hasBoth =
                text.find("xxx | line\r\n") != std::string::npos && text.find("after the faults") != std::string::npos;
            std::_Exit(isLogging && hasBoth ? 0 : 1);
        };
        EXPECT_EXIT(faultWhileWriting(), ExitedWithCode(0), "Crash Report.*c0000005") << outputs;
    }
}

TEST(CrashDeathTest, AFaultWhileCreatingTheLogFileLeavesNoLineAcceptedAndLost) {
    for (const int outputs : {int{QZ::EventLogger::BatchedFile}, int{QZ::EventLogger::FlushedFile}}) {
        const test::TempDirectory folder;
        const auto faultWhileCreating = [&] {
            FaultyApp faulty;
            // Set before `init`, which leads to the first request: now the creation of the file
            // faults.
            faulty.streams.faulty = 1;
            QZ::setAppFactory(&faulty);
            ICSEventLogger* logger = faulty.loggers.obtain();
            logger->init(folder.path(), "crash", outputs, true, true, true, {}, nullptr);
            // Lines that nothing will write are soon refused, as when the file cannot be created.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // The first lines may still be accepted, as the fault comes on another thread. Ten
            // seconds is the limit, after which the child fails instead of looping for ever.
            while (qzLogCritical("after the fault").interval.valid) {
                if (std::chrono::steady_clock::now() > giveUp) std::_Exit(1);
                std::this_thread::yield();
            }
            // Must return although the writing thread has faulted.
            logger->finalize();
            std::_Exit(0);
        };
        EXPECT_EXIT(faultWhileCreating(), ExitedWithCode(0), "Crash Report.*c0000005") << outputs;
    }
}

}  // namespace
