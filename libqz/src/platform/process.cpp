#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace platform {

bool hasEnvironmentVariable(const char* name) {
    return std::getenv(name) != nullptr;
}

uint64_t currentThreadId() {
    return static_cast<uint64_t>(::gettid());
}

void showMessageBox(const std::string& title, const std::string& message) {
    std::fprintf(stderr, "[%s]\n%s\n", title.c_str(), message.c_str());
}

}  // namespace platform
