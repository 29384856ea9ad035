#include "core/crash_report.h"

#include <exception>
#include <sstream>

#include "core/ascii.h"
#include "core/locks.h"
#include "core/log.h"
#include "platform/fault_guard.h"
#include "platform/loaded_modules.h"
#include "platform/process.h"

namespace QZ {
namespace {

/// Another library of the product family, whose frames are reported to be resolved against its symbols.
constexpr char kSiblingModule[] = "libtq.dll";

/// A fault, located by module and offset.
class CMStructuredException {
public:
    explicit CMStructuredException(const platform::Fault& fault) : code_(fault.code) {
        const auto sibling = platform::findLoadedModule(kSiblingModule);
        for (const uintptr_t frame : fault.frames) {
            if (sibling && sibling->contains(frame)) siblingFrames_.push_back(frame - sibling->base);
        }
        if (const auto module = platform::findModuleContaining(fault.address)) {
            moduleName_ = sibling && sibling->contains(fault.address) ? kSiblingModule : module->path;
            offset_ = fault.address - module->base;
        }
    }

    std::string obtainDescription() const {
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text << std::hex << '(' << code_ << ", " << offset_ << ", " << moduleName_ << ")\r\nExtra:";
        // The space stands before a frame's module name, which is always empty.
        for (const uintptr_t frame : siblingFrames_) text << "\r\n" << frame << ' ';
        return text.str();
    }

private:
    std::string moduleName_;
    uint32_t code_;
    uintptr_t offset_ = 0;
    std::vector<uintptr_t> siblingFrames_;
};

}  // namespace
}  // namespace QZ

namespace {

std::string headline(const std::string& kind) {
    return kind + " (thread " + std::to_string(platform::currentThreadId()) + ").";
}

/// What failed may be the logger or the host's formatter. Failing again must not cost the host its report.
void attempt(const std::function<void()>& step) {
    const size_t heldBefore = HeldLocks::depth();
    const auto fault = platform::runCatchingFaults([&] {
        try {
            step();
        } catch (...) {
            // There is nowhere left to report this one.
        }
    });
    if (fault) HeldLocks::releaseSince(heldBefore);
}

void structuredExceptionTranslator(const platform::Fault& fault) {
    const std::string report =
        headline("Unknown Internal Error") + "\r\n\r\n" + QZ::CMStructuredException(fault).obtainDescription() + "\r\n";
    const std::string logLine = "structured_exception_translator:\n" + report;
    attempt([&] { qzLogCritical(logLine); });
    // The process may not outlive the report, but the logger must outlive the fault: other
    // threads, and this one's later work, go on logging.
    attempt([] {
        if (auto* log = dynamic_cast<AcceptedLinesWriter*>(currentLogger())) log->writeAcceptedLines();
    });
    showCrashReport(report);
}

void reportException(const std::string& detail = {}) {
    if (qzCICheckOnce()) return;
    const std::string report = headline("Uncaught Exception") + detail;
    attempt([&] { qzLogCritical("report_exception:\n" + report); });
    showCrashReport(report);
}

void reportException(const std::exception& exception) {
    reportException("\r\n" + std::string(viewOf(exception.what())));
}

}  // namespace

void runReportingFailures(const std::function<void()>& work) {
    const size_t heldBefore = HeldLocks::depth();
    const auto fault = platform::runCatchingFaults([&] {
        try {
            work();
        } catch (const std::exception& exception) {
            reportException(exception);
        } catch (...) {
            reportException();
        }
    });
    if (!fault) return;
    // Before the report, which may log, post or register an error through the locks left held.
    HeldLocks::releaseSince(heldBefore);
    structuredExceptionTranslator(*fault);
}
