#pragma once

#include <cstdint>

namespace platform {

/// How many seconds local time is ahead of UTC at `time`, in seconds since 1970. Honours `TZ` as it
/// is now. 0 for a time beyond what the system can express.
int64_t localOffsetAt(int64_t time);

/// The instant at which local clocks show `wallClock`; both count seconds since 1970. A time that occurs
/// twice means the first, and one that is skipped is read with the offset before the gap.
int64_t localToUtc(int64_t wallClock);

}  // namespace platform
