#pragma once

#include <string>

#include <benchmark/benchmark.h>

namespace bench {

/// Puts this benchmark into the table of scripts/bench, beside the one named `baseline` of the
/// same program. `goal` is the highest acceptable ratio of their times; 0 only reports it.
void compareWith(benchmark::State& state, const std::string& baseline, double goal = 0);

/// Reports how far the process's resident memory rose, at its peak, while this object lived.
class MemoryGrowth {
public:
    MemoryGrowth(benchmark::State& state, double goalMiB);
    ~MemoryGrowth();

    MemoryGrowth(const MemoryGrowth&) = delete;
    MemoryGrowth& operator=(const MemoryGrowth&) = delete;

private:
    benchmark::State& state_;
    double idleMiB_;
};

}  // namespace bench
