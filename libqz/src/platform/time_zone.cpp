#include "platform/time_zone.h"

#include <ctime>
#include <mutex>

namespace platform {

int64_t localOffsetAt(int64_t time) {
    // The C library locks its zone data too, but where ThreadSanitizer cannot see it.
    static constinit std::mutex zoneData;
    const std::lock_guard lock(zoneData);

    ::tzset();
    const std::time_t instant = time;
    std::tm fields{};
    return ::localtime_r(&instant, &fields) ? fields.tm_gmtoff : 0;
}

}  // namespace platform
