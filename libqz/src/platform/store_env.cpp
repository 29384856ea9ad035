/*
 * Supplies LevelDB with its files, lock and log, and leaves the other services to the default
 * environment. StoreEnv opens each of these through openRegular, which admits regular files only,
 * and hands the descriptor to a small class that owns it. Tables are read through memory mappings
 * while mappingsLeft, a count shared by the whole process, allows it, and with pread after that.
 * Writes collect in a buffer until it fills or until Flush, Sync or Close. The objects are created
 * with new and belong to LevelDB, which deletes them.
 */
#include "platform/store_env.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <fcntl.h>
#include <leveldb/env.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/file_descriptor.h"

namespace platform {
namespace {

using leveldb::Slice;
using leveldb::Status;

// Shared by both refusals in openRegular, whether the open itself failed or the type check did.
constexpr char kNotRegular[] = "not a regular file";

std::string describe(int error) {
    std::array<char, 256> text{};
    // This form of strerror_r returns the text, which may lie in a constant string rather than in
    // the buffer, so the result is used and not the array.
    return ::strerror_r(error, text.data(), text.size());
}

/// In LevelDB's own words, which the store's callers read.
Status errorOf(const std::string& context, int error) {
    // A missing file needs its own status, because callers ask IsNotFound to tell it from a real
    // failure.
    return error == ENOENT ? Status::NotFound(context, describe(error)) : Status::IOError(context, describe(error));
}

/// Opens `name` as LevelDB asks, but never through a link at the name, nor waiting on a pipe or a device
/// there; then waits as usual on what it opened. A link or a pipe that stood there is left as it was.
Status openRegular(const std::string& name, int flags, FileDescriptor& file, const std::string& context) {
    constexpr mode_t kMode = 0644;
    // O_NOFOLLOW guards only the last part of the path; links among its folders are still
    // followed. The mode matters only when O_CREAT makes a new file, and the umask narrows it.
    file = FileDescriptor(
        retryOnInterrupt([&] { return ::open(name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kMode); }));
    if (!file) {
        // A link at the name, and a pipe without a reader that was to be written.
        return errno == ELOOP || errno == ENXIO ? Status::IOError(context, kNotRegular) : errorOf(context, errno);
    }
    struct stat status = {};
    // Asks about the open descriptor, not the name, so the answer holds even if the name is
    // replaced meanwhile.
    if (::fstat(file.get(), &status) != 0) return errorOf(context, errno);
    if (!S_ISREG(status.st_mode)) {
        // Closes the descriptor at once, so the caller is not left holding a pipe or device along
        // with the error.
        file = {};
        return Status::IOError(context, kNotRegular);
    }
    // Reads the flags first and clears a single bit, which keeps others such as O_APPEND.
    const int current = ::fcntl(file.get(), F_GETFL);
    if (current == -1 || ::fcntl(file.get(), F_SETFL, current & ~O_NONBLOCK) != 0) return errorOf(context, errno);
    return Status::OK();
}

// Reads from the descriptor's own position, which Read and Skip both move, so calls must not
// overlap.
class SequentialFile final : public leveldb::SequentialFile {
public:
    SequentialFile(FileDescriptor file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}

    Status Read(size_t n, Slice* result, char* scratch) override {
        const ssize_t count = retryOnInterrupt([&] { return ::read(file_.get(), scratch, n); });
        *result = Slice(scratch, count < 0 ? 0 : static_cast<size_t>(count));
        // A count of 0 is the end of the file: an empty slice with an OK status. A short read is
        // no error either.
        return count < 0 ? errorOf(name_, errno) : Status::OK();
    }

    Status Skip(uint64_t n) override {
        // Seeking past the end succeeds, and the next Read then finds nothing.
        return ::lseek(file_.get(), static_cast<off_t>(n), SEEK_CUR) == -1 ? errorOf(name_, errno) : Status::OK();
    }

private:
    FileDescriptor file_;
    std::string name_;
};

// The fallback for tables that are not mapped. pread takes its offset with each call and leaves
// the file position alone, so several threads can read through one object at once.
class ReadFile final : public leveldb::RandomAccessFile {
public:
    ReadFile(FileDescriptor file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}

    Status Read(uint64_t offset, size_t n, Slice* result, char* scratch) const override {
        const ssize_t count =
            retryOnInterrupt([&] { return ::pread(file_.get(), scratch, n, static_cast<off_t>(offset)); });
        *result = Slice(scratch, count < 0 ? 0 : static_cast<size_t>(count));
        return count < 0 ? errorOf(name_, errno) : Status::OK();
    }

private:
    FileDescriptor file_;
    std::string name_;
};

/// Tables never change once written, so most are mapped whole; as many as LevelDB's own default maps.
std::atomic<int> mappingsLeft = 1000;

// Hands out slices that point straight into the mapping, without copying to scratch. They are
// valid only while this object lives. It owns the mapping and one slot of mappingsLeft.
class MappedFile final : public leveldb::RandomAccessFile {
public:
    MappedFile(const char* base, size_t length, std::string name)
        : base_(base), length_(length), name_(std::move(name)) {}
    // A copy would unmap the same memory twice and give back two slots for one.
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() override {
        ::munmap(const_cast<char*>(base_), length_);
        // Returns the slot taken in NewRandomAccessFile, so that a later table can be mapped.
        ++mappingsLeft;
    }

    Status Read(uint64_t offset, size_t n, Slice* result, char* /*scratch*/) const override {
        // Compares by subtraction because offset + n could wrap around. With a length of 100,
        // offset 90 and n 20, 20 exceeds the 10 bytes left, and the read fails instead of being
        // cut short.
        if (offset > length_ || n > length_ - offset) {
            *result = Slice();
            return errorOf(name_, EINVAL);
        }
        *result = Slice(base_ + offset, n);
        return Status::OK();
    }

private:
    const char* base_;
    size_t length_;
    std::string name_;
};

// Gathers small appends into large writes. Between calls, the first used_ bytes of buffer_ are
// those not yet handed to the system.
class WritableFile final : public leveldb::WritableFile {
public:
    WritableFile(FileDescriptor file, std::string name) : file_(std::move(file)), name_(std::move(name)) {
        const size_t slash = name_.rfind('/');
        folder_ = slash == std::string::npos ? "." : name_.substr(0, slash);
        // Without a slash, npos + 1 wraps to 0 and the whole name is examined. For
        // "db/MANIFEST-000002" the folder is "db" and the flag is set.
        isManifest_ = std::string_view(name_).substr(slash + 1).starts_with("MANIFEST");
    }
    WritableFile(const WritableFile&) = delete;
    WritableFile& operator=(const WritableFile&) = delete;
    // A failure here goes unreported, so a caller who needs to know must call Close first.
    ~WritableFile() override { Close(); }

    Status Append(const Slice& data) override {
        std::string_view bytes(data.data(), data.size());
        // With 65000 bytes waiting, an append of 1000 copies 536 to fill the buffer, flushes it,
        // and puts the other 464 at its start.
        const size_t copied = std::min(bytes.size(), buffer_.size() - used_);
        std::copy_n(bytes.data(), copied, buffer_.data() + used_);
        used_ += copied;
        bytes.remove_prefix(copied);
        if (bytes.empty()) return Status::OK();

        if (Status status = flushBuffer(); !status.ok()) return status;
        // What would fill the buffer again goes straight to the file; the flush just before keeps
        // the bytes in order.
        if (bytes.size() >= buffer_.size()) return writeAll(bytes);
        std::copy(bytes.begin(), bytes.end(), buffer_.data());
        used_ = bytes.size();
        return Status::OK();
    }

    Status Close() override {
        // Makes a second call harmless, such as the destructor's after an explicit Close.
        if (!file_) return Status::OK();
        Status status = flushBuffer();
        // The descriptor is closed even when the flush failed, and the earlier error is the one
        // returned.
        if (!file_.close() && status.ok()) status = errorOf(name_, errno);
        return status;
    }

    // Passes the bytes to the system, where they outlive this process but not a power failure;
    // that takes Sync.
    Status Flush() override { return flushBuffer(); }

    Status Sync() override {
        // A new manifest's name must last before the manifest is relied on.
        if (isManifest_) {
            const FileDescriptor folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (!folder || ::fsync(folder.get()) != 0) return errorOf(folder_, errno);
        }
        // fdatasync covers only what the system already has, so the buffer must go first.
        if (Status status = flushBuffer(); !status.ok()) return status;
        return ::fdatasync(file_.get()) == 0 ? Status::OK() : errorOf(name_, errno);
    }

private:
    Status flushBuffer() {
        Status status = writeAll({buffer_.data(), used_});
        // Reset after a failure too: part of the bytes may be in the file already, and a later
        // flush would write them twice.
        used_ = 0;
        return status;
    }

    Status writeAll(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t count = retryOnInterrupt([&] { return ::write(file_.get(), bytes.data(), bytes.size()); });
            if (count < 0) return errorOf(name_, errno);
            // write may take fewer bytes than offered, so the loop goes on with the rest.
            bytes.remove_prefix(static_cast<size_t>(count));
        }
        return Status::OK();
    }

    static constexpr size_t kBufferSize = 65536;

    FileDescriptor file_;
    std::string name_;
    std::string folder_;
    bool isManifest_ = false;
    std::array<char, kBufferSize> buffer_{};
    size_t used_ = 0;
};

/// One line a record, behind the local time and the thread, in a single write.
class InfoLog final : public leveldb::Logger {
public:
    // NewLogger opens the file with O_APPEND, so each write lands at the current end, even with
    // several threads logging.
    explicit InfoLog(FileDescriptor file) : file_(std::move(file)) {}

    void Logv(const char* format, std::va_list arguments) override {
        timeval now = {};
        ::gettimeofday(&now, nullptr);
        tm local = {};
        ::localtime_r(&now.tv_sec, &local);
        std::array<char, 64> header{};
        const int headerLength =
            std::snprintf(header.data(), header.size(), "%04d/%02d/%02d-%02d:%02d:%02d.%06ld %ld ",
                          local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, static_cast<long>(now.tv_usec), static_cast<long>(::gettid()));

        std::va_list measured;
        // Formatting uses up an argument list, and this one is needed twice: the copy measures the
        // text and the original writes it.
        va_copy(measured, arguments);
        const int length = std::vsnprintf(nullptr, 0, format, measured);
        va_end(measured);
        if (headerLength < 0 || length < 0) return;

        std::string line(header.data(), static_cast<size_t>(headerLength));
        const size_t start = line.size();
        // The extra byte is for the zero that vsnprintf adds, and pop_back removes it. A header of
        // 32 and the message "ok" give 35, then 34, then 35 again with the line end.
        line.resize(start + static_cast<size_t>(length) + 1);
        std::vsnprintf(line.data() + start, static_cast<size_t>(length) + 1, format, arguments);
        line.pop_back();
        if (!line.ends_with('\n')) line += '\n';
        std::string_view rest = line;
        while (!rest.empty()) {
            const ssize_t count = retryOnInterrupt([&] { return ::write(file_.get(), rest.data(), rest.size()); });
            // Logv has no result to carry an error, so the rest of the line is dropped. Stopping
            // at 0 also avoids an endless loop.
            if (count <= 0) return;
            rest.remove_prefix(static_cast<size_t>(count));
        }
    }

private:
    FileDescriptor file_;
};

// Holds the locked descriptor and nothing else; the lock lasts as long as this object.
class StoreLock final : public leveldb::FileLock {
public:
    explicit StoreLock(FileDescriptor file) : file_(std::move(file)) {}

private:
    FileDescriptor file_;
};

class StoreEnv final : public leveldb::EnvWrapper {
public:
    // EnvWrapper forwards whatever is not overridden here, such as listing folders, renaming and
    // background work, to the default environment.
    StoreEnv() : EnvWrapper(leveldb::Env::Default()) {}

    Status NewSequentialFile(const std::string& name, leveldb::SequentialFile** result) override {
        *result = nullptr;
        FileDescriptor file;
        Status status = openRegular(name, O_RDONLY, file, name);
        if (status.ok()) *result = new SequentialFile(std::move(file), name);
        return status;
    }

    Status NewRandomAccessFile(const std::string& name, leveldb::RandomAccessFile** result) override {
        *result = nullptr;
        FileDescriptor file;
        if (Status status = openRegular(name, O_RDONLY, file, name); !status.ok()) return status;
        struct stat status = {};
        if (::fstat(file.get(), &status) != 0) return errorOf(name, errno);

        const auto length = static_cast<size_t>(status.st_size);
        // fetch_sub returns the count from before, so testing and taking a slot are one step: at 1
        // this caller maps, and at 0 the next one does not. An empty file cannot be mapped and
        // takes no slot.
        if (length > 0 && mappingsLeft.fetch_sub(1) > 0) {
            // The mapping outlasts the descriptor, which closes when this method returns.
            void* base = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, file.get(), 0);
            if (base != MAP_FAILED) {
                *result = new MappedFile(static_cast<const char*>(base), length, name);
                return Status::OK();
            }
            // No MappedFile exists to return the slot, so it is given back here.
            ++mappingsLeft;
            return errorOf(name, errno);
        }
        // Undoes the subtraction that found no slot. An empty file skipped it, so adding one then
        // would raise the limit.
        if (length > 0) ++mappingsLeft;
        *result = new ReadFile(std::move(file), name);
        return Status::OK();
    }

    Status NewWritableFile(const std::string& name, leveldb::WritableFile** result) override {
        // Starts from nothing: an existing file of this name loses its content on opening.
        return openWritable(name, O_TRUNC | O_WRONLY | O_CREAT, result);
    }

    Status NewAppendableFile(const std::string& name, leveldb::WritableFile** result) override {
        // Keeps what an existing file holds and adds after it.
        return openWritable(name, O_APPEND | O_WRONLY | O_CREAT, result);
    }

    /// Locks the open file description, so that a second open of the store fails within this process
    /// too, and against any other process that locks the file as LevelDB does.
    Status LockFile(const std::string& name, leveldb::FileLock** lock) override {
        *lock = nullptr;
        const std::string context = "lock " + name;
        FileDescriptor file;
        if (Status status = openRegular(name, O_RDWR | O_CREAT, file, context); !status.ok()) return status;
        // Zero start and length cover the whole file, however long it grows. The zeroed l_pid is
        // required for this kind of lock.
        struct flock region = {};
        region.l_type = F_WRLCK;
        region.l_whence = SEEK_SET;
        // Does not wait: if the lock is held elsewhere, the call fails at once and the store
        // reports an IOError.
        if (::fcntl(file.get(), F_OFD_SETLK, &region) == -1) return errorOf(context, errno);
        *lock = new StoreLock(std::move(file));
        return Status::OK();
    }

    Status UnlockFile(leveldb::FileLock* lock) override {
        // Closing the only descriptor of the description gives the lock up.
        delete lock;
        return Status::OK();
    }

    Status NewLogger(const std::string& name, leveldb::Logger** result) override {
        *result = nullptr;
        FileDescriptor file;
        Status status = openRegular(name, O_APPEND | O_WRONLY | O_CREAT, file, name);
        if (status.ok()) *result = new InfoLog(std::move(file));
        return status;
    }

private:
    // Shared by the truncating and appending forms, which differ only in their flags. On failure
    // the result stays null and there is nothing to delete.
    static Status openWritable(const std::string& name, int flags, leveldb::WritableFile** result) {
        *result = nullptr;
        FileDescriptor file;
        Status status = openRegular(name, flags, file, name);
        if (status.ok()) *result = new WritableFile(std::move(file), name);
        return status;
    }
};

}  // namespace

leveldb::Env* storeEnv() {
    // Never destroyed: LevelDB's background thread may still use it while the process ends.
    static auto* const env = new StoreEnv;
    // The static is initialised once even when threads race for it, so every caller shares one
    // environment.
    return env;
}

}  // namespace platform
