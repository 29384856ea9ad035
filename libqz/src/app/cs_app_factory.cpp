#include <atomic>

#include <qz/app/cs_app_factory.h>

namespace QZ {
namespace {

std::atomic<ICSAppFactory*> currentFactory = nullptr;

// Neither of these two is ever deleted: a thread may use the library until the process is gone.

ICSAppFactoryCore* processCore() {
    static ICSAppFactoryCore* const core = new CSAppFactoryCore;
    return core;
}

ICSAppFactory* defaultFactory() {
    static ICSAppFactory* const factory = new CSAppFactory;
    return factory;
}

}  // namespace

ICSAppFactory* obtainAppFactory() {
    ICSAppFactory* factory = currentFactory.load(std::memory_order_acquire);
    return factory ? factory : defaultFactory();
}

void setAppFactory(ICSAppFactory* factory) {
    currentFactory.store(factory, std::memory_order_release);
}

CSAppFactory::CSAppFactory() : core_(processCore()) {}

// NOLINTBEGIN(bugprone-macro-parentheses)
#define QZ_FORWARD_TO_CORE(Service)                                     \
    ICS##Service##Factory* CSAppFactory::obtainCS##Service##Factory() { \
        return core_->obtainCS##Service##Factory();                     \
    }
// NOLINTEND(bugprone-macro-parentheses)
QZ_FOR_EACH_SERVICE(QZ_FORWARD_TO_CORE)

}  // namespace QZ
