#include "logging/log_file.h"

#include <utility>

#include <qz/core/ics_event_logger.h>
#include <qz/files/ics_file_stream.h>

#include "core/crash_report.h"
#include "core/directory.h"
#include "core/errors.h"

namespace {

using QZ::FileStream::OpenType;

constexpr char kExtension[] = ".log";
constexpr int kBusyPauseMilliseconds = 5'000;
constexpr int kIdlePauseMilliseconds = 10'000;

/// The file that this thread was started for, if any.
thread_local const LogFile* servedFile = nullptr;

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

void LogFile::Lines::add(std::string_view line) {
    constexpr size_t kBlockSize = 64 * 1024;
    if (blocks.empty() || blocks.back().size() + line.size() >= kBlockSize) blocks.emplace_back().reserve(kBlockSize);
    blocks.back().append(line).push_back('\n');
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

    if (flushQueue_) startFlushFileLoggingThread(line);
    if (isBatched_) batchedLines_.add(line);
    return true;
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
        runReportingFailures([&] {
            hasFailed_ = !createFile(directory, truncate);
            if (isBatched_) startFileLoggingInThread();
        });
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
    if (hasFailed_) return;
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
    flushedLines_.add(line);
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
    const Lines lines = take(batchedLines_);
    append(lines);
    return !lines.blocks.empty();
}

void LogFile::writeFlushedLines() {
    if (!append(take(flushedLines_))) return;
    ignoreError(app_, own(app_->obtainCSFileStreamFactory()->create())->flushToDisk(path_));
}

LogFile::Lines LogFile::take(Lines& lines) {
    const ScopedLock lock(*mutex_);
    return std::exchange(lines, {});
}

/// Returns whether anything was written. A file that was removed is not made again.
bool LogFile::append(const Lines& lines) {
    if (lines.blocks.empty() || hasFailed_ || !files_->isFile(path_)) return false;
    const auto stream = own(app_->obtainCSFileStreamFactory()->create());
    if (!succeeded(app_, stream->openFile(path_, OpenType::Append, false))) return false;

    for (const std::string& block : lines.blocks) {
        if (!succeeded(app_, stream->write(block.data(), block.size()))) break;
    }
    return succeeded(app_, stream->closeFile());
}
