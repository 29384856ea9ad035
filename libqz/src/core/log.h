#pragma once

#include <string>

#include <qz/core/libqz_log.h>

/// The shared event logger of the current application factory; null when that offers none.
ICSEventLogger* currentLogger();

/// What the library's own event logger offers the crash reporter, beside its interface.
class AcceptedLinesWriter {
public:
    /// Returns once the lines accepted so far are in the log file, or after a few seconds at most.
    /// Logging goes on.
    virtual void writeAcceptedLines() = 0;

protected:
    ~AcceptedLinesWriter() = default;
};

/// Logs at the level between `qzLogCritical` and `qzLogDetail`.
inline void logNormal(const std::string& message) {
    qzLog(message, QZ::EventLogger::VerboseLevel::Normal);
}

/// Hands a report to the host's callback, or else shows it in a message box.
void showCrashReport(const std::string& report);
