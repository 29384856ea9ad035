#pragma once

#include <string>

#include <qz/core/libqz_log.h>

/// The shared event logger of the current application factory; null when that offers none.
ICSEventLogger* currentLogger();

/// Logs at the level between `qzLogCritical` and `qzLogDetail`.
inline void logNormal(const std::string& message) {
    qzLog(message, QZ::EventLogger::VerboseLevel::Normal);
}

/// Hands a report to the host's callback, or else shows it in a message box.
void showCrashReport(const std::string& report);
