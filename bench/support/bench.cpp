/*
 * Attaches goals to a benchmark as a label and counters, and measures memory as the rise of the
 * kernel's peak resident size between the construction and destruction of one object.
 */
#include "support/bench.h"

#include <fstream>
#include <stdexcept>

#include <malloc.h>

namespace bench {
namespace {

double peakResidentMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string word; status >> word;) {
        if (double kibibytes = 0; word == "VmHWM:" && status >> kibibytes) return kibibytes / 1024;
    }
    throw std::runtime_error("the kernel reports no peak memory");
}

/// Forgets what earlier benchmarks used, and returns what is in use now.
double resetPeak() {
    // Heap pages already freed go back to the system first; left resident, they would raise the
    // starting level and hide later growth that reuses them.
    malloc_trim(0);
    if (!(std::ofstream("/proc/self/clear_refs") << "5" << std::flush)) {
        throw std::runtime_error("the peak memory cannot be reset");
    }
    return peakResidentMiB();
}

}  // namespace

void compareWith(benchmark::State& state, const std::string& baseline, double goal) {
    state.SetLabel(baseline);
    state.counters["ratio_goal"] = goal;
}

MemoryGrowth::MemoryGrowth(benchmark::State& state, double goalMiB) : state_(state), idleMiB_(resetPeak()) {
    state_.counters["growth_goal_mib"] = goalMiB;
}

MemoryGrowth::~MemoryGrowth() {
    state_.counters["growth_mib"] = peakResidentMiB() - idleMiB_;
}

}  // namespace bench
