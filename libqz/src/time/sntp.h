#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

/// The client's side of one SNTP exchange (RFC 4330).
namespace sntp {

inline constexpr size_t kPacketSize = 48;

/// A time stamp as it stands on the wire: seconds since an era's start in the high 32 bits, the fraction
/// of a second in the low 32.
using Timestamp = uint64_t;

/// The time stamp of a time point in 100-nanosecond ticks since 1970.
Timestamp timestampOf(int64_t ticks);

/// A client request of version 3 whose transmit time stamp is `transmit`.
std::array<char, kPacketSize> request(Timestamp transmit);

/// The server's transmit time in seconds since 1970, when `reply` is a server's answer to the request that
/// carried `transmit`: long enough, of a known version, from a server or broadcast of stratum 1 to 15
/// without an alarm, with a transmit time, and with our time stamp copied back as its originate time.
std::optional<int64_t> readReply(std::string_view reply, Timestamp transmit);

}  // namespace sntp
