#include "platform/fault_guard.h"

#include <array>
#include <csetjmp>
#include <csignal>
#include <memory>
#include <utility>

#include <pthread.h>
#include <ucontext.h>
#include <unwind.h>

namespace platform {
namespace {

constexpr uint32_t kDatatypeMisalignment = 0x80000002;
constexpr uint32_t kAccessViolation = 0xC0000005;
constexpr uint32_t kInPageError = 0xC0000006;
constexpr uint32_t kIllegalInstruction = 0xC000001D;
constexpr uint32_t kFloatDivideByZero = 0xC000008E;
constexpr uint32_t kFloatInvalidOperation = 0xC0000090;
constexpr uint32_t kIntegerDivideByZero = 0xC0000094;
constexpr uint32_t kStackOverflow = 0xC00000FD;

constexpr size_t kMaxFrames = 30;

/// Where the handler leaves what it saw, since it may not allocate.
struct Capture {
    uint32_t code = 0;
    std::array<uintptr_t, kMaxFrames> frames;
    size_t frameCount = 0;
    bool hasReachedFault = false;
    sigjmp_buf exit;
};

// The initial-exec model lets the handler read this on any thread without allocating.
[[gnu::tls_model("initial-exec")]] thread_local Capture* innermostCapture = nullptr;

std::array<struct sigaction, NSIG> previousActions;

/// Gives the handler room to run when the thread's own stack is used up.
class AlternateStack {
public:
    AlternateStack() {
        const stack_t stack{.ss_sp = memory_.get(), .ss_flags = 0, .ss_size = kSize};
        ::sigaltstack(&stack, &previous_);
    }
    ~AlternateStack() { ::sigaltstack(&previous_, nullptr); }

private:
    static constexpr size_t kSize = 128 * 1024;

    const std::unique_ptr<char[]> memory_ = std::make_unique_for_overwrite<char[]>(kSize);
    stack_t previous_{};
};

struct Registers {
    uintptr_t programCounter;
    uintptr_t stackPointer;
};

Registers registersOf(const ucontext_t& context) {
#ifdef __aarch64__
    return {context.uc_mcontext.pc, context.uc_mcontext.sp};
#else
    const auto& registers = context.uc_mcontext.gregs;
    return {static_cast<uintptr_t>(registers[REG_RIP]), static_cast<uintptr_t>(registers[REG_RSP])};
#endif
}

/// Memory this close to the stack pointer is refused only where the stack ends.
bool isStackOverflow(const siginfo_t& info, uintptr_t stackPointer) {
    constexpr uintptr_t kReach = 64 * 1024;
    const auto accessed = reinterpret_cast<uintptr_t>(info.si_addr);
    return accessed > stackPointer - kReach && accessed < stackPointer + kReach;
}

uint32_t exceptionCode(const siginfo_t& info, uintptr_t stackPointer) {
    switch (info.si_signo) {
        case SIGSEGV: return isStackOverflow(info, stackPointer) ? kStackOverflow : kAccessViolation;
        case SIGBUS: return info.si_code == BUS_ADRALN ? kDatatypeMisalignment : kInPageError;
        case SIGILL: return kIllegalInstruction;
        default:
            if (info.si_code == FPE_INTDIV) return kIntegerDivideByZero;
            return info.si_code == FPE_FLTDIV ? kFloatDivideByZero : kFloatInvalidOperation;
    }
}

/// Passes over the handler's own frames, and records the callers of the faulting one.
_Unwind_Reason_Code recordFrame(_Unwind_Context* frame, void* argument) {
    Capture& capture = *static_cast<Capture*>(argument);
    const uintptr_t programCounter = _Unwind_GetIP(frame);
    if (programCounter == 0 || capture.frameCount == kMaxFrames) return _URC_END_OF_STACK;

    if (capture.hasReachedFault) capture.frames[capture.frameCount++] = programCounter;
    if (programCounter == capture.frames[0]) capture.hasReachedFault = true;
    return _URC_NO_REASON;
}

bool wasSentByProcess(const siginfo_t& info) {
    return info.si_code <= 0;
}

void passToPreviousHandler(int signal, siginfo_t* info, void* context) {
    const struct sigaction previous = previousActions[signal];
    if (previous.sa_handler == SIG_IGN && wasSentByProcess(*info)) return;

    if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
        std::signal(signal, SIG_DFL);
        // A real fault comes again by itself, when its instruction is retried.
        if (wasSentByProcess(*info)) std::raise(signal);
        return;
    }

    if (previous.sa_flags & SA_RESETHAND) previousActions[signal].sa_handler = SIG_DFL;
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, context);
    } else {
        previous.sa_handler(signal);
    }
}

void handleFault(int signal, siginfo_t* info, void* context) {
    Capture* const capture = innermostCapture;
    if (!capture || wasSentByProcess(*info)) return passToPreviousHandler(signal, info, context);

    // The jump below does not unblock the signal. Nor may it be blocked during the walk: a damaged
    // stack faults again, which comes back here and keeps the frames found until then.
    const auto& interrupted = *static_cast<ucontext_t*>(context);
    ::pthread_sigmask(SIG_SETMASK, &interrupted.uc_sigmask, nullptr);

    if (capture->code == 0) {
        const Registers registers = registersOf(interrupted);
        capture->code = exceptionCode(*info, registers.stackPointer);
        capture->frames[capture->frameCount++] = registers.programCounter;
        _Unwind_Backtrace(recordFrame, capture);
    }
    siglongjmp(capture->exit, 1);
}

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

/// The library's handlers, from the first guarded call until the library is unloaded. Then the
/// process's own are in place again: ours would lead into code that is gone.
class InstalledHandlers {
public:
    InstalledHandlers() {
        // The unwinder sets itself up on first use, which is not safe in a handler.
        _Unwind_Backtrace([](_Unwind_Context*, void*) { return _URC_END_OF_STACK; }, nullptr);

        struct sigaction action = {};
        action.sa_sigaction = handleFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        for (const int signal : kSignals) {
            ::sigaction(signal, nullptr, &previousActions[signal]);
            ::sigaction(signal, &action, nullptr);
        }
    }

    ~InstalledHandlers() {
        for (const int signal : kSignals) {
            // A handler that the host installed after ours is the host's to remove.
            struct sigaction current = {};
            if (::sigaction(signal, nullptr, &current) != 0) continue;
            if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == handleFault) {
                ::sigaction(signal, &previousActions[signal], nullptr);
            }
        }
    }

    InstalledHandlers(const InstalledHandlers&) = delete;
    InstalledHandlers& operator=(const InstalledHandlers&) = delete;
};

/// A function of its own, because a jump leaves the changed locals of its target undefined.
[[gnu::noinline]] bool runsToItsEnd(const std::function<void()>& work, Capture& capture) {
    if (sigsetjmp(capture.exit, 0) != 0) return false;
    work();
    return true;
}

}  // namespace

std::optional<Fault> runCatchingFaults(const std::function<void()>& work) {
    // Destroyed when the library is unloaded.
    [[maybe_unused]] static const InstalledHandlers installed;
    thread_local const AlternateStack alternateStack;

    Capture capture;
    Capture* const outer = std::exchange(innermostCapture, &capture);
    const bool hasFinished = runsToItsEnd(work, capture);
    innermostCapture = outer;

    if (hasFinished) return std::nullopt;
    return Fault{capture.code, capture.frames[0], {capture.frames.data(), capture.frames.data() + capture.frameCount}};
}

}  // namespace platform
