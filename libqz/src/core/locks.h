#pragma once

#include <memory>
#include <source_location>

#include <qz/core/ics_sync_condition.h>
#include <qz/core/ics_sync_lock.h>

#include "core/own.h"

inline std::unique_ptr<ICSSyncLock> makeMutex(QZ::ICSAppFactory* app) {
    return own(app->obtainCSSyncLockFactory()->createCSSyncMutex());
}

inline std::unique_ptr<ICSSyncLock> makeRecursiveMutex(QZ::ICSAppFactory* app) {
    return own(app->obtainCSSyncLockFactory()->createCSSyncRecursiveMutex());
}

inline std::unique_ptr<ICSSyncCondition> makeCondition(QZ::ICSAppFactory* app) {
    return own(app->obtainCSSyncConditionFactory()->create(true));
}

inline std::unique_ptr<ICSSyncCondition> makeEvent(QZ::ICSAppFactory* app) {
    return own(app->obtainCSSyncConditionFactory()->create(false));
}

/// Holds a lock for a scope.
class [[nodiscard]] ScopedLock {
public:
    explicit ScopedLock(ICSSyncLock& lock, std::source_location location = std::source_location::current())
        : lock_(lock) {
        lock_.lock(location);
    }
    ~ScopedLock() { lock_.unlock(); }

    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    ICSSyncLock& lock_;
};

/// Holds a condition's key for a scope.
class [[nodiscard]] ConditionLock {
public:
    explicit ConditionLock(ICSSyncCondition& condition) : condition_(condition), key_(condition.lock()) {}
    ~ConditionLock() { condition_.unlock(key_); }

    ConditionLock(const ConditionLock&) = delete;
    ConditionLock& operator=(const ConditionLock&) = delete;

    void wait() const { condition_.wait(key_); }
    bool waitFor(int milliseconds) const { return condition_.waitFor(key_, milliseconds); }

    template <class Predicate>
    void waitUntil(Predicate isDone) const {
        while (!isDone()) wait();
    }

    /// Sets an event's state and wakes one waiter.
    void signal() const {
        condition_.setState(key_, true);
        condition_.signal();
    }

    /// Sets an event's state and wakes every waiter.
    void broadcast() const {
        condition_.setState(key_, true);
        condition_.broadcast();
    }

private:
    ICSSyncCondition& condition_;
    COSyncConditionKey key_;
};
