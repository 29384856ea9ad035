#include <memory>
#include <vector>

#include <qz/qz.h>

#include "support/bench.h"

namespace {

/// Subscribes as many observers to one name, and deletes them in the order made.
void endSubscriptions(benchmark::State& state) {
    if (state.range() > 1'000) bench::compareWith(state, "endSubscriptions/1000", 15);
    ICSNotificationCenter* center =
        QZ::obtainAppFactory()->obtainCSNotificationCenterFactory()->obtainCSNotificationCenter();
    for ([[maybe_unused]] auto _ : state) {
        std::vector<std::unique_ptr<ICSObserver>> observers;
        for (int i = 0; i < state.range(); ++i) {
            observers.emplace_back(center->createObserver("saved", nullptr, [](std::string, void*, void*) {}));
        }
        observers.clear();
    }
}
BENCHMARK(endSubscriptions)->Arg(1'000)->Arg(10'000);

}  // namespace
