#include <utility>

#include <qz/core/co_defer.h>
#include <qz/core/libqz_log.h>

CODefer::CODefer(std::function<void()> deferred) : CODefer([] {}, std::move(deferred)) {}

CODefer::CODefer(std::function<void()> now, std::function<void()> deferred) : deferred_(std::move(deferred)) {
    if (!now || !deferred_) qzLogCritical("defer:missing func");
    if (now) now();
}

CODefer::~CODefer() {
    exec();
}

void CODefer::exec() {
    // Spent before it runs, so that a function that throws does not run again in the destructor.
    if (const auto deferred = std::exchange(deferred_, nullptr)) deferred();
}
