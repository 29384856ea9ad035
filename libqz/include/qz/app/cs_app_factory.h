#pragma once

#include <memory>
#include <vector>

#include <qz/core/ics_factory.h>

#define QZ_OVERRIDE_OBTAIN(Service) ICS##Service##Factory* obtainCS##Service##Factory() override;

namespace QZ {

/// The type under which the process's factory core is held.
class QZ_API ICSAppFactoryCore : public virtual ICSAppFactory {};

/// The library's application factory: it forwards to the one core of the process, which the first
/// of these objects creates and none deletes.
///
/// To replace a service, derive from it, override that obtain operation and call `setAppFactory`.
class QZ_API CSAppFactory : public virtual ICSAppFactory {
public:
    CSAppFactory();

    QZ_FOR_EACH_SERVICE(QZ_OVERRIDE_OBTAIN)

private:
    ICSAppFactoryCore* core_;
};

/// Owns the forty factories, and through them the shared instances. It creates no service itself.
/// A host that constructs one gets a second, independent set.
class QZ_API CSAppFactoryCore : public virtual ICSAppFactoryCore {
public:
    CSAppFactoryCore();
    /// Deletes the factories in the order of the obtain operations.
    ~CSAppFactoryCore() override;

    CSAppFactoryCore(const CSAppFactoryCore&) = delete;
    CSAppFactoryCore& operator=(const CSAppFactoryCore&) = delete;

    QZ_FOR_EACH_SERVICE(QZ_OVERRIDE_OBTAIN)

private:
    std::vector<std::unique_ptr<ICSFactory>> factories_;
};

}  // namespace QZ

#undef QZ_OVERRIDE_OBTAIN
