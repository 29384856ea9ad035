#pragma once

#include <string>

#include "platform/native_path.h"

namespace platform {

/// Makes the fonts of a file available to this process alone. False when it holds none, and at once
/// for anything but a regular file. A file that was added and has not changed since is not added
/// again, and true.
bool addPrivateFonts(const NativePath& file);

/// Whether the regular font that the system picks for `faceName` has a glyph for the character.
bool fontHasCharacter(const std::string& faceName, char16_t character);

}  // namespace platform
