// A host that loads the library at run time, runs one of its threads, unloads it, and then recovers
// from hardware faults of its own. Exits with 0 when it recovered from all of them.

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <qz/qz.h>

namespace {

sigjmp_buf recovery;

void recover(int) {
    siglongjmp(recovery, 1);
}

// Volatile, so that the compiler keeps each faulting access.
volatile int zero = 0;
volatile int* volatile nowhere = nullptr;
volatile int sink = 0;

/// Touches a mapped page beyond the end of its file.
void readBeyondTheFile() {
    const int file = memfd_create("empty", 0);
    auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, file, 0));
    (void)*page;
}

}  // namespace

// The process-wide factory and what it keeps are never freed, by design: the library may be in use
// until the process ends. Unloaded, they only look lost.
extern "C" [[gnu::visibility("default"), gnu::used]] const char* __asan_default_options() {
    return "detect_leaks=0";
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    struct sigaction action = {};
    action.sa_handler = recover;
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(signal, &action, nullptr);

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    using Obtain = QZ::ICSAppFactory* (*)();
    const auto obtain = library ? reinterpret_cast<Obtain>(dlsym(library, "_ZN2QZ16obtainAppFactoryEv")) : nullptr;
    if (!obtain) return std::fprintf(stderr, "cannot load %s\n", argv[1]), 2;

    ICSThread* thread = obtain()->obtainCSThreadFactory()->create([](bool*) {});
    thread->startAndWait();
    delete thread;
    dlclose(library);
    if (dlopen(argv[1], RTLD_NOW | RTLD_NOLOAD)) return std::fputs("the library stayed loaded\n", stderr), 2;

    volatile int recovered = 0;
    void (*const faults[])() = {[] { sink = *nowhere; }, readBeyondTheFile, [] { sink = (sink + 7) / zero; },
                                [] { __builtin_trap(); }};
    for (const auto fault : faults) {
        if (sigsetjmp(recovery, 1) == 0) {
            fault();
        } else {
            recovered = recovered + 1;
        }
    }
    std::printf("recovered from %d faults\n", int{recovered});
    return recovered == 4 ? 0 : 1;
}
