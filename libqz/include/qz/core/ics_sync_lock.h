#pragma once

#include <source_location>

#include <qz/core/ics_factory.h>

/// A mutex, a recursive mutex or a counting semaphore. It must not be deleted while it is held.
class QZ_API ICSSyncLock {
public:
    virtual ~ICSSyncLock() = default;

    /// The address of the standard mutex inside, valid for as long as the lock lives.
    virtual void* nativeHandle() = 0;

    /// Waits for the mutex or for a permit. A plain mutex throws `std::system_error` to the thread that holds it.
    virtual void lock(std::source_location location = std::source_location::current()) = 0;

    /// Any thread may return a semaphore's permit; one beyond the maximum is ignored.
    virtual void unlock() = 0;
};

class QZ_API ICSSyncLockFactory : public ICSFactory {
public:
    virtual ICSSyncLock* createCSSyncMutex() = 0;
    virtual ICSSyncLock* createCSSyncRecursiveMutex() = 0;

    /// A semaphore that starts with `count` free permits and never has more than `maximum`.
    virtual ICSSyncLock* createCSSyncSemaphore(unsigned int count, unsigned int maximum) = 0;

    /// A semaphore whose `maximum` permits are all free.
    virtual ICSSyncLock* createCSSyncSemaphore(unsigned int maximum) = 0;
};

class QZ_API CSSyncLockFactory : public ICSSyncLockFactory {
public:
    ICSSyncLock* createCSSyncMutex() override;
    ICSSyncLock* createCSSyncRecursiveMutex() override;
    ICSSyncLock* createCSSyncSemaphore(unsigned int count, unsigned int maximum) override;
    ICSSyncLock* createCSSyncSemaphore(unsigned int maximum) override;
};

/// The hook for a deadlock detector. The library has none: every operation does nothing.
class QZ_API COLockDetector {
public:
    void trackLock(void* lock, const std::source_location& location);
    void untrackLock(void* lock);
    void runDetection();
    void finalizeAndCheckReport();
};

/// Always null.
QZ_API COLockDetector* qzObtainLockDetector();
