#pragma once

#include <qz/core/ics_factory.h>

/// Reader/writer locks keyed by any pointer value: many readers or one writer, with writers preferred.
///
/// A thread that holds a key may lock it again, and unlocks it as often; a writer may also nest read
/// locks. An unlock by a thread that does not hold the key is ignored. Any thread may call any operation.
class QZ_API ICSSyncLockCenter {
public:
    virtual ~ICSSyncLockCenter() = default;

    /// Waits while any writer holds the key or waits for it.
    virtual void readLock(void* key) = 0;
    virtual void readUnlock(void* key) = 0;

    /// Whether a reader holds the key or waits for it.
    virtual bool isMarkedReadLock(void* key) = 0;
    /// Whether a reader waits for the key.
    virtual bool hasQueuingReadLock(void* key) = 0;

    /// Both throw `std::logic_error`, and change nothing, when the thread holds the key as a reader.
    virtual void readWriteLock(void* key) = 0;
    virtual void readWriteUnlock(void* key) = 0;

    /// Whether a writer holds the key or waits for it.
    virtual bool isMarkedReadWriteLock(void* key) = 0;
    /// Whether a writer waits for the key.
    virtual bool hasQueuingReadWriteLock(void* key) = 0;
};

class QZ_API ICSSyncLockCenterFactory : public ICSFactory {
public:
    virtual ICSSyncLockCenter* createCSSyncLockCenter() = 0;
    virtual ICSSyncLockCenter* obtainCSSyncLockCenter() = 0;
};

class QZ_API CSSyncLockCenterFactory : public QZ::CSSingleInstanceFactory<ICSSyncLockCenterFactory, ICSSyncLockCenter> {
public:
    using CSSingleInstanceFactory::CSSingleInstanceFactory;

    ICSSyncLockCenter* createCSSyncLockCenter() override;
    ICSSyncLockCenter* obtainCSSyncLockCenter() override;
};
