#pragma once

#include <qz/core/ics_factory.h>

/// Proof that a thread has locked a condition. Only `ICSSyncCondition::unlock` releases it.
class QZ_API COSyncConditionKey {
public:
    void* getKeyPtr() const { return keyPtr_; }
    void setKeyPtr(void* keyPtr) { keyPtr_ = keyPtr; }

private:
    void* keyPtr_ = nullptr;
};

/// A plain condition variable with its own recursive lock, or an event that adds a state flag.
///
/// To signal: `lock`, `setState(key, true)`, `signal` or `broadcast`, `unlock`.
/// To wait: `lock`, `wait` or `waitFor`, `unlock`; the waiting thread must hold exactly one key.
///
/// An event resets itself: after `signal` one waiter passes, after `broadcast` all current waiters,
/// and a state set with nobody waiting lets the next waiter pass at once. A plain condition ignores
/// the state and may wake spuriously.
class QZ_API ICSSyncCondition {
public:
    virtual ~ICSSyncCondition() = default;

    virtual COSyncConditionKey lock() = 0;

    /// Spends the key. A default-constructed key is ignored.
    virtual void unlock(COSyncConditionKey key) = 0;

    /// Wakes nobody.
    virtual void setState(COSyncConditionKey key, bool state) = 0;

    /// Wakes one waiter. The caller need not hold a key.
    virtual void signal() = 0;

    /// Wakes every waiter. The caller need not hold a key.
    virtual void broadcast() = 0;

    virtual void wait(COSyncConditionKey key) = 0;

    /// False when the time ran out. With 0 or less it does not block.
    virtual bool waitFor(COSyncConditionKey key, int milliseconds) = 0;
};

class QZ_API ICSSyncConditionFactory : public ICSFactory {
public:
    /// A plain condition for true, an event for false.
    virtual ICSSyncCondition* create(bool plain) = 0;
};

class QZ_API CSSyncConditionFactory : public ICSSyncConditionFactory {
public:
    ICSSyncCondition* create(bool plain) override;
};
