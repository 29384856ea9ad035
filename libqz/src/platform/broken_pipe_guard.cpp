#include "platform/broken_pipe_guard.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/file_descriptor.h"

namespace platform {
namespace {

sigset_t brokenPipe() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    return signals;
}

}  // namespace

BrokenPipeGuard::BrokenPipeGuard() {
    const sigset_t signals = brokenPipe();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &signals, &before);
    wasBlocked_ = sigismember(&before, SIGPIPE) == 1;
}

BrokenPipeGuard::~BrokenPipeGuard() {
    if (wasBlocked_) return;
    // The guarded call's reason for failing is what its caller reads next, not that of the clean-up.
    const int reason = errno;
    // A signal that was held back would arrive now, so it is taken first.
    const sigset_t signals = brokenPipe();
    const timespec noWait{};
    retryOnInterrupt([&] { return ::sigtimedwait(&signals, nullptr, &noWait); });
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    errno = reason;
}

}  // namespace platform
