#include <memory>

#include <qz/qz.h>

#include "support/bench.h"

namespace {

/// Attaches as many threads to a center, detaches every second one and has the center delete the rest.
void attachThreads(benchmark::State& state) {
    if (state.range() > 1'000) bench::compareWith(state, "attachThreads/1000", 15);
    ICSThreadCenterFactory* centers = QZ::obtainAppFactory()->obtainCSThreadCenterFactory();
    ICSThreadFactory* threads = QZ::obtainAppFactory()->obtainCSThreadFactory();
    for ([[maybe_unused]] auto _ : state) {
        const std::unique_ptr<ICSThreadCenter> center(centers->create());
        std::vector<std::unique_ptr<ICSThread>> detached;
        for (int i = 0; i < state.range(); ++i) {
            ICSThread* thread = threads->create();
            center->attach(thread);
            if (i % 2 == 1) {
                center->detach(thread);
                detached.emplace_back(thread);
            }
        }
        center->waitAndDeleteAttached();
    }
}
BENCHMARK(attachThreads)->Arg(1'000)->Arg(10'000);

}  // namespace
