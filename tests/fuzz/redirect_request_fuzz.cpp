#include <cstdint>
#include <cstdlib>

#include "http/redirect_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const RedirectRequest request = RedirectRequest::parse({reinterpret_cast<const char*>(data), size});
    for (const char* name : {"code", "state", ""}) {
        if (request.obtainQueryValue(name).size() > request.target.size()) std::abort();
    }
    return 0;
}
