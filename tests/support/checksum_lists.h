#pragma once

#include <random>
#include <string>
#include <utility>

namespace test {

/// Two lists of checksums, `<32 hex digits>  <name>.dat` a line, that share 15,000 lines between 10,000
/// of their own before and 10,000 after; the shared lines come second.
inline std::pair<std::string, std::string> checksumLists(std::string* shared = nullptr) {
    std::mt19937 random(9);
    const auto lines = [&](size_t count, const std::string& name) {
        std::string list;
        for (size_t line = 0; line < count; ++line) {
            for (int digit = 0; digit < 32; ++digit) list += "0123456789abcdef"[random() % 16];
            list += "  " + name + std::to_string(line) + ".dat\n";
        }
        return list;
    };
    const std::string common = lines(15'000, "file");
    if (shared) *shared = common;
    return {lines(10'000, "old") + common + lines(10'000, "old"), lines(10'000, "new") + common + lines(10'000, "new")};
}

}  // namespace test
