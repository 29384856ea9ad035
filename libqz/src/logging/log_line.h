#pragma once

#include <qz/core/ics_event_logger.h>
#include <qz/time/co_date_time.h>

/// What one accepted line says.
struct LogLine {
    const std::string& feature;
    const std::string& message;
    QZ::EventLogger::VerboseLevel level;
    std::string threadId;
    std::optional<CODateTime> time;
    std::optional<int64_t> elapsedNanoseconds;
    std::optional<int64_t> totalNanoseconds;

    /// As the log file has it, without a line end.
    std::string toText() const;

    /// As a host's formatter receives it.
    QZ::EventLogger::Fields toFields() const;
};
