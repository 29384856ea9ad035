#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qz/core/ics_factory.h>

struct CODateTime;

namespace QZ::EventLogger {

/// A logger set to one level writes the messages of that level and of those before it.
enum class VerboseLevel : int { Critical = 0, Normal = 1, Detail = 2 };

/// The bits of the `outputs` that `ICSEventLogger::init` takes.
enum Output : int {
    Off = 1,          ///< No line is accepted, whatever the other bits say.
    BatchedFile = 2,  ///< A writer thread appends the lines to the log file every few seconds.
    FlushedFile = 4,  ///< Each line is appended to the log file and flushed to disk; with `BatchedFile`
                      ///< too, each line is still written once, this way.
    Memory = 8,       ///< The lines are also kept in memory, for a debugger to read.
    Reserved = 16,    ///< Has no effect.
};

/// A line as pairs of name and text: "THREAD_ID", "DURATION", then "TOTAL_DURATION" and "FEATURE"
/// where it has them, then "MSG".
using Fields = std::vector<std::pair<std::string, std::string>>;

/// Receives each accepted line in place of the log file, on the thread that logs it. Its result is not used.
using Formatter = std::function<std::string(const Fields& fields, const CODateTime& time, VerboseLevel level)>;

}  // namespace QZ::EventLogger

/// Marks when a line was logged. Handed to a later call, it makes that line show the time in between.
struct QZ_API STEventLoggerInterval {
    bool valid = false;                ///< The line was accepted.
    std::optional<int64_t> timePoint;  ///< Nanoseconds of the steady clock.

    void cleanUp() { timePoint.reset(); }
};

/// A stopwatch that adds up the spans between each `logDurationBegin` and `logDurationEnd`.
struct QZ_API STEventLoggerDuration {
    bool isRunning = false;
    std::optional<uint64_t> start;  ///< Nanoseconds of the steady clock.
    std::optional<int64_t> total;   ///< Nanoseconds.

    void cleanUp() {
        start.reset();
        total.reset();
    }
};

/// The diagnostic channel of the library and its host; most code writes to it through `qzLog`.
/// It accepts lines between `init` and `finalize`, from any thread.
///
/// When a thread of the library faults, the lines accepted until then and the fault's own are in the
/// log file before the crash report reaches the host, and logging goes on.
class QZ_API ICSEventLogger {
public:
    virtual ~ICSEventLogger() = default;

    /// Starts logging to `outputs`, a combination of `QZ::EventLogger::Output` bits, after ending any earlier run.
    ///
    /// The log file lies in `directory`: "name.log" with `singleFile`, else "name_<Unix seconds>.log".
    /// `truncate` empties an existing one. With `singleFile` set and `enabled` not, the old log files
    /// of that name are removed. A `formatter` takes the file's place. Every line in the file is whole:
    /// a write that fails, as on a full disk, takes the piece that it wrote away again (its lines are
    /// lost), and a line that a run before left cut short is ended before the next one.
    virtual void init(const std::string& directory, const std::string& name, int outputs, bool singleFile, bool enabled,
                      bool truncate, QZ::EventLogger::VerboseLevel level, QZ::EventLogger::Formatter formatter) = 0;

    /// The same at the normal level: to a batched file when `enabled`, else off.
    virtual void init(const std::string& directory, const std::string& name, bool singleFile, bool enabled,
                      bool truncate, QZ::EventLogger::Formatter formatter) = 0;

    /// Stops accepting lines, and returns once those accepted are written and the threads that the
    /// run took have ended.
    virtual void finalize() = 0;

    /// Writes one line, showing the time since `previous` if that is valid. Returns this line's token.
    /// The text after the time columns is cut to at most 4,096 bytes, between two UTF-8 characters.
    virtual STEventLoggerInterval log(const std::string& feature, const std::string& message,
                                      STEventLoggerInterval previous, QZ::EventLogger::VerboseLevel level) = 0;
    virtual STEventLoggerInterval log(const std::string& feature, const std::string& message,
                                      QZ::EventLogger::VerboseLevel level) = 0;

    /// Returns the stopwatch started now, with its total kept.
    virtual STEventLoggerDuration logDurationBegin(STEventLoggerDuration duration) = 0;

    /// Returns the stopwatch stopped, with the time since its start added to its total.
    virtual STEventLoggerDuration logDurationEnd(STEventLoggerDuration duration) = 0;

    /// Writes a line with the stopwatch's total, if it has one. A logger at the detail level writes
    /// only durations of that level.
    virtual void logDuration(const std::string& feature, const std::string& message, STEventLoggerDuration duration,
                             QZ::EventLogger::VerboseLevel level) = 0;

    /// Whether lines carry the local time. They do at first.
    virtual void setLogWithTimestamp(bool withTimestamp) = 0;

    /// The `enabled` of the last `init`.
    virtual bool isEnabled() = 0;
};

class QZ_API ICSEventLoggerFactory : public ICSFactory {
public:
    virtual ICSEventLogger* create() = 0;
    virtual ICSEventLogger* obtain() = 0;
};

class QZ_API CSEventLoggerFactory : public QZ::CSSingleInstanceFactory<ICSEventLoggerFactory, ICSEventLogger> {
public:
    using CSSingleInstanceFactory::CSSingleInstanceFactory;

    ICSEventLogger* create() override;
    ICSEventLogger* obtain() override;
};
