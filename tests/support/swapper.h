#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "support/files.h"
#include "support/opening_gate.h"

namespace test {

/// Exchanges the folder `folder` with `other` once, while a walk opens `folder`: the first time that
/// it does so once `isTime` holds, it waits until the exchange is done. What anyone who may write
/// above the folder can do to a walk that is going into it, at the one moment where it does harm.
class Swapper {
public:
    Swapper(
        const std::string& folder, const std::string& other, std::function<bool()> isTime = [] { return true; })
        : gate_(
              folder,
              [this, folder, other] {
                  hasSwapped_ = renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0;
              },
              std::move(isTime)) {}

    /// Whether the exchange was made; once the walk has returned, it was made while the walk ran.
    bool hasSwapped() const { return hasSwapped_; }

private:
    std::atomic<bool> hasSwapped_ = false;
    OpeningGate gate_;
};

/// How many files below `folder` hold `content`, or how many there are at all. Links are not followed.
inline size_t filesBelow(const std::string& folder, const std::string& content = "") {
    size_t count = 0;
    std::error_code ignored;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, ignored);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment(ignored)) {
        count += entry->is_regular_file(ignored) && (content.empty() || readFile(entry->path()) == content);
    }
    return count;
}

}  // namespace test
