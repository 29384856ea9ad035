/*
 * Plays a host program that registers its own app factory and then uses the library through it. It
 * checks that the service factories can be cast to and derived from, that a failing file operation
 * reaches the host's logger, and that a list of C symbols can be found at run time. The first
 * check that fails ends the process with status 1.
 */
#include <cstdlib>
#include <iostream>
#include <type_traits>

#include <dlfcn.h>

#include <qz/qz.h>

namespace {

using namespace QZ::EventLogger;

void check(bool holds, const std::string& what) {
    if (holds) return;
    std::cerr << "failed: " << what << '\n';
    std::exit(1);
}

/// Replaces the logger factory with one whose logger keeps the messages.
class HostFactory : public QZ::CSAppFactory {
public:
    HostFactory() {
        loggers_.obtain()->init(
            "", "", BatchedFile, true, true, false, VerboseLevel::Normal,
            [this](const Fields& fields, const CODateTime&, VerboseLevel) { return messages += fields.back().second; });
    }

    ICSEventLoggerFactory* obtainCSEventLoggerFactory() override { return &loggers_; }

    // Declared before `loggers_` and so destroyed after it, because the logger's callback appends
    // here.
    std::string messages;

private:
    CSEventLoggerFactory loggers_{this};
};

/// Deriving from a class needs every one of its operations to be exported.
template <class Factory>
void deriveFrom(QZ::ICSAppFactory* app) {
    struct Derived : Factory {
        using Factory::Factory;
    };
    // Some factories take the app and others nothing; `if constexpr` keeps the branch that would
    // not compile from being instantiated.
    if constexpr (std::is_constructible_v<Factory, QZ::ICSAppFactory*>) {
        Derived{app};
    } else {
        Derived{};
    }
}

}  // namespace

int main() {
    HostFactory app;
    QZ::setAppFactory(&app);

#define CHECK_FACTORY(Service)                                                                         \
    check(dynamic_cast<CS##Service##Factory*>(app.obtainCS##Service##Factory()) != nullptr, #Service); \
    deriveFrom<CS##Service##Factory>(&app);
    QZ_FOR_EACH_SERVICE(CHECK_FACTORY)

    const std::unique_ptr<ICSFileService> files(app.obtainCSFileServiceFactory()->create());
    check(files->removeFile("no-such-file") != 0, "a failure");
    // Messages are joined without a separator, so this also demands that nothing was logged before
    // the failed removal.
    check(app.messages.starts_with("file_service_win:remove_file:"), "the library's line in the host's logger");

    for (const char* name : {"qzLoadCurlLibrary", "qzUnloadCurlLibrary", "qzLoadSQLite3Library",
                             "qzUnloadSQLite3Library", "qzIsSQLite3LibraryLoaded", "qzObtainExtendedFilePath_wchar_t",
                             "qzFreeString_wchar_t", "OPENSSL_Applink", "qzSQLite3_open_v2"}) {
        check(dlsym(RTLD_DEFAULT, name) != nullptr, name);
    }
    QZ::setAppFactory(nullptr);
}
