#include "platform/time_zone.h"

#include <cstdlib>
#include <ctime>
#include <mutex>

namespace platform {
namespace {

/// Follows `TZ` at once. Without it each look costs a system call, so the machine's zone gets one a second.
void refreshZone() {
    static std::time_t lastLook = 0;
    const std::time_t now = std::getenv("TZ") ? 0 : std::time(nullptr);
    if (now == 0 || now != lastLook) ::tzset();
    lastLook = now;
}

}  // namespace

int64_t localOffsetAt(int64_t time) {
    // The C library locks its zone data too, but where ThreadSanitizer cannot see it.
    static constinit std::mutex zoneData;
    const std::lock_guard lock(zoneData);

    refreshZone();
    const std::time_t instant = time;
    std::tm fields{};
    return ::localtime_r(&instant, &fields) ? fields.tm_gmtoff : 0;
}

int64_t localToUtc(int64_t wallClock) {
    constexpr int64_t kSecondsPerDay = 86'400;
    const int64_t before = localOffsetAt(wallClock - kSecondsPerDay);
    if (localOffsetAt(wallClock - before) == before) return wallClock - before;

    const int64_t after = localOffsetAt(wallClock + kSecondsPerDay);
    return wallClock - (localOffsetAt(wallClock - after) == after ? after : before);
}

}  // namespace platform
