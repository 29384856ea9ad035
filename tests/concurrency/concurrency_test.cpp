/*
 * Exercises threads, queues, operation groups, locks, flow control, notifications and persistence
 * with real threads. The tests force an interleaving with latches, or by polling visible state
 * through `await`, instead of sleeping for a guessed time. Deletion is seen from outside: a
 * `shared_ptr` copied into a thread's body lowers its use count when the body is destroyed, and
 * the helper classes record their destructors. Since most bodies refer to locals of the test, each
 * test has to see its threads and operations finished before it returns.
 */
#include <deque>
#include <future>
#include <latch>
#include <set>
#include <thread>

#include <gmock/gmock.h>

#include <qz/qz.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/notebook.h"
#include "support/services.h"

namespace {

using test::app;
using test::own;

// Polls without a deadline, so a condition that never comes true hangs the test; a predicate that
// must give up carries its own time limit. Other threads change what it reads, so that state has
// to be atomic or locked.
template <class Predicate>
void await(Predicate isTrue) {
    while (!isTrue()) std::this_thread::yield();
}

// The flag is a plain `bool` that another thread sets, hence the `atomic_ref`: an ordinary read
// would be a data race. A thread with this body ends only after it is cancelled, so cancel before
// waiting for it.
void runUntilCancelled(bool* cancel) {
    await([&] { return std::atomic_ref(*cancel).load(); });
}

void onThreads(int count, const std::function<void(int)>& work) {
    // Each `jthread` joins when the vector is destroyed, so the call returns only after all
    // workers have ended. Callers rely on this to capture locals by reference and to read the
    // results afterwards.
    std::vector<std::jthread> threads;
    for (int i = 0; i < count; ++i) threads.emplace_back(work, i);
}

TEST(Thread, IsWaitedForUntilItsBodySeesTheCancelFlag) {
    const auto thread = own(app()->obtainCSThreadFactory()->create(runUntilCancelled));
    // There is nothing to wait on until `startToAllowWaitFor` has been called, so this throws
    // instead of reporting a timeout. Later, 2 stands for a body still running when the time is up
    // and 1 for one that has ended.
    EXPECT_THROW(thread->waitFor(0), std::future_error);
    thread->startToAllowWaitFor();
    EXPECT_EQ(thread->waitFor(1), 2);
    thread->setCancelFlag();
    EXPECT_EQ(thread->waitFor(60'000), 1);
}

/// Writes down what happens to it.
struct Diary : ICOThreadable {
    explicit Diary(std::string& text) : entries(text) {}
    ~Diary() override { entries += "deleted"; }

    void run() override { entries += "run "; }
    void notifyCancelFlagSet() override { entries += "cancel "; }
    void notifyCancelFlagCleared() override { entries += "clear "; }
    void notifyAuxiliaryFlagSet() override { entries += "auxiliary "; }

    // Belongs to the test and must outlive the diary, whose destructor still writes to it.
    std::string& entries;
};

TEST(Thread, TellsItsThreadableOfEachFlagAndDeletesItOnlyIfOwned) {
    std::string entries;
    auto* diary = new Diary(entries);
    // Without the second argument the thread does not own the diary: the thread object is gone at
    // the end of this statement, yet the diary is handed to the next one.
    own(app()->obtainCSThreadFactory()->create(diary))->startAndWait();

    auto owner = own(app()->obtainCSThreadFactory()->create(diary, true));
    // This thread is never started, so the calls below reach the diary without a second "run " in
    // the text.
    owner->setCancelFlag();
    owner->clearCancelFlag();
    owner->setAuxiliaryFlag();
    owner.reset();
    EXPECT_EQ(entries, "run cancel clear auxiliary deleted");
}

struct ThreadCenter : testing::Test {
    ~ThreadCenter() override {
        // Runs even after a test that has shut the center down itself, so a second
        // `waitAndDeleteAttached` has to be harmless.
        center->freeQueue(serial);
        center->waitAndDeleteAttached();
    }

    /// Adds one operation for each letter behind a busy worker, and returns the positions of those that ran.
    std::string coalesce(const std::string& names, bool perName, bool groupIsRunning) {
        auto* group = center->createOperationGroup(serial, true, perName);
        // `started` proves that the worker is inside `block` before anything else is added, and
        // `release` keeps it there until all are queued. Without both, an early operation could
        // run before a later one had the chance to supersede it.
        std::latch started(1), release(1);
        const auto block = [&](bool*) { started.count_down(), release.wait(); };
        groupIsRunning ? center->addOperationToGroup(group, block, "") : center->addOperationToQueue(serial, block, "");
        started.wait();

        std::string ran;
        for (size_t i = 0; i < names.size(); ++i) {
            center->addOperationToGroup(group, [&, i](bool*) { ran += std::to_string(i); }, {names[i]});
        }
        release.count_down();
        // Has to wait for the group's operations: they append to `ran`, which is returned next,
        // and refer to locals of this call.
        center->freeOperationGroup(group);
        return ran;
    }

    const std::unique_ptr<ICSThreadCenter> center = own(app()->obtainCSThreadCenterFactory()->create());
    // Initialized from `center`, so it must stay below it. The tests count on this queue to run
    // one operation at a time, as their bodies change plain strings and flags without a lock.
    STThreadQueue* serial = center->createConcurrentQueue(0);
};

TEST_F(ThreadCenter, CoalescingSkipsSupersededOperations) {
    EXPECT_EQ(coalesce("aaaa", false, true), "3");
    // With the blocking operation outside the group, position 0 is the group's first and is kept;
    // 1 and 2 give way to 3. In the line above, the group is already running `block`, so 0 is
    // dropped as well.
    EXPECT_EQ(coalesce("aaaa", false, false), "03");
    // Per name, only position 2 is dropped, superseded by the "a" right after it. Position 1 still
    // runs although position 4 is also a "b".
    EXPECT_EQ(coalesce("abaab", true, false), "0134");
}

TEST_F(ThreadCenter, AQueueGoesOnAfterABodyThrows) {
    const test::LogCapture log;
    bool ran = false;
    const auto throwing = [](bool*) { throw std::runtime_error("boom"); };
    const auto running = [&](bool*) { ran = true; };
    center->addOperationToQueue(serial, throwing, "");
    center->addOperationToQueue(serial, running, "");
    // Needed before `ran` is read, as it is a plain `bool` written by the worker.
    center->waitAllOperationsInQueue(serial);
    EXPECT_TRUE(ran);
    EXPECT_THAT(log.messages(), testing::ElementsAre(testing::MatchesRegex(
                                    "report_exception:\nUncaught Exception \\(thread [0-9]+\\)\\.\r\nboom")));
}

TEST_F(ThreadCenter, FreeingAQueueRefusesAndDeletesWhatHasNotRun) {
    auto* queue = center->createSerialQueue();
    auto* group = center->createOperationGroup(queue, false, false);
    const auto captured = std::make_shared<int>();
    std::latch started(1);
    // Occupies the serial queue's worker and keeps adding behind itself until an add returns null,
    // which happens once the test's thread frees the queue. None of the added operations can start
    // meanwhile, so each of them is still waiting when the queue goes.
    const auto addUntilRefused = [&](bool*) {
        started.count_down();
        const auto neverRun = [captured](bool*) { ADD_FAILURE(); };
        await([&] { return !center->addOperationToGroup(group, neverRun, ""); });
    };
    center->addOperationToQueue(queue, addUntilRefused, "");
    started.wait();
    center->freeQueue(queue);
    // Every queued operation held a copy of `captured`; a count of 1 shows that all were
    // destroyed, not merely skipped. The group is freed after its queue, so its handle has to
    // outlast the queue.
    EXPECT_EQ(captured.use_count(), 1);
    center->freeOperationGroup(group);
}

TEST_F(ThreadCenter, NoOperationIsLostOrReorderedUnderStress) {
    auto* queue = center->obtainDefaultQueue();
    std::atomic<int> ungrouped = 0;
    onThreads(6, [&](int) {
        for (int round = 0; round < 30; ++round) {
            auto* group = center->createOperationGroup(queue, false, false);
            int next = 0;
            for (int i = 0; i < 20; ++i) {
                // `next` is a plain `int`, which works only because a group runs its operations
                // one after another, in the order they were added.
                const auto inOrder = [&, i](bool*, bool*) { EXPECT_EQ(next++, i); };
                const auto count = [&](bool*) { ++ungrouped; };
                center->addOperationToGroup(group, inOrder, "");
                center->cancelOperationInQueue(queue, center->addOperationToQueue(queue, count, ""));
            }
            // Cancelling raises the flag but does not remove an operation: `next` must still reach
            // 20, and `ungrouped` must reach 6 * 30 * 20 = 3600.
            center->cancelAllOperationsInGroup(group);
            center->cancelAllOperationsInQueue(queue);
            // Waiting in every third round only lets `freeOperationGroup` meet both drained groups
            // and groups with work left. Ungrouped operations may outlive their round, so they
            // touch nothing but the outer counter.
            if (round % 3 == 0) center->waitAllOperationsInQueue(queue);
            center->freeOperationGroup(group);
            EXPECT_EQ(next, 20);
        }
    });
    center->waitAndDeleteAttached();
    EXPECT_EQ(ungrouped, 6 * 30 * 20);
}

TEST_F(ThreadCenter, CancellingAFinishedOperationNeverReachesALaterOne) {
    auto* queue = center->createConcurrentQueue(4);
    std::atomic<int> wronglyCancelled = 0;
    const auto seesNoCancel = [&](bool* cancel) {
        // The yields stretch the time in which a stray cancel could hit this operation before it
        // reads its flag.
        for (int i = 0; i < 10; ++i) std::this_thread::yield();
        wronglyCancelled += std::atomic_ref(*cancel).load();
    };
    onThreads(4, [&](int) {
        std::deque<STThreadOperation*> finished;
        for (int round = 0; round < 2000; ++round) {
            std::atomic<bool> ran = false;
            STThreadOperation* const operation = center->addOperationToQueue(
                queue,
                [&](bool* cancel) {
                    seesNoCancel(cancel);
                    // Added on the worker, which has just freed the operation that it ran before.
                    center->addOperationToQueue(queue, seesNoCancel, "");
                    // Must stay the last statement: once it is seen, the round may end and take
                    // `ran` with it.
                    ran = true;
                },
                "");
            await([&] { return ran.load(); });
            // These handles belong to operations that have ended, and their addresses may since
            // have been reused. The current handle joins the list only after this loop, so it is
            // first cancelled a round later, when its body has long read its flag. At most 8
            // handles are kept.
            for (STThreadOperation* old : finished) center->cancelOperationInQueue(queue, old);
            finished.push_back(operation);
            if (finished.size() > 8) finished.pop_front();
        }
    });
    // Freeing a queue discards what has not run, so the operations added on the workers are waited
    // for first.
    center->waitAllOperationsInQueue(queue);
    center->freeQueue(queue);
    EXPECT_EQ(wronglyCancelled, 0);
}

TEST_F(ThreadCenter, NullHandlesAndEmptyBodiesAreRefused) {
    const test::LogCapture log;
    const std::function<void(bool*)> never = [](bool*) { ADD_FAILURE(); };
    const std::function<void(bool*, bool*)> neverWithSkip = [](bool*, bool*) { ADD_FAILURE(); };
    EXPECT_EQ(center->addOperationToQueue(nullptr, never, ""), nullptr);
    EXPECT_EQ(center->addOperationToGroup(nullptr, never, ""), nullptr);
    EXPECT_EQ(center->addOperationToGroup(nullptr, neverWithSkip, ""), nullptr);
    center->cancelOperationInQueue(nullptr, nullptr);
    center->cancelAllOperationsInQueue(nullptr);
    center->waitAllOperationsInQueue(nullptr);
    center->cancelAllOperationsInGroup(nullptr);
    center->waitAllOperationsInGroup(nullptr);

    auto* group = center->createOperationGroup(serial, false, false);
    EXPECT_EQ(center->addOperationToQueue(serial, {}, ""), nullptr);
    EXPECT_EQ(center->addOperationToGroup(group, std::function<void(bool*)>(), ""), nullptr);
    EXPECT_EQ(center->addOperationToGroup(group, std::function<void(bool*, bool*)>(), ""), nullptr);
    center->cancelOperationInQueue(serial, nullptr);
    // Had an empty body been queued, it would have thrown and been logged by the end of this wait,
    // before the log is checked.
    center->waitAllOperationsInQueue(serial);
    center->freeOperationGroup(group);
    EXPECT_THAT(log.messages(), testing::IsEmpty());
}

TEST_F(ThreadCenter, ShutDownEndsEveryThreadAttachedBesideIt) {
    std::atomic<int> accepted = 0, ended = 0;
    onThreads(4, [&](int index) {
        // Shut-down starts with at least four threads attached while the other workers are still
        // adding. A refused add counts 0, so equal counters at the end mean that every accepted
        // thread was cancelled and waited for.
        if (index == 0) return await([&] { return accepted > 3; }), center->waitAndDeleteAttached();
        for (int i = 0; i < 10; ++i) {
            accepted += center->attachAndStartFunction([&](bool* cancel) { runUntilCancelled(cancel), ++ended; });
        }
    });
    EXPECT_EQ(ended, accepted);
    EXPECT_FALSE(center->attachAndStartFunction(runUntilCancelled));
}

TEST_F(ThreadCenter, ShutDownTellsAThreadableAndLeavesADetachedThreadAlone) {
    std::string entries;
    const auto detached = own(app()->obtainCSThreadFactory()->create(new Diary(entries), true));
    ASSERT_TRUE(center->attach(detached.get()));
    center->detach(detached.get());
    ASSERT_TRUE(center->attach(app()->obtainCSThreadFactory()->create(new Diary(entries), true)));
    center->waitAndDeleteAttached();
    // The text comes from the attached thread alone. The detached one is neither cancelled nor
    // deleted by the center; it writes its own "deleted" when the test's pointer goes, after this
    // check.
    EXPECT_EQ(entries, "cancel deleted");
}

TEST_F(ThreadCenter, AThreadMayHandItselfOverForDeletion) {
    const auto captured = std::make_shared<int>();
    // The body takes `thread` by reference because the pointer is not assigned until `create`
    // returns; it is read only after `start`.
    ICSThread* thread =
        app()->obtainCSThreadFactory()->create([&, captured](bool*) { center->waitAndDeleteAttachedAsync(thread); });
    ASSERT_TRUE(center->attach(thread));
    thread->start();
    await([&] { return captured.use_count() == 1; });
}

/// A thread of the host's own, which can only be waited for, and counts its deletion.
struct HostThread : ICSThread {
    explicit HostThread(std::atomic<int>& deleted) : deletions(deleted) {}
    // Joins before the member is destroyed, as destroying a joinable `std::thread` ends the
    // process. The `joinable` test in `wait` allows repeated calls and a thread that was never
    // started.
    ~HostThread() override { wait(), ++deletions; }

    void start() override {
        thread = std::thread([] {});
    }
    void startToAllowWaitFor() override { start(); }
    void wait() override {
        if (thread.joinable()) thread.join();
    }
    int waitFor(int) override { return wait(), Finished; }
    void startAndWait() override { start(), wait(); }
    void setCancelFlag() override {}
    void clearCancelFlag() override {}
    void setAuxiliaryFlag() override {}

    std::thread thread;
    std::atomic<int>& deletions;
};

TEST_F(ThreadCenter, EachThreadHandedOverIsDeletedOnceItEndsWhateverAnEarlierOneDoes) {
    std::latch release(1);
    ICSThread* const running = app()->obtainCSThreadFactory()->create([&](bool*) { release.wait(); });
    ASSERT_TRUE(center->attach(running));
    running->start();
    // Handed over first and blocked on `release`, so a deleter that simply took threads in the
    // order of hand-over would be stuck here and never reach the ones below.
    center->waitAndDeleteAttachedAsync(running);

    // Each thread holds a copy of this until it is deleted.
    const auto held = std::make_shared<int>();
    for (int i = 0; i < 300; ++i) {
        ICSThread* const ended = app()->obtainCSThreadFactory()->create([held](bool*) {});
        ASSERT_TRUE(center->attach(ended));
        ended->start();
        center->waitAndDeleteAttachedAsync(ended);
    }
    std::atomic<int> hostDeletions = 0;
    auto* const hosts = new HostThread(hostDeletions);
    ASSERT_TRUE(center->attach(hosts));
    hosts->start();
    center->waitAndDeleteAttachedAsync(hosts);

    // The limit turns such a blockage into a failed check instead of a hang, since `release` is
    // counted down only after the checks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    await([&] { return (held.use_count() == 1 && hostDeletions == 1) || std::chrono::steady_clock::now() > deadline; });
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(hostDeletions, 1);

    release.count_down();
    center->waitAndDeleteAttached();
}

TEST_F(ThreadCenter, AThreadDetachedAfterItWasHandedOverIsTheCallersAgain) {
    const auto held = std::make_shared<int>();
    const auto thread = own(app()->obtainCSThreadFactory()->create([held](bool*) {}));
    ASSERT_TRUE(center->attach(thread.get()));
    center->waitAndDeleteAttachedAsync(thread.get());
    center->detach(thread.get());
    thread->startAndWait();
    center->waitAndDeleteAttached();
    // One count is the local's and one is in the body of the detached thread, which shut-down has
    // left to its owner.
    EXPECT_EQ(held.use_count(), 2);
}

TEST_F(ThreadCenter, AThreadHandedOverBeforeItStartedWaitsToBeStartedAndToEnd) {
    const auto held = std::make_shared<int>();
    // Takes its argument by value and copies it into the body, so each thread accounts for exactly
    // one count once this returns.
    const auto holding = [&](std::shared_ptr<int> copy) {
        return app()->obtainCSThreadFactory()->create([copy](bool*) {});
    };
    ICSThread* const waiting = holding(held);
    ASSERT_TRUE(center->attach(waiting));
    center->waitAndDeleteAttachedAsync(waiting);
    // The deleter takes threads in the order of their ends: one handed over later that has ended goes first.
    const auto later = std::make_shared<int>();
    ICSThread* const ended = holding(later);
    ASSERT_TRUE(center->attach(ended));
    ended->start();
    center->waitAndDeleteAttachedAsync(ended);
    await([&] { return later.use_count() == 1; });
    // `later` is gone by now, while the thread that was handed over earlier but not started has
    // been kept.
    EXPECT_EQ(held.use_count(), 2);

    ICSThread* const empty = app()->obtainCSThreadFactory()->create();
    ASSERT_TRUE(center->attach(empty));
    center->waitAndDeleteAttachedAsync(empty);
    for (ICSThread* const thread : {waiting, empty}) thread->start();
    await([&] { return held.use_count() == 1; });

    // One never started is deleted by shut-down.
    ICSThread* const neverStarted = holding(held);
    ASSERT_TRUE(center->attach(neverStarted));
    center->waitAndDeleteAttachedAsync(neverStarted);
    center->waitAndDeleteAttached();
    EXPECT_EQ(held.use_count(), 1);
}

/// A host's thread that runs until released, and ends the process should it be deleted while it runs.
struct RunningHostThread : ICSThread {
    RunningHostThread(std::latch& release, std::atomic<int>& deleted) : released(release), deletions(deleted) {}
    // Deliberately does not join: if nobody has called `wait`, the member is still joinable and
    // its destructor calls `std::terminate`.
    ~RunningHostThread() override { ++deletions; }

    void start() override {
        thread = std::thread([this] { released.wait(); });
    }
    void startToAllowWaitFor() override { start(); }
    // Unlike `HostThread`, this has no `joinable` test, so a second call, or one before `start`,
    // throws.
    void wait() override { thread.join(); }
    int waitFor(int) override { return wait(), Finished; }
    void startAndWait() override { start(), wait(); }
    void setCancelFlag() override {}
    void clearCancelFlag() override {}
    void setAuxiliaryFlag() override {}

    std::latch& released;
    std::atomic<int>& deletions;
    std::thread thread;
};

/// Makes threads until told to refuse, as the system does at its limit of threads or address space.
struct RefusingThreads : CSThreadFactory {
    using CSThreadFactory::create;
    ICSThread* create(std::function<void(bool*)> body) override {
        // The same error that the constructor of `std::thread` reports when the system cannot
        // start another thread.
        if (refuses) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return CSThreadFactory::create(std::move(body));
    }

    bool refuses = false;
};

struct RefusingApp : QZ::CSAppFactory {
    ICSThreadFactory* obtainCSThreadFactory() override { return &threads; }
    ICSThreadCenterFactory* obtainCSThreadCenterFactory() override { return &centers; }

    RefusingThreads threads;
    // Given this app, so that the centers it makes get their threads from `threads` above and meet
    // the refusal.
    CSThreadCenterFactory centers{this};
};

TEST(ThreadCenterHandOver, AHostThreadHandedOverWhenNoThreadCanBeMadeStaysAttachedAndRunning) {
    RefusingApp refusing;
    const auto center = own(refusing.obtainCSThreadCenterFactory()->create());
    ICSThread* const started = refusing.threads.create([](bool*) {});
    ASSERT_TRUE(center->attach(started));
    started->start();
    center->waitAndDeleteAttachedAsync(started);  // Starts the deleter.

    std::latch release(1);
    std::atomic<int> deleted = 0;
    auto* const host = new RunningHostThread(release, deleted);
    ASSERT_TRUE(center->attach(host));
    host->start();
    refusing.threads.refuses = true;
    // The deleter is already running, so what is refused here is a further thread wanted for the
    // host's own one. The exception must leave `host` attached and alive.
    EXPECT_THROW(center->waitAndDeleteAttachedAsync(host), std::system_error);
    EXPECT_EQ(deleted, 0);

    release.count_down();
    // Shut-down has to work while threads are still refused. The latch is opened first because
    // this call waits for the host's thread to end before deleting it.
    center->waitAndDeleteAttached();
    EXPECT_EQ(deleted, 1);
}

struct LockCenter : testing::Test {
    ICSSyncLockCenter* locks = app()->obtainCSSyncLockCenterFactory()->obtainCSSyncLockCenter();
    std::string guarded;
    // Only the address identifies the lock. The lock center is shared by the tests, so each must
    // release what it takes.
    void* key = &guarded;
};

TEST_F(LockCenter, AWaitingWriterGoesBeforeALaterReader) {
    locks->readLock(key);
    // Asking for the write lock while holding a read lock throws; waiting would mean waiting for
    // oneself.
    EXPECT_THROW(locks->readWriteLock(key), std::exception);
    const std::jthread writer([&] { locks->readWriteLock(key), guarded = "new", locks->readWriteUnlock(key); });
    await([&] { return locks->hasQueuingReadWriteLock(key); });
    const std::jthread reader([&] {
        locks->readLock(key);
        EXPECT_EQ(guarded, "new");
        locks->readUnlock(key);
    });
    await([&] { return locks->hasQueuingReadLock(key); });
    // A thread that already holds the read lock gets it again past the waiting writer, as queueing
    // behind it would deadlock. The first unlock below only undoes this one, so the writer still
    // waits until the second.
    locks->readLock(key);
    locks->readUnlock(key);
    EXPECT_TRUE(locks->hasQueuingReadWriteLock(key));
    locks->readUnlock(key);
}

TEST_F(LockCenter, AWriterIsNeverBesideAnyoneElse) {
    onThreads(8, [&](int index) {
        for (int i = 0; i < 500; ++i) {
            const bool writes = (i + index) % 4 == 0;
            // An odd length betrays a half-done write, and the yield invites others in at that
            // moment. A writer then also takes the read lock inside its write lock. Each thread
            // writes in 125 of its 500 rounds, so 8 * 125 * 2 = 2000 characters.
            if (writes) locks->readWriteLock(key), guarded += '(', std::this_thread::yield(), guarded += ')';
            locks->readLock(key);
            EXPECT_EQ(guarded.size() % 2, 0U);
            locks->readUnlock(key);
            if (writes) locks->readWriteUnlock(key);
        }
    });
    EXPECT_EQ(guarded.size(), 2000U);
    EXPECT_FALSE(locks->isMarkedReadLock(key) || locks->isMarkedReadWriteLock(key));
}

TEST(FlowController, StoppingReleasesAPausedJob) {
    const auto flow = own(app()->obtainCSFlowControllerFactory()->create());
    int stops = 0;
    // Adds 1 only if the flow already counts as stopped when the action runs, so a total of 1 also
    // shows that it ran once.
    flow->registerStopAction([&] { stops += flow->isStopped(); });
    flow->pause();
    std::jthread job([&] { flow->waitIfPaused(); });
    // Makes sure that `stop` meets a job that is really blocked, not one that has yet to reach
    // `waitIfPaused`.
    await([&] { return flow->isWaiting(); });
    flow->stop();
    job.join();
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(flow->isWaiting());
}

TEST(NotificationCenter, CallsMatchingObserversInOrderUntilTheyAreDeleted) {
    auto* center = app()->obtainCSNotificationCenterFactory()->obtainCSNotificationCenter();
    std::string calls;
    auto filtered = own(center->createObserver("A", &calls, [&](std::string, void*, void*) { calls += '1'; }));
    const auto any = own(center->createObserver("A", nullptr, [&](std::string, void*, void*) { calls += '2'; }));
    center->postNotification("A", &calls, nullptr);
    center->postNotification("A", center, nullptr);
    center->postNotification("a", &calls, nullptr);
    filtered.reset();
    center->postNotification("A", &calls, nullptr);
    // The first post reaches both observers ("12"), and the second, from another sender, only the
    // one without a filter ("122"). The lower-case name matches neither, and after the reset only
    // the unfiltered observer adds a last "2".
    EXPECT_EQ(calls, "1222");
}

TEST(NotificationCenter, RefusesAnEmptyFunctionAndGoesOnPosting) {
    auto* center = app()->obtainCSNotificationCenterFactory()->obtainCSNotificationCenter();
    int calls = 0;
    EXPECT_EQ(center->createObserver("B", nullptr, {}), nullptr);
    const auto counter = own(center->createObserver("B", nullptr, [&](std::string, void*, void*) { ++calls; }));
    EXPECT_EQ(center->createObserver("B", &calls, nullptr), nullptr);
    // An empty function, had it been registered, would throw `std::bad_function_call` when called.
    // Refused ones lie on both sides of the valid observer, which must still be called exactly
    // once.
    EXPECT_NO_THROW(center->postNotification("B", &calls, nullptr));
    EXPECT_EQ(calls, 1);
}

TEST(Persistence, TwoServicesInTwoThreadsRoundTripTheirOwnGraphs) {
    test::TempDirectory folder;
    onThreads(2, [&](int thread) {
        const std::string mine = folder / std::to_string(thread);
        notebook::App writer{2, mine + "/writer"};
        notebook::Node* root = writer.add(nullptr, {{"Title", "root"}});
        for (int index = 0; index < 40; ++index) {
            writer.add(root, {{"Title", std::to_string(thread) + "." + std::to_string(index)}, {"Color", "red"}});
        }
        for (int round = 0; round < 10; ++round) {
            for (const auto& node : writer.nodes) node->isModified = true;
            const auto graph = notebook::saveGraph(writer);
            // An `ASSERT_` macro returns from the lambda only, so a failure ends this thread's
            // rounds while the other goes on.
            ASSERT_NE(graph, nullptr);
            notebook::App reader{2, mine + "/reader"};
            ASSERT_EQ(notebook::loadGraph(reader, *graph), 0);
            ASSERT_EQ(reader.nodes.size(), writer.nodes.size());
            std::set<std::string> written, read;
            // Sets make the comparison independent of the order of loading, and the size check
            // above catches duplicates that a set would hide. Child titles such as "0.12" start
            // with the thread's number, so a node that strayed in from the other thread shows up.
            for (const auto& node : writer.nodes) written.insert(node->values["Title"] + node->values["Color"]);
            for (const auto& node : reader.nodes) read.insert(node->values["Title"] + node->values["Color"]);
            EXPECT_EQ(read, written);
        }
    });
}

}  // namespace
