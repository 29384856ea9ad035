#pragma once

#include <string>

namespace platform {

/// A random (version 4) UUID as lower-case text; empty when the system has no randomness to give.
std::string createUuid();

}  // namespace platform
