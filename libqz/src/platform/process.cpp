#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

#include <pthread.h>
#include <unistd.h>

#include "platform/broken_pipe_guard.h"

namespace platform {

bool hasEnvironmentVariable(const char* name) {
    return std::getenv(name) != nullptr;
}

uint64_t currentThreadId() {
    // Kept, since every log line asks. The thread that forks has a new number in the child.
    thread_local pid_t id = 0;
    [[maybe_unused]] static const int registered = ::pthread_atfork(nullptr, nullptr, [] { id = 0; });
    if (id == 0) id = ::gettid();
    return static_cast<uint64_t>(id);
}

void showMessageBox(const std::string& title, const std::string& message) {
    // Standard error may be a pipe whose reader has gone.
    const BrokenPipeGuard guard;
    std::fprintf(stderr, "[%s]\n%s\n", title.c_str(), message.c_str());
}

}  // namespace platform
