#pragma once

#include <cstddef>
#include <source_location>
#include <string>

#include <qz/core/ics_event_logger.h>

// Logging, assertions and critical messages. Lines go to the shared event logger of the current
// application factory, and nowhere when that has none. Any thread may call any of these.

/// What a log call returns; hand it to a later call to have the time in between shown.
struct QZ_API STEventLoggerInterval_qzLog {
    STEventLoggerInterval interval;

    void cleanUp() { interval = {}; }
};

/// The stopwatch of `qzLogDurationBegin`, `qzLogDurationEnd` and `qzLogDuration`.
struct QZ_API STEventLoggerDuration_qzLog {
    STEventLoggerDuration duration;

    void cleanUp() { duration = {}; }
};

QZ_API STEventLoggerInterval_qzLog qzLog(const std::string& feature, const std::string& message,
                                         QZ::EventLogger::VerboseLevel level);
QZ_API STEventLoggerInterval_qzLog qzLog(const std::string& feature, const std::string& message,
                                         STEventLoggerInterval_qzLog previous, QZ::EventLogger::VerboseLevel level);
QZ_API STEventLoggerInterval_qzLog qzLog(const std::string& message, QZ::EventLogger::VerboseLevel level);
QZ_API STEventLoggerInterval_qzLog qzLog(const std::string& message, STEventLoggerInterval_qzLog previous,
                                         QZ::EventLogger::VerboseLevel level);

QZ_API STEventLoggerInterval_qzLog qzLogCritical(const std::string& feature, const std::string& message);
QZ_API STEventLoggerInterval_qzLog qzLogCritical(const std::string& feature, const std::string& message,
                                                 STEventLoggerInterval_qzLog previous);
QZ_API STEventLoggerInterval_qzLog qzLogCritical(const std::string& message);
QZ_API STEventLoggerInterval_qzLog qzLogCritical(const std::string& message, STEventLoggerInterval_qzLog previous);

QZ_API STEventLoggerInterval_qzLog qzLogDetail(const std::string& feature, const std::string& message);
QZ_API STEventLoggerInterval_qzLog qzLogDetail(const std::string& feature, const std::string& message,
                                               STEventLoggerInterval_qzLog previous);
QZ_API STEventLoggerInterval_qzLog qzLogDetail(const std::string& message);
QZ_API STEventLoggerInterval_qzLog qzLogDetail(const std::string& message, STEventLoggerInterval_qzLog previous);

/// Without a logger these two return the stopwatch as it was.
QZ_API STEventLoggerDuration_qzLog qzLogDurationBegin(STEventLoggerDuration_qzLog duration);
QZ_API STEventLoggerDuration_qzLog qzLogDurationEnd(STEventLoggerDuration_qzLog duration);

QZ_API void qzLogDuration(const std::string& feature, const std::string& message, STEventLoggerDuration_qzLog duration,
                          QZ::EventLogger::VerboseLevel level);
QZ_API void qzLogDuration(const std::string& message, STEventLoggerDuration_qzLog duration,
                          QZ::EventLogger::VerboseLevel level);

/// Logs "qzAssert | function | line" as critical when the condition is false or the pointer null.
/// It never stops the program: the caller goes on with a fallback of its own.
QZ_API void qzAssert(bool condition, const std::source_location& location = std::source_location::current());
QZ_API void qzAssert(void* pointer, const std::source_location& location = std::source_location::current());
QZ_API void qzAssert(const void* pointer, const std::source_location& location = std::source_location::current());

/// Whether the environment variable CI was defined, with any value, at the first call.
QZ_API bool qzCICheckOnce();

/// Writes the message to standard error and, unless `qzCICheckOnce`, shows it in a message box.
QZ_API void qzReportCriticalMessage(const std::string& message);

namespace QZ {

/// Receives the text "Crash Report", an empty text and the report, on the thread that failed. For a
/// fault, the library's own event logger has written the report's line to its file by then, waiting
/// ten seconds at most for that.
using CrashReportCallback = void (*)(const void* title, const char* subtitle, const char* report);

}  // namespace QZ

/// Sends crash reports to `callback` instead of a message box. Null removes it.
QZ_API void qzRegisterCallback(QZ::CrashReportCallback callback);

/// Debug output is compiled out of the library: these three read no argument and do nothing.
QZ_API void qzCout(const char* format, ...);
QZ_API void dout(const char* format, ...);
QZ_API void doutWithBuffer(char* buffer, size_t size, const char* format, ...);
