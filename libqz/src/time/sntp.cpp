#include "time/sntp.h"

#include <qz/time/ics_date_time_service.h>

#include "time/calendar.h"

namespace sntp {
namespace {

constexpr size_t kOriginateOffset = 24;
constexpr size_t kTransmitOffset = 40;
constexpr char kVersion3Client = 0x1B;
constexpr int64_t kSecondsFrom1900To1970 = 2'208'988'800;
constexpr int64_t kSecondsPerEra = int64_t{1} << 32;
constexpr unsigned kAlarm = 3;
constexpr unsigned kServer = 4;
constexpr unsigned kBroadcast = 5;
constexpr int kLowestStratum = 1;
constexpr int kHighestStratum = 15;

Timestamp readTimestamp(std::string_view packet, size_t offset) {
    Timestamp value = 0;
    for (size_t index = offset; index < offset + sizeof value; ++index) {
        value = value << 8U | static_cast<uint8_t>(packet[index]);
    }
    return value;
}

}  // namespace

Timestamp timestampOf(int64_t ticks) {
    using QZ::DateTimeService::kTicksPerSecond;
    const int64_t seconds = calendar::floorDivide(ticks, kTicksPerSecond) + kSecondsFrom1900To1970;
    const auto fraction = static_cast<uint64_t>(calendar::floorModulo(ticks, kTicksPerSecond));
    // The seconds wrap around at the end of each era, as they do on the wire.
    return static_cast<uint64_t>(seconds) << 32U | (fraction << 32U) / kTicksPerSecond;
}

std::array<char, kPacketSize> request(Timestamp transmit) {
    std::array<char, kPacketSize> packet{kVersion3Client};
    for (size_t index = 0; index < sizeof transmit; ++index) {
        packet[kTransmitOffset + index] = static_cast<char>(transmit >> (56 - 8 * index) & 0xFFU);
    }
    return packet;
}

std::optional<int64_t> readReply(std::string_view reply, Timestamp transmit) {
    if (reply.size() < kPacketSize) return std::nullopt;
    const auto first = static_cast<uint8_t>(reply[0]);
    const unsigned leap = first >> 6U;
    const unsigned version = first >> 3U & 7U;
    const unsigned mode = first & 7U;
    const int stratum = static_cast<uint8_t>(reply[1]);
    const Timestamp serverTime = readTimestamp(reply, kTransmitOffset);

    if (leap == kAlarm || version < 1 || version > 4 || (mode != kServer && mode != kBroadcast) ||
        stratum < kLowestStratum || stratum > kHighestStratum || serverTime == 0 ||
        readTimestamp(reply, kOriginateOffset) != transmit) {
        return std::nullopt;
    }
    // With the top bit clear, the seconds count from the era that began on 7 February 2036.
    const int64_t seconds = static_cast<int64_t>(serverTime >> 32U);
    const int64_t era = seconds < kSecondsPerEra / 2 ? kSecondsPerEra : 0;
    return seconds + era - kSecondsFrom1900To1970;
}

}  // namespace sntp
