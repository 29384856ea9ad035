#pragma once

#include <cstdint>
#include <string>

namespace platform {

/// Whether the variable is defined, even as an empty text.
bool hasEnvironmentVariable(const char* name);

/// The operating system's number for the calling thread.
uint64_t currentThreadId();

/// Shows a message to the person at the machine. There are no dialogs here: it goes to standard error.
void showMessageBox(const std::string& title, const std::string& message);

}  // namespace platform
