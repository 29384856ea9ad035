#pragma once

namespace platform {

/// While it lives, a dependency that writes to a closed connection on this thread gets an error,
/// instead of a signal that would end the host. Leaves `errno` as the guarded calls left it.
class BrokenPipeGuard {
public:
    BrokenPipeGuard();
    ~BrokenPipeGuard();

    BrokenPipeGuard(const BrokenPipeGuard&) = delete;
    BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

private:
    bool wasBlocked_;
};

}  // namespace platform
