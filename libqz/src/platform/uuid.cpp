#include "platform/uuid.h"

#include <string_view>

#include <unistd.h>

namespace platform {

std::string createUuid() {
    constexpr std::string_view kDigits = "0123456789abcdef";
    // x stands for any digit, and v for one whose two high bits mark the variant.
    std::string uuid = "xxxxxxxx-xxxx-4xxx-vxxx-xxxxxxxxxxxx";
    std::string random(uuid.size(), '\0');
    if (::getentropy(random.data(), random.size()) != 0) return {};

    for (size_t i = 0; i < uuid.size(); ++i) {
        if (uuid[i] == 'x') uuid[i] = kDigits[random[i] & 0xF];
        if (uuid[i] == 'v') uuid[i] = kDigits[0x8 | (random[i] & 0x3)];
    }
    return uuid;
}

}  // namespace platform
