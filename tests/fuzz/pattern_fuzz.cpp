#include <cstdint>

#include "text/pattern.h"

// The generator bounds its own length and work, so every pattern is generated.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const pattern::Tree tree = pattern::parse({reinterpret_cast<const char*>(data), size});
    std::mt19937_64 engine(size);
    const std::string text = pattern::generate(tree, engine);
    if (text.size() > pattern::kMaxLength) __builtin_trap();
    return 0;
}
