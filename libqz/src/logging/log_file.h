#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <qz/concurrency/ics_thread_center.h>
#include <qz/files/ics_file_service.h>

#include "core/locks.h"

/// Removes the files of `directory` whose names begin with `name` and end in ".log".
void removeOldLogFiles(QZ::ICSAppFactory* app, const std::string& directory, const std::string& name);

/// One run's log file, with the threads that create it and write to it. Any thread may call any operation.
class LogFile {
public:
    /// Starts creating the file in the background. `outputs` has one or both of the file bits; with
    /// both, each line is written once, flushed.
    LogFile(QZ::ICSAppFactory* app, const std::string& directory, const std::string& baseName, int outputs,
            bool truncate);
    ~LogFile();

    /// False once `close` has begun. The line is dropped if the file could not be created.
    bool add(std::string_view line);

    bool hasFailed() const { return hasFailed_; }

    /// Returns once the lines added so far are in the file, the flushed ones on disk too, or after a
    /// few seconds at most. Goes on accepting lines. On one of this file's own threads, which comes
    /// here after a fault, it writes them itself.
    void writeNow();

    /// Returns once the lines added are written, and the file's threads have ended. On one of this
    /// file's own threads it waits for no thread and leaves them to a later call.
    void close();

private:
    /// Lines with their ends, packed into large blocks: a string for each would cost more than formatting it.
    struct Lines {
        void add(std::string_view line, uint64_t number);

        std::vector<std::string> blocks;
        uint64_t last = 0;  ///< The number of the last line held.
    };

    void startOpening(const std::string& directory, bool truncate);
    bool createFile(const std::string& directory, bool truncate);
    void startFileLoggingInThread();
    void runWriter();
    void startFlushFileLoggingThread(std::string_view line);
    void stopThreads();

    bool writeBatchedLines();
    void writeFlushedLines();
    Lines& takeInto(Lines& inFlight, Lines& added);
    bool appendToFile(const Lines& lines);
    void fail();
    void markWritten(uint64_t last);

    QZ::ICSAppFactory* const app_;
    ICSThreadCenter& center_;
    const std::unique_ptr<ICSFileService> files_;
    const std::string path_;
    const bool isBatched_;
    std::atomic<bool> hasFailed_ = false;
    /// Until a write has worked: what a run before, or a failed write, left may end mid-line.
    std::atomic<bool> mayEndMidLine_ = true;
    std::shared_future<void> opened_;

    const std::unique_ptr<ICSSyncLock> mutex_;  ///< Guards the lines, their count, and the change of `isOpen_`.
    std::atomic<bool> isOpen_ = true;
    uint64_t added_ = 0;
    Lines batchedLines_;
    Lines flushedLines_;
    /// What a write has taken, until it is written: each is used by one thread at a time.
    Lines batchedInFlight_;
    Lines flushedInFlight_;

    std::mutex writtenMutex_;
    std::condition_variable wasWritten_;
    uint64_t written_ = 0;  ///< The lines up to this number have been written, or dropped.

    const std::unique_ptr<ICSSyncLock> closeMutex_;
    const std::unique_ptr<ICSSyncCondition> writerCondition_;
    std::unique_ptr<ICSThread> openingThread_;
    std::unique_ptr<ICSThread> writerThread_;
    STThreadQueue* flushQueue_ = nullptr;
};
