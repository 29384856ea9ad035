#pragma once

#include <functional>
#include <string>

#include <qz/core/ics_factory.h>

/// Stands for one subscription, and ends it when deleted. Delete it before its center.
class QZ_API ICSObserver {
public:
    virtual ~ICSObserver() = default;
};

/// Publishes notifications by name within the process. Any thread may call any operation.
///
/// Subscribed functions run under the center's lock: they must not call the center, nor delete one
/// of its observers. A function that faults on a thread of the library, where the fault is reported
/// and the thread goes on, leaves the lock released: later posts are delivered.
class QZ_API ICSNotificationCenter {
public:
    virtual ~ICSNotificationCenter() = default;

    /// Subscribes to `name`, as posted by `sender` or, for null, by anyone. The caller owns the result.
    /// Returns null, and subscribes nothing, for an empty function.
    virtual ICSObserver* createObserver(std::string name, void* sender,
                                        std::function<void(std::string name, void* sender, void* info)> function) = 0;

    /// Ends the subscription without deleting the observer.
    virtual void removeObserver(ICSObserver* observer) = 0;

    /// Calls the matching functions on this thread, in the order subscribed. An exception from one
    /// reaches the caller, and the rest are not called.
    virtual void postNotification(std::string name, void* sender, void* info) = 0;
};

class QZ_API ICSNotificationCenterFactory : public ICSFactory {
public:
    virtual ICSNotificationCenter* createCSNotificationCenter() = 0;
    virtual ICSNotificationCenter* obtainCSNotificationCenter() = 0;
};

class QZ_API CSNotificationCenterFactory
    : public QZ::CSSingleInstanceFactory<ICSNotificationCenterFactory, ICSNotificationCenter> {
public:
    using CSSingleInstanceFactory::CSSingleInstanceFactory;

    ICSNotificationCenter* createCSNotificationCenter() override;
    ICSNotificationCenter* obtainCSNotificationCenter() override;
};
