// The input is a reply; its originate time stands for the request's transmit time, so that the checks
// behind that one are reached too.

#include <cstdlib>
#include <string_view>

#include "time/sntp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    sntp::Timestamp originate = 0;
    for (size_t index = 24; index < 32 && index < size; ++index) originate = originate << 8U | data[index];

    const auto time = sntp::readReply(reply, originate);
    if (time && (size < sntp::kPacketSize || *time < -2'208'988'800 + (int64_t{1} << 31))) std::abort();
    if (sntp::readReply(reply, originate + 1)) std::abort();
    return 0;
}
