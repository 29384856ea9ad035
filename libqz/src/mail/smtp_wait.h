#pragma once

#include <atomic>
#include <ctime>

namespace mail {

/// How long libetpan waits for the server at each step: connecting, each read and each write.
inline constexpr time_t kWaitSeconds = 300;

/// The wait that sessions opened from now on use. Tests shorten it.
inline std::atomic<time_t> replyWaitSeconds{kWaitSeconds};

}  // namespace mail
