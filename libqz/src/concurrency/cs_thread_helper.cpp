#include <chrono>
#include <thread>

#include <qz/concurrency/ics_thread_helper.h>

#include "platform/process.h"

namespace {

class CSThreadHelper_STD final : public ICSThreadHelper {
public:
    std::string obtainCurrentThreadID() override { return std::to_string(platform::currentThreadId()); }

    void sleep(int milliseconds) override {
        std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds));
    }
};

}  // namespace

ICSThreadHelper* CSThreadHelperFactory::create() {
    return new CSThreadHelper_STD;
}
