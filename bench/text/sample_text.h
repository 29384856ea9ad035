#pragma once

#include <random>
#include <string>

namespace bench {

inline constexpr size_t kMiB = 1 << 20;

/// At least `size` bytes in lines of ten words, the same on every call.
inline std::string sampleText(size_t size) {
    std::mt19937 random(1);
    std::string text;
    for (size_t word = 1; text.size() < size; ++word) {
        text += "w" + std::to_string(random() % 5000) + (word % 10 == 0 ? '\n' : ' ');
    }
    return text;
}

}  // namespace bench
