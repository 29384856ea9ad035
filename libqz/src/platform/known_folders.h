#pragma once

#include <optional>

#include "platform/native_path.h"

// Each is absolute and need not exist; nothing when the system cannot tell.
namespace platform {

/// `TMPDIR`, or else "/tmp".
std::optional<NativePath> tempFolder();

/// `HOME`, or else the account's home folder.
std::optional<NativePath> homeFolder();

/// The XDG documents folder, or else "Documents" in the home folder.
std::optional<NativePath> documentsFolder();

/// The folder of the host's executable.
std::optional<NativePath> executableFolder();

}  // namespace platform
