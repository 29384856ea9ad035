#pragma once

#include <atomic>
#include <mutex>

#include <qz/core/api.h>
#include <qz/core/ics_app_factory.h>

/// The base of every service factory.
///
/// What a factory's create operation returns belongs to the caller. What its obtain operation
/// returns is made by the first call, through the create operation, and belongs to the factory.
/// Any thread may call either; they fail only by throwing `std::bad_alloc`.
class QZ_API ICSFactory {
public:
    virtual ~ICSFactory() = default;
};

namespace QZ {

/// Base of a factory whose services take their collaborators from an application factory.
template <class Interface>
class QZ_API CSBoundFactory : public Interface {
public:
    /// `app` must outlive this factory and every service that it makes.
    explicit CSBoundFactory(ICSAppFactory* app) : app_(app) {}

protected:
    ICSAppFactory* app_;
};

/// Base of a factory that also keeps one shared instance of its service, and deletes it with itself.
template <class Interface, class Service>
class QZ_API CSSingleInstanceFactory : public CSBoundFactory<Interface> {
public:
    using CSBoundFactory<Interface>::CSBoundFactory;
    ~CSSingleInstanceFactory() override { delete instance_.load(); }

protected:
    /// The shared instance, made with `make` by whichever thread comes first. Later calls take no lock.
    Service* obtainInstance(Service* (Interface::*make)()) {
        if (Service* instance = instance_.load(std::memory_order_acquire)) return instance;

        const std::lock_guard lock(creation_);
        if (!instance_.load()) instance_.store((this->*make)());
        return instance_.load();
    }

private:
    std::atomic<Service*> instance_ = nullptr;
    std::mutex creation_;
};

}  // namespace QZ
