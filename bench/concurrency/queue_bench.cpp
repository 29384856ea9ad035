/*
 * Measures how fast a million empty operations pass through a serial queue of the thread center,
 * against a plain deque under a mutex with one worker thread. bareQueue sets the baseline, of
 * which serialQueue may take at most five times as long. coalesce instead fills one operation
 * group under a single name while its first operation blocks.
 */
#include <condition_variable>
#include <deque>
#include <latch>
#include <thread>

#include <qz/qz.h>

#include "support/bench.h"

namespace {

constexpr int kOperations = 1'000'000;

ICSThreadCenter& center() {
    return *QZ::obtainAppFactory()->obtainCSThreadCenterFactory()->obtain();
}

void bareQueue(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::function<void(bool*)>> operations;
    for ([[maybe_unused]] auto _ : state) {
        // Declared inside the loop so that its destructor joins at the end of each round: the time
        // then covers running the operations too, and the next round starts with an empty deque.
        const std::jthread worker([&] {
            for (int i = 0; i < kOperations; ++i) {
                std::unique_lock lock(mutex);
                arrived.wait(lock, [&] { return !operations.empty(); });
                // Moved out before the pop destroys the element, and run only after the unlock, so
                // that a running operation does not hold up the producer.
                const auto operation = std::move(operations.front());
                operations.pop_front();
                lock.unlock();
                operation(nullptr);
            }
        });
        for (int i = 0; i < kOperations; ++i) {
            const std::lock_guard lock(mutex);
            operations.emplace_back([](bool*) {});
            arrived.notify_one();
        }
    }
}
BENCHMARK(bareQueue);

void serialQueue(benchmark::State& state) {
    bench::compareWith(state, "bareQueue", 5);
    for ([[maybe_unused]] auto _ : state) {
        STThreadQueue* queue = center().createSerialQueue();
        for (int i = 0; i < kOperations; ++i) center().addOperationToQueue(queue, [](bool*) {}, {});
        center().waitAllOperationsInQueue(queue);
        center().freeQueue(queue);
    }
}
BENCHMARK(serialQueue);

/// The worker is kept busy, so that every operation is still pending when the next is added.
void coalesce(benchmark::State& state) {
    if (state.range() > 10'000) bench::compareWith(state, "coalesce/10000", 15);
    STThreadQueue* queue = center().createSerialQueue();
    for ([[maybe_unused]] auto _ : state) {
        STThreadOperationGroup* group = center().createOperationGroup(queue, true, true);
        std::latch release(1);
        center().addOperationToGroup(group, [&](bool*) { release.wait(); }, {});
        const auto doNothing = [](bool*) {};
        for (int i = 0; i < state.range(); ++i) {
            center().addOperationToGroup(group, doNothing, "save");
        }
        // The first operation waits on a latch that lives only for this round, so it is let go
        // before the group is freed.
        release.count_down();
        center().freeOperationGroup(group);
    }
    center().freeQueue(queue);
}
BENCHMARK(coalesce)->Arg(10'000)->Arg(100'000);

}  // namespace
