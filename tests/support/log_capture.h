/*
 * Registers one object as app factory, logger factory and logger at once, so lines logged through
 * it end up in a single list. A mutex guards that list, as logging may come from several threads
 * while a test reads it.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <qz/app/cs_app_factory.h>
#include <qz/core/ics_event_logger.h>

namespace test {

/// Receives every line that the library logs while it lives, the way a host's own logger would.
class LogCapture : QZ::CSAppFactory, ICSEventLoggerFactory, ICSEventLogger {
public:
    using Level = QZ::EventLogger::VerboseLevel;

    struct Line {
        std::string feature;
        std::string message;
        Level level;

        bool operator==(const Line&) const = default;
    };

    LogCapture() { QZ::setAppFactory(this); }
    // Sets no factory at all rather than an earlier one, so captures must not overlap.
    ~LogCapture() override { QZ::setAppFactory(nullptr); }

    // Returns a copy made under the lock, so the caller can walk it while more lines arrive.
    std::vector<Line> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }

    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        // lines() locks for itself; taking the mutex here as well would lock it twice.
        for (const Line& line : lines()) result.push_back(line.message);
        return result;
    }

private:
    ICSEventLoggerFactory* obtainCSEventLoggerFactory() override { return this; }
    ICSEventLogger* create() override { return nullptr; }
    // Hands out this object itself, so whoever keeps the pointer must not use it after the capture
    // is gone.
    ICSEventLogger* obtain() override { return this; }

    // The other overload and logDuration both end up here, and leave the locking to it because the
    // mutex is not recursive.
    STEventLoggerInterval log(const std::string& feature, const std::string& message, Level level) override {
        const std::lock_guard lock(mutex_);
        lines_.push_back({feature, message, level});
        return {true, 0};
    }
    STEventLoggerInterval log(const std::string& feature, const std::string& message, STEventLoggerInterval,
                              Level level) override {
        return log(feature, message, level);
    }
    void logDuration(const std::string& feature, const std::string& message, STEventLoggerDuration,
                     Level level) override {
        log(feature, message, level);
    }

    // Settings are ignored, so no level is filtered out and messages are stored as they came.
    void init(const std::string&, const std::string&, int, bool, bool, bool, Level,
              QZ::EventLogger::Formatter) override {}
    void init(const std::string&, const std::string&, bool, bool, bool, QZ::EventLogger::Formatter) override {}
    void finalize() override {}
    STEventLoggerDuration logDurationBegin(STEventLoggerDuration duration) override { return duration; }
    STEventLoggerDuration logDurationEnd(STEventLoggerDuration duration) override { return duration; }
    void setLogWithTimestamp(bool) override {}
    bool isEnabled() override { return true; }

    // Mutable so that the const lines() can lock it.
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

}  // namespace test
