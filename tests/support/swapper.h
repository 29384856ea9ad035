#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "support/files.h"

namespace test {

/// Exchanges the folder `folder` with `other` once, as soon as one of the inotify `events` happens in
/// that folder: what anyone who may write above it can do to a walk that has gone into it.
class Swapper {
public:
    Swapper(const std::string& folder, const std::string& other, uint32_t events) {
        if (!watch_ || !stop_ || inotify_add_watch(watch_.get(), folder.c_str(), events) < 0) {
            throw std::runtime_error("cannot watch " + folder);
        }
        thread_ = std::thread([this, folder, other] {
            pollfd waits[] = {{watch_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
            while (poll(waits, 2, -1) < 0 && errno == EINTR) {
            }
            if ((waits[0].revents & POLLIN) != 0) {
                hasSwapped_ = renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) == 0;
            }
        });
    }
    ~Swapper() {
        const uint64_t one = 1;
        static_cast<void>(write(stop_.get(), &one, sizeof one));
        thread_.join();
    }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;

    bool hasSwapped() const { return hasSwapped_; }

private:
    struct Descriptor {
        explicit Descriptor(int descriptor) : value(descriptor) {}
        ~Descriptor() {
            if (value >= 0) close(value);
        }
        explicit operator bool() const { return value >= 0; }
        int get() const { return value; }
        int value;
    };

    Descriptor watch_{inotify_init1(IN_CLOEXEC)};
    Descriptor stop_{eventfd(0, EFD_CLOEXEC)};
    std::atomic<bool> hasSwapped_ = false;
    std::thread thread_;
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
