#pragma once

#include <cstdint>

namespace platform {

/// How many seconds local time is ahead of UTC at `time`, in seconds since 1970. Honours `TZ` as it
/// is now. 0 for a time beyond what the system can express.
int64_t localOffsetAt(int64_t time);

}  // namespace platform
