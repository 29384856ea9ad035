#pragma once

#include <functional>

#include <qz/core/api.h>

/// Runs a function when it goes out of scope, unless `exec` ran it earlier. Each copy runs it once.
/// An empty function is logged as "defer:missing func" and otherwise ignored.
class QZ_API CODefer {
public:
    explicit CODefer(std::function<void()> deferred);

    /// Runs `now` at once. If that throws, `deferred` never runs.
    CODefer(std::function<void()> now, std::function<void()> deferred);

    CODefer(const CODefer&) = default;
    CODefer& operator=(const CODefer&) = default;
    virtual ~CODefer();

    void exec();

private:
    std::function<void()> deferred_;
};
