#pragma once

#include <string_view>

#include "platform/native_path.h"
#include "platform/system_error.h"

namespace platform {

/// Writes `bytes` into a new file, with the permissions that the umask leaves of 0666, that takes the
/// name `path` only once it is whole: nobody finds it there in part, and a process killed meanwhile
/// leaves nothing. Nothing waits for the disk. Fails where anything has that name already, a link
/// included, and where the file system cannot hold a file without a name; nothing is left behind
/// after a failure.
SystemError writeWholeFile(const NativePath& path, std::string_view bytes);

}  // namespace platform
