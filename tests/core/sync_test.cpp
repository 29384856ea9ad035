/*
 * Checks the locks, conditions and error center that the application's factories create. Blocking
 * is shown by short timeouts on a second thread, and a latch or an atomic counter puts the threads
 * into a known state before each step.
 */
#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include <qz/core/ics_sync_condition.h>
#include <qz/core/ics_sync_lock.h>

#include "support/services.h"

namespace {

using namespace std::chrono_literals;
using QZ::ErrorCenter::ErrorSeverity;
using test::app;
using test::own;

TEST(Mutex, ThrowsToItsHolderInsteadOfHanging) {
    const auto mutex = own(app()->obtainCSSyncLockFactory()->createCSSyncMutex());
    mutex->lock();
    EXPECT_THROW(mutex->lock(), std::system_error);
    mutex->unlock();
    // The failed second lock must leave the mutex usable after one unlock.
    EXPECT_NO_THROW(mutex->lock());
    mutex->unlock();
}

TEST(Semaphore, IgnoresPermitsBeyondItsMaximum) {
    const auto semaphore = own(app()->obtainCSSyncLockFactory()->createCSSyncSemaphore(0, 2));
    // Starting from 0 with a maximum of 2, the third permit is dropped, so two locks pass and a
    // third has to wait.
    for (int i = 0; i < 3; ++i) semaphore->unlock();
    semaphore->lock();
    semaphore->lock();

    auto third = std::async(std::launch::async, [&] { semaphore->lock(); });
    EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);
    // Needed for the test to end: the future's destructor waits for the thread, which is still
    // blocked in lock.
    semaphore->unlock();
}

TEST(Event, SignalPassesOneWaiterAndBroadcastTheRest) {
    const auto event = own(app()->obtainCSSyncConditionFactory()->create(false));
    std::latch waiting(3);
    std::atomic<int> passed = 0;
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            const auto key = event->lock();
            // Counted while the lock is held, and wait releases it. Once the latch opens and the
            // main thread gets the lock, all three threads are therefore inside wait.
            waiting.count_down();
            event->wait(key);
            ++passed;
            passed.notify_all();
            event->unlock(key);
        });
    }
    waiting.wait();

    auto key = event->lock();
    event->setState(key, true);
    event->signal();
    event->unlock(key);
    // Returns as soon as the counter is no longer 0, that is, after the first waiter has passed.
    passed.wait(0);

    key = event->lock();
    // The waiter that passed has used up the state, so this times out and the other two threads
    // stay blocked.
    EXPECT_FALSE(event->waitFor(key, 20));
    EXPECT_EQ(passed, 1);
    event->setState(key, true);
    event->broadcast();
    event->unlock(key);
    // Destroying the jthreads joins them, so this would hang if the broadcast had missed one.
    waiters.clear();

    key = event->lock();
    EXPECT_FALSE(event->waitFor(key, 0));
    event->unlock(key);
}

TEST(Event, KeepsItsStateForTheNextWaiterUnlikeAPlainCondition) {
    for (const bool plain : {false, true}) {
        const auto condition = own(app()->obtainCSSyncConditionFactory()->create(plain));
        const auto key = condition->lock();
        condition->setState(key, true);
        // An event remembers a state set before anyone waits; a plain condition does not, so its
        // wait times out.
        EXPECT_EQ(condition->waitFor(key, 0), !plain);
        // The first wait has consumed the event's state, and a negative time does not mean waiting
        // forever.
        EXPECT_FALSE(condition->waitFor(key, -1));
        condition->unlock(key);
        // Unlocking with an empty key must be harmless.
        condition->unlock({});
    }
}

TEST(ErrorCenter, KeepsARecordUntilItIsRetrievedOrDiscarded) {
    const auto errors = own(app()->obtainCSErrorCenterFactory()->createCSErrorCenter());
    ASSERT_EQ(errors->registerError("9001", "first", 42, ErrorSeverity::Normal), 1);
    errors->updateError(1, [](STError& error) { error.message += "!"; });
    // A null function and an unknown number are both ignored.
    errors->updateError(1, nullptr);
    errors->updateError(7, [](STError&) { ADD_FAILURE(); });
    EXPECT_EQ(errors->peekError(1).message, "first!");

    const STError error = errors->retrieveError(1);
    EXPECT_EQ(error.code, "9001");
    EXPECT_EQ(std::any_cast<int>(error.payload), 42);
    // Retrieving removes the record, so a second try gives an empty one, whereas peekError left it
    // in place.
    EXPECT_EQ(errors->retrieveError(1).message, "");

    // Numbers are not reused: the first record is gone, yet this one gets 2.
    ASSERT_EQ(errors->registerError("", "second", ErrorSeverity::Normal), 2);
    errors->discardError(2);
    EXPECT_EQ(errors->peekError(2).message, "");
}

TEST(ErrorCenter, GivesEachThreadItsOwnRecords) {
    const auto errors = own(app()->obtainCSErrorCenterFactory()->createCSErrorCenter());
    std::vector<std::jthread> threads;
    for (const char* name : {"a", "b", "c", "d"}) {
        // `name` is captured by value because the loop variable changes while the thread runs. The
        // threads are declared after the error center, so they are joined before it goes.
        threads.emplace_back([&, name] {
            for (int i = 0; i < 1000; ++i) {
                ASSERT_EQ(errors->retrieveError(errors->registerError("", name, ErrorSeverity::Normal)).message, name);
            }
        });
    }
}

}  // namespace
