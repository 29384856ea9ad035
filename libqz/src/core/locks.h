#pragma once

#include <memory>
#include <source_location>
#include <vector>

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

/// The locks that this thread holds through the guards below, innermost last. A fault that the crash
/// reporter survives abandons the frames that would release them, host functions called under a lock
/// included; so the reporter releases what its body took, and the services stay usable.
class HeldLocks {
public:
    using Release = void (*)(void* lock);

    static size_t depth() { return held().size(); }
    static void push(void* lock, Release release) { held().push_back({lock, release}); }
    static void pop() { held().pop_back(); }

    /// Releases, innermost first, what was taken since `depth` and not released.
    static void releaseSince(size_t depth) {
        auto& locks = held();
        while (locks.size() > depth) {
            const Held last = locks.back();
            locks.pop_back();
            last.release(last.lock);
        }
    }

private:
    struct Held {
        void* lock;
        Release release;
    };

    static std::vector<Held>& held() {
        thread_local std::vector<Held> locks;
        return locks;
    }
};

/// Holds a mutex of the standard library for a scope, under which host code may run.
template <class Mutex>
class [[nodiscard]] HeldLock {
public:
    explicit HeldLock(Mutex& mutex) : mutex_(mutex) {
        mutex_.lock();
        HeldLocks::push(&mutex_, [](void* held) { static_cast<Mutex*>(held)->unlock(); });
    }
    ~HeldLock() { HeldLocks::pop(), mutex_.unlock(); }

    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    Mutex& mutex_;
};

/// Holds a lock for a scope.
class [[nodiscard]] ScopedLock {
public:
    explicit ScopedLock(ICSSyncLock& lock, std::source_location location = std::source_location::current())
        : lock_(lock) {
        lock_.lock(location);
        HeldLocks::push(&lock_, [](void* held) { static_cast<ICSSyncLock*>(held)->unlock(); });
    }
    ~ScopedLock() { HeldLocks::pop(), lock_.unlock(); }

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
