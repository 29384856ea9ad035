#include <atomic>

#include <qz/concurrency/ics_thread_helper.h>
#include <qz/core/ics_event_logger.h>
#include <qz/time/ics_date_time_service.h>

#include "core/locks.h"
#include "core/log.h"
#include "logging/log_file.h"
#include "logging/log_line.h"

namespace {

using namespace QZ::EventLogger;

constexpr size_t kReservedMemoryLines = 100'000;

/// Where the lines go between one `init` and the next.
struct Outputs {
    Formatter formatter;
    std::unique_ptr<LogFile> file;
    bool keepsInMemory = false;
};

class CSEventLogger final : public ICSEventLogger, public AcceptedLinesWriter {
public:
    explicit CSEventLogger(QZ::ICSAppFactory* app)
        : app_(app),
          clock_(app->obtainCSDateTimeServiceFactory()->create()),
          threads_(app->obtainCSThreadHelperFactory()->create()),
          mutex_(makeMutex(app)) {}

    ~CSEventLogger() override { finalize(); }

    void init(const std::string& directory, const std::string& name, int outputs, bool singleFile, bool enabled,
              bool truncate, VerboseLevel level, Formatter formatter) override {
        finalize();
        enabled_ = enabled;
        level_ = level;
        if (singleFile && !enabled) removeOldLogFiles(app_, directory, name);
        if ((outputs & Off) || !(outputs & ~Reserved)) return;

        auto chosen = std::make_shared<Outputs>();
        chosen->keepsInMemory = outputs & Memory;
        if (outputs & (BatchedFile | FlushedFile)) {
            chosen->formatter = std::move(formatter);
            if (!chosen->formatter && !directory.empty()) {
                const std::string suffix = singleFile ? "" : "_" + std::to_string(clock_->obtainCurrentTime());
                chosen->file = std::make_unique<LogFile>(app_, directory, name + suffix, outputs, truncate);
            }
        }
        startRunning(std::move(chosen));
    }

    void init(const std::string& directory, const std::string& name, bool singleFile, bool enabled, bool truncate,
              Formatter formatter) override {
        init(directory, name, enabled ? BatchedFile : Off, singleFile, enabled, truncate, VerboseLevel::Normal,
             std::move(formatter));
    }

    void finalize() override {
        running_ = false;
        const auto outputs = currentOutputs();
        if (outputs && outputs->file) outputs->file->close();
    }

    STEventLoggerInterval log(const std::string& feature, const std::string& message, STEventLoggerInterval previous,
                              VerboseLevel level) override {
        return write(feature, message, previous, std::nullopt, level);
    }

    STEventLoggerInterval log(const std::string& feature, const std::string& message, VerboseLevel level) override {
        return write(feature, message, {}, std::nullopt, level);
    }

    STEventLoggerDuration logDurationBegin(STEventLoggerDuration duration) override {
        duration.start = clock_->obtainSteadyTimePoint();
        duration.isRunning = true;
        return duration;
    }

    STEventLoggerDuration logDurationEnd(STEventLoggerDuration duration) override {
        if (!duration.isRunning || !duration.start) return duration;
        const int64_t span = clock_->obtainSteadyTimePoint() - static_cast<int64_t>(*duration.start);
        duration.total = duration.total.value_or(0) + span;
        duration.isRunning = false;
        return duration;
    }

    void logDuration(const std::string& feature, const std::string& message, STEventLoggerDuration duration,
                     VerboseLevel level) override {
        if (!duration.total || (level_ == VerboseLevel::Detail && level != VerboseLevel::Detail)) return;
        write(feature, message, {}, duration.total, level);
    }

    void writeAcceptedLines() override {
        const auto outputs = currentOutputs();
        if (outputs && outputs->file) outputs->file->writeNow();
    }

    void setLogWithTimestamp(bool withTimestamp) override { withTimestamp_ = withTimestamp; }
    bool isEnabled() override { return enabled_; }

private:
    void startRunning(std::shared_ptr<const Outputs> outputs) {
        const ScopedLock lock(*mutex_);
        if (outputs->keepsInMemory) memoryLines_.reserve(kReservedMemoryLines);
        outputs_.swap(outputs);
        running_ = true;
    }

    std::shared_ptr<const Outputs> currentOutputs() {
        const ScopedLock lock(*mutex_);
        return outputs_;
    }

    STEventLoggerInterval write(const std::string& feature, const std::string& message,
                                const STEventLoggerInterval& previous, std::optional<int64_t> total,
                                VerboseLevel level) {
        if (!running_ || level > level_) return {};

        const int64_t now = clock_->obtainSteadyTimePoint();
        LogLine line{feature, message, level, threads_->obtainCurrentThreadID(), {}, {}, total};
        if (withTimestamp_) line.time = clock_->obtainCurrentLocalDateTime();
        if (previous.valid && previous.timePoint) line.elapsedNanoseconds = now - *previous.timePoint;
        return deliver(line, *currentOutputs()) ? STEventLoggerInterval{true, now} : STEventLoggerInterval{};
    }

    /// Returns whether the line was accepted.
    bool deliver(const LogLine& line, const Outputs& outputs) {
        if (outputs.formatter) {
            outputs.formatter(line.toFields(), line.time.value_or(CODateTime()), line.level);
            return true;
        }

        const std::string text = line.toText();
        if (outputs.keepsInMemory) {
            const ScopedLock lock(*mutex_);
            memoryLines_.push_back(text);
        } else if (outputs.file && outputs.file->hasFailed()) {
            return false;
        }
        return !outputs.file || outputs.file->add(text);
    }

    QZ::ICSAppFactory* const app_;
    const std::unique_ptr<ICSDateTimeService> clock_;
    const std::unique_ptr<ICSThreadHelper> threads_;

    std::atomic<bool> enabled_ = false;
    std::atomic<bool> running_ = false;
    std::atomic<bool> withTimestamp_ = true;
    std::atomic<VerboseLevel> level_ = VerboseLevel::Critical;

    const std::unique_ptr<ICSSyncLock> mutex_;  ///< Guards the two below.
    std::shared_ptr<const Outputs> outputs_;
    std::vector<std::string> memoryLines_;
};

}  // namespace

ICSEventLogger* CSEventLoggerFactory::create() {
    return new CSEventLogger(app_);
}

ICSEventLogger* CSEventLoggerFactory::obtain() {
    return obtainInstance(&ICSEventLoggerFactory::create);
}
