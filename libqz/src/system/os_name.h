#pragma once

#include <string>

#include "platform/machine.h"

/// The system's own name if it has one, or else the Windows product name with its service pack.
std::string osNameOf(const platform::OsFacts& facts);
