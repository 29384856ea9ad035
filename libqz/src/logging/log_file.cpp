#include "logging/log_file.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <qz/core/ics_event_logger.h>
#include <qz/files/ics_file_stream.h>

#include "core/crash_report.h"
#include "core/directory.h"
#include "core/errors.h"
#include "platform/file.h"

namespace {

using QZ::FileStream::OpenType;

constexpr char kExtension[] = ".log";
constexpr int kBusyPauseMilliseconds = 5'000;
constexpr int kIdlePauseMilliseconds = 10'000;
constexpr int kWriteNowPatienceMilliseconds = 10'000;

/// The file that this thread was started for, if any.
thread_local const LogFile* servedFile = nullptr;

using platform::File;
using platform::NativePath;

int64_t sizeOf(const std::string& path) {
    return File::open(NativePath(path), File::Mode::Read).size();
}

/// Whether the file's last byte ends no line: a write before was cut short, by a kill or a failure.
bool endsMidLine(const std::string& path) {
    File file = File::open(NativePath(path), File::Mode::Read);
    char last = '\n';
    return file && file.seek(-1, std::ios::end) >= 0 && file.read({&last, 1}) && last != '\n';
}

/// Cuts the file after its last line end beyond `start`, or at `start` when there is none, so that
/// a write that failed part of the way leaves no piece of a line. Returns whether that worked.
bool cutToWholeLines(const std::string& path, int64_t start) {
    constexpr int64_t kChunk = 64 * 1024;
    File reader = File::open(NativePath(path), File::Mode::Read);
    int64_t end = reader.size();
    if (end < 0) return false;

    std::string chunk;
    while (end > start) {
        const int64_t from = std::max(start, end - kChunk);
        chunk.resize(static_cast<size_t>(end - from));
        if (reader.seek(from, std::ios::beg) != from || reader.read(chunk) != chunk.size()) return false;
        if (const size_t lineEnd = chunk.rfind('\n'); lineEnd != std::string::npos) {
            end = from + static_cast<int64_t>(lineEnd) + 1;
            break;
        }
        end = from;
    }
    return platform::resizeFile(NativePath(path), end);
}

bool isLogFileOf(std::string_view fileName, std::string_view name) {
    // In a path, a backslash of the name would be a separator and lead to another file.
    return fileName.starts_with(name) && fileName.substr(name.size()).ends_with(kExtension) &&
           fileName.find('\\') == std::string_view::npos;
}

}  // namespace

void removeOldLogFiles(QZ::ICSAppFactory* app, const std::string& directory, const std::string& name) {
    const directory::OpenDirectory folder(directory::opendir(directory.c_str()));
    if (!folder) return;

    const auto files = own(app->obtainCSFileServiceFactory()->create());
    while (const directory::dirent* entry = directory::readdir(folder.get())) {
        if (entry->d_type != directory::kFile || !isLogFileOf(entry->d_name, name)) continue;
        ignoreError(app, files->removeFile(files->appendPathComponent(directory, entry->d_name)));
    }
}

void LogFile::Lines::add(std::string_view line, uint64_t number) {
    constexpr size_t kBlockSize = 64 * 1024;
    if (blocks.empty() || blocks.back().size() + line.size() >= kBlockSize) blocks.emplace_back().reserve(kBlockSize);
    blocks.back().append(line).push_back('\n');
    last = number;
}

LogFile::LogFile(QZ::ICSAppFactory* app, const std::string& directory, const std::string& baseName, int outputs,
                 bool truncate)
    : app_(app),
      center_(*app->obtainCSThreadCenterFactory()->obtain()),
      files_(app->obtainCSFileServiceFactory()->create()),
      path_(files_->appendPathComponent(directory, baseName + kExtension)),
      // With both bits, the flushed writes alone write each line, and keep the stronger promise.
      isBatched_((outputs & (QZ::EventLogger::BatchedFile | QZ::EventLogger::FlushedFile)) ==
                 QZ::EventLogger::BatchedFile),
      mutex_(makeMutex(app)),
      closeMutex_(makeMutex(app)),
      writerCondition_(makeEvent(app)) {
    if (outputs & QZ::EventLogger::FlushedFile) flushQueue_ = center_.createSerialQueue();
    startOpening(directory, truncate);
}

LogFile::~LogFile() {
    close();
}

bool LogFile::add(std::string_view line) {
    const ScopedLock lock(*mutex_);
    if (!isOpen_) return false;
    if (hasFailed_) return true;

    ++added_;
    if (flushQueue_) startFlushFileLoggingThread(line);
    if (isBatched_) batchedLines_.add(line, added_);
    return true;
}

void LogFile::writeNow() {
    if (servedFile == this) {
        writeBatchedLines();
        writeFlushedLines();
        return;
    }

    uint64_t wanted = 0;
    {
        const ScopedLock lock(*mutex_);
        wanted = added_;
    }
    // The one thread that writes each kind of line does it, so that they keep their order.
    if (isBatched_) ConditionLock(*writerCondition_).signal();
    std::unique_lock lock(writtenMutex_);
    wasWritten_.wait_for(lock, std::chrono::milliseconds(kWriteNowPatienceMilliseconds),
                         [&] { return written_ >= wanted || hasFailed_; });
}

void LogFile::close() {
    {
        const ScopedLock lock(*mutex_);
        isOpen_ = false;
    }
    ConditionLock(*writerCondition_).signal();

    std::optional<ScopedLock> closing;
    if (servedFile != this) {
        closing.emplace(*closeMutex_);
        stopThreads();
    }
    writeBatchedLines();
    writeFlushedLines();
}

void LogFile::stopThreads() {
    if (const auto opening = std::move(openingThread_)) opening->wait();
    if (const auto writer = std::move(writerThread_)) writer->wait();
    if (STThreadQueue* const queue = std::exchange(flushQueue_, nullptr)) {
        center_.waitAllOperationsInQueue(queue);
        center_.freeQueue(queue);
    }
}

void LogFile::startOpening(const std::string& directory, bool truncate) {
    const auto done = std::make_shared<std::promise<void>>();
    opened_ = done->get_future();

    const auto open = [=, this](bool*) {
        servedFile = this;
        bool isReady = false;
        runReportingFailures([&] {
            if (!createFile(directory, truncate)) return;
            if (isBatched_) startFileLoggingInThread();
            isReady = true;
        });
        // Also after a fault or a throw: lines that nothing will write must be refused, not held.
        if (!isReady) fail();
        servedFile = nullptr;
        done->set_value();
    };
    // Owned here, so that `close` joins it: cycles of `init` and `finalize` leave no thread behind.
    openingThread_ = own(app_->obtainCSThreadFactory()->create(open));
    openingThread_->start();
}

bool LogFile::createFile(const std::string& directory, bool truncate) {
    if (!files_->isDirectory(directory)) ignoreError(app_, files_->createDirectory(directory));
    const auto stream = own(app_->obtainCSFileStreamFactory()->create());
    return succeeded(app_, stream->openFile(path_, truncate ? OpenType::Write : OpenType::Append, false));
}

void LogFile::startFileLoggingInThread() {
    writerThread_ = own(app_->obtainCSThreadFactory()->create([this](bool*) { runWriter(); }));
    writerThread_->start();
}

void LogFile::runWriter() {
    servedFile = this;
    while (isOpen_) {
        bool wrote = false;
        runReportingFailures([&] { wrote = writeBatchedLines(); });
        ConditionLock(*writerCondition_).waitFor(wrote ? kBusyPauseMilliseconds : kIdlePauseMilliseconds);
    }
}

void LogFile::startFlushFileLoggingThread(std::string_view line) {
    flushedLines_.add(line, added_);
    // A failed write logs its failure. Were that to ask for another write, it would never end.
    if (servedFile == this) return;

    const auto flush = [this](bool*) {
        servedFile = this;
        opened_.wait();
        writeFlushedLines();
    };
    center_.addOperationToQueue(flushQueue_, flush, {});
}

/// Returns whether there were any.
bool LogFile::writeBatchedLines() {
    Lines& lines = takeInto(batchedInFlight_, batchedLines_);
    const bool hadAny = !lines.blocks.empty();
    appendToFile(lines);
    markWritten(lines.last);
    lines = {};
    return hadAny;
}

void LogFile::writeFlushedLines() {
    Lines& lines = takeInto(flushedInFlight_, flushedLines_);
    if (appendToFile(lines)) ignoreError(app_, own(app_->obtainCSFileStreamFactory()->create())->flushToDisk(path_));
    markWritten(lines.last);
    lines = {};
}

/// Moves the lines added to those that a write is to take. The write empties those once it is done,
/// so that a fault during the write leaves them to the next, which its report asks for. Only one
/// thread at a time writes each kind of line.
LogFile::Lines& LogFile::takeInto(Lines& inFlight, Lines& added) {
    const ScopedLock lock(*mutex_);
    if (added.blocks.empty()) return inFlight;
    if (inFlight.blocks.empty()) {
        inFlight = std::exchange(added, {});
        return inFlight;
    }
    std::ranges::move(added.blocks, std::back_inserter(inFlight.blocks));
    inFlight.last = added.last;
    added = {};
    return inFlight;
}

/// Returns whether anything was written. A file that was removed is not made again. Every line in the
/// file stays whole: a failed write takes its piece away, and the next write begins a line of its own.
bool LogFile::appendToFile(const Lines& lines) {
    if (lines.blocks.empty() || hasFailed_ || !files_->isFile(path_)) return false;
    const int64_t start = sizeOf(path_);
    const auto stream = own(app_->obtainCSFileStreamFactory()->create());
    if (!succeeded(app_, stream->openFile(path_, OpenType::Append, false))) return false;

    bool isWritten = !mayEndMidLine_ || !endsMidLine(path_) || succeeded(app_, stream->write("\n", 1));
    for (auto block = lines.blocks.begin(); isWritten && block != lines.blocks.end(); ++block) {
        isWritten = succeeded(app_, stream->write(block->data(), block->size()));
    }
    isWritten = succeeded(app_, stream->closeFile()) && isWritten;

    if (!isWritten && start >= 0) cutToWholeLines(path_, start);
    mayEndMidLine_ = !isWritten;
    return isWritten;
}

/// No line will be written: releases whoever waits for one.
void LogFile::fail() {
    {
        const std::lock_guard lock(writtenMutex_);
        hasFailed_ = true;
    }
    wasWritten_.notify_all();
}

void LogFile::markWritten(uint64_t last) {
    {
        const std::lock_guard lock(writtenMutex_);
        if (last <= written_) return;
        written_ = last;
    }
    wasWritten_.notify_all();
}
