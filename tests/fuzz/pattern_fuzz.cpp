#include <cstdint>

#include "text/pattern.h"

namespace {

/// Every repeat and reference may multiply the length of a string, and a pattern is free to ask for too much.
bool isAffordable(const pattern::Tree& tree) {
    double repeats = 1;
    double references = 0;
    for (const pattern::Node& node : tree.nodes) {
        if (const auto* repeat = std::get_if<pattern::Repeat>(&node)) repeats *= static_cast<double>(repeat->max);
        if (std::holds_alternative<pattern::Ref>(node)) ++references;
    }
    return repeats <= 1000 && repeats * references <= 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const pattern::Tree tree = pattern::parse({reinterpret_cast<const char*>(data), size});
    std::mt19937_64 engine(size);
    if (isAffordable(tree)) pattern::generate(tree, engine);
    return 0;
}
