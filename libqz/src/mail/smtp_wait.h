#pragma once

#include <atomic>
#include <ctime>

namespace mail {

/// How long the sender waits for one whole reply of the server, from its command, or from the connect
/// for the greeting, to its last line; and at most for each connect and each write.
inline constexpr time_t kWaitSeconds = 300;

/// The wait that sessions opened from now on use. Tests shorten it.
inline std::atomic<time_t> replyWaitSeconds{kWaitSeconds};

}  // namespace mail
