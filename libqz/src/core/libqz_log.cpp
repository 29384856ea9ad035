/*
 * Sends log lines, durations and failed assertions to the event logger of the app factory, and
 * critical messages and crash reports to the user. The short forms fill in an empty feature or a
 * fixed level and end in the two full `qzLog` overloads, which look the logger up anew on each
 * call. Without a logger, logging quietly does nothing.
 */
#include <atomic>
#include <cstdio>

#include "core/ascii.h"
#include "core/log.h"
#include "platform/broken_pipe_guard.h"
#include "platform/process.h"

using QZ::EventLogger::VerboseLevel;

namespace {

using Interval = STEventLoggerInterval_qzLog;
using Duration = STEventLoggerDuration_qzLog;

// Atomic, since one thread may register a callback while another reports a crash. Null, as at the
// start, means the message box.
std::atomic<QZ::CrashReportCallback> crashReportCallback = nullptr;

}  // namespace

ICSEventLogger* currentLogger() {
    ICSEventLoggerFactory* factory = QZ::obtainAppFactory()->obtainCSEventLoggerFactory();
    return factory ? factory->obtain() : nullptr;
}

Interval qzLog(const std::string& feature, const std::string& message, VerboseLevel level) {
    ICSEventLogger* logger = currentLogger();
    return logger ? Interval{logger->log(feature, message, level)} : Interval{};
}

Interval qzLog(const std::string& feature, const std::string& message, Interval previous, VerboseLevel level) {
    ICSEventLogger* logger = currentLogger();
    // Without a logger the result is a fresh interval, not `previous`, so the earlier value is not
    // carried on.
    return logger ? Interval{logger->log(feature, message, previous.interval, level)} : Interval{};
}

Interval qzLog(const std::string& message, VerboseLevel level) {
    return qzLog({}, message, level);
}

Interval qzLog(const std::string& message, Interval previous, VerboseLevel level) {
    return qzLog({}, message, previous, level);
}

Interval qzLogCritical(const std::string& feature, const std::string& message) {
    return qzLog(feature, message, VerboseLevel::Critical);
}

Interval qzLogCritical(const std::string& feature, const std::string& message, Interval previous) {
    return qzLog(feature, message, previous, VerboseLevel::Critical);
}

Interval qzLogCritical(const std::string& message) {
    return qzLog(message, VerboseLevel::Critical);
}

Interval qzLogCritical(const std::string& message, Interval previous) {
    return qzLog(message, previous, VerboseLevel::Critical);
}

Interval qzLogDetail(const std::string& feature, const std::string& message) {
    return qzLog(feature, message, VerboseLevel::Detail);
}

Interval qzLogDetail(const std::string& feature, const std::string& message, Interval previous) {
    return qzLog(feature, message, previous, VerboseLevel::Detail);
}

Interval qzLogDetail(const std::string& message) {
    return qzLog(message, VerboseLevel::Detail);
}

Interval qzLogDetail(const std::string& message, Interval previous) {
    return qzLog(message, previous, VerboseLevel::Detail);
}

// Unlike `qzLog`, this hands the caller's own value back when there is no logger; the end does the
// same, so a begin and end pair passes it through unchanged.
Duration qzLogDurationBegin(Duration duration) {
    ICSEventLogger* logger = currentLogger();
    return logger ? Duration{logger->logDurationBegin(duration.duration)} : duration;
}

Duration qzLogDurationEnd(Duration duration) {
    ICSEventLogger* logger = currentLogger();
    return logger ? Duration{logger->logDurationEnd(duration.duration)} : duration;
}

void qzLogDuration(const std::string& feature, const std::string& message, Duration duration, VerboseLevel level) {
    if (ICSEventLogger* logger = currentLogger()) logger->logDuration(feature, message, duration.duration, level);
}

void qzLogDuration(const std::string& message, Duration duration, VerboseLevel level) {
    qzLogDuration({}, message, duration, level);
}

void qzAssert(bool condition, const std::source_location& location) {
    if (condition || viewOf(location.function_name()).empty()) return;
    qzLogCritical(std::string("qzAssert | ") + location.function_name() + " | " + std::to_string(location.line()));
}

void qzAssert(void* pointer, const std::source_location& location) {
    qzAssert(pointer != nullptr, location);
}

void qzAssert(const void* pointer, const std::source_location& location) {
    qzAssert(pointer != nullptr, location);
}

bool qzCICheckOnce() {
    // Looked up on the first call only; a later change to the environment goes unnoticed.
    static const bool isSet = platform::hasEnvironmentVariable("CI");
    return isSet;
}

void qzReportCriticalMessage(const std::string& message) {
    // Standard error may be a pipe whose reader has gone.
    const platform::BrokenPipeGuard guard;
    std::fprintf(stderr, "\nxxxxx\n%s\n\n", message.c_str());
    // With `CI` set, standard error is the only output.
    if (!qzCICheckOnce()) platform::showMessageBox("Critical", message);
}

void qzRegisterCallback(QZ::CrashReportCallback callback) {
    crashReportCallback = callback;
}

void showCrashReport(const std::string& report) {
    constexpr const char* kTitle = "Crash Report";
    // One read into a local, so that the pointer tested is the pointer called, even if another
    // thread registers meanwhile.
    if (const QZ::CrashReportCallback callback = crashReportCallback) {
        callback(kTitle, "", report.c_str());
    } else {
        platform::showMessageBox(kTitle, report);
    }
}

// These three take their arguments and do nothing; `doutWithBuffer` leaves its buffer as it was,
// without even a terminator.
void qzCout(const char*, ...) {}
void dout(const char*, ...) {}
void doutWithBuffer(char*, size_t, const char*, ...) {}
