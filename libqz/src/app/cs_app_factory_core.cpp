#include <type_traits>

#include <qz/qz.h>

namespace QZ {
namespace {

#define QZ_NAME_SLOT(Service) k##Service,
enum Slot : size_t { QZ_FOR_EACH_SERVICE(QZ_NAME_SLOT) };

template <class Factory>
std::unique_ptr<ICSFactory> makeFactory([[maybe_unused]] ICSAppFactory* app) {
    if constexpr (std::is_constructible_v<Factory, ICSAppFactory*>) {
        return std::make_unique<Factory>(app);
    } else {
        return std::make_unique<Factory>();
    }
}

}  // namespace

// Clang-format 19 would join this body into one line, as it cannot see what the macro holds.
// clang-format off
CSAppFactoryCore::CSAppFactoryCore() {
#define QZ_MAKE_FACTORY(Service) factories_.push_back(makeFactory<CS##Service##Factory>(this));
    QZ_FOR_EACH_SERVICE(QZ_MAKE_FACTORY)
}

// clang-format on

CSAppFactoryCore::~CSAppFactoryCore() {
    for (auto& factory : factories_) factory.reset();
}

// NOLINTBEGIN(bugprone-macro-parentheses)
#define QZ_RETURN_SLOT(Service)                                                   \
    ICS##Service##Factory* CSAppFactoryCore::obtainCS##Service##Factory() {       \
        return static_cast<ICS##Service##Factory*>(factories_[k##Service].get()); \
    }
// NOLINTEND(bugprone-macro-parentheses)
QZ_FOR_EACH_SERVICE(QZ_RETURN_SLOT)

}  // namespace QZ
