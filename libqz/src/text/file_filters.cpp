#include "text/file_filters.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include <cryptopp/simple.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/own.h"
#include "platform/file_system.h"
#include "platform/stdio_files.h"
#include "platform/uuid.h"

namespace filters {
namespace {

using CryptoPP::Exception;
using platform::NativePath;

void closeUnchecked(std::FILE* file) {
    std::fclose(file);
}

using File = Handle<std::FILE, closeUnchecked>;

[[noreturn]] void throwFileError(const char* action, const NativePath& path) {
    const std::string reason = std::generic_category().message(errno);
    throw Exception(Exception::IO_ERROR, std::string("Cannot ") + action + ' ' + path.str() + ": " + reason);
}

File openFile(const NativePath& path, const std::string& mode) {
    File file(platform::openStdioFile(path, mode));
    if (!file) throwFileError("open", path);
    return file;
}

class BlockReader {
public:
    explicit BlockReader(const NativePath& path) : path_(path), file_(openFile(path, "rb")) {}

    /// Valid until the next call; empty at the end of the file.
    std::span<const CryptoPP::byte> next() {
        const size_t size = std::fread(block_.data(), 1, block_.size(), file_.get());
        if (std::ferror(file_.get())) throwFileError("read", path_);
        return {block_.data(), size};
    }

private:
    static constexpr size_t kBlockSize = 64 * 1024;

    NativePath path_;
    File file_;
    std::vector<CryptoPP::byte> block_ = std::vector<CryptoPP::byte>(kBlockSize);
};

/// What a destination path puts in place: the file behind a link, or the path itself.
struct Placement {
    NativePath path;
    std::optional<struct stat> existing;  ///< What stands there now, if anything does.
};

Placement placementOf(const NativePath& destination) {
    struct stat status {};
    if (::lstat(destination.c_str(), &status) != 0) return {destination, std::nullopt};
    if (!S_ISLNK(status.st_mode)) return {destination, status};
    // The link stays, and the file behind it is the one replaced.
    const std::unique_ptr<char, decltype(&std::free)> target(::realpath(destination.c_str(), nullptr), &std::free);
    if (!target || ::stat(target.get(), &status) != 0) return {destination, std::nullopt};
    return {NativePath::fromSystem(target.get()), status};
}

/// The destination under a name of its own until `commit`, so that a failure leaves the file as it was.
/// A destination that is a device or a pipe is written where it stands: replacing it would put a file
/// in the place of the device. The replacement gets the permissions of the file that it replaces, and
/// holds them from its first byte: a file that only its owner may read never stands open to others.
class ReplacingFile {
public:
    explicit ReplacingFile(const NativePath& destination)
        : placement_(placementOf(destination)),
          inPlace_(placement_.existing && !S_ISREG(placement_.existing->st_mode)),
          path_(inPlace_ ? placement_.path : temporaryBeside(placement_.path)),
          file_(open()) {}

    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    ~ReplacingFile() {
        if (inPlace_ || isCommitted_) return;
        file_.reset();
        platform::removeFile(path_);
    }

    void write(std::span<const CryptoPP::byte> bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) throwFileError("write", path_);
    }

    /// Closes the file and puts it in the destination's place, in one step.
    void commit() {
        if (std::fclose(file_.release()) != 0) throwFileError("write", path_);
        if (inPlace_) return;
        if (const auto error = platform::moveFile(path_, placement_.path); platform::failed(error)) {
            throw Exception(Exception::IO_ERROR, "Cannot replace " + placement_.path.str() + ": error " +
                                                     std::to_string(static_cast<uint32_t>(error)));
        }
        isCommitted_ = true;
    }

private:
    static constexpr mode_t kPermissionBits = 07777;
    static constexpr mode_t kOwnerOnly = 0600;
    static constexpr mode_t kNewFile = 0666;

    static NativePath temporaryBeside(const NativePath& destination) {
        const std::string unique = platform::createUuid();
        if (unique.empty()) throw Exception(Exception::OTHER_ERROR, "No name for a temporary file");
        return destination.parent().child('.' + unique + ".tmp");
    }

    File open() const {
        // A file that this process may not write is not replaced either.
        if (placement_.existing && !inPlace_ && ::access(placement_.path.c_str(), W_OK) != 0) {
            throwFileError("open", placement_.path);
        }
        // A pipe with no reader fails here, where opening it to write would wait without limit.
        const int flags = inPlace_ ? O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK : O_WRONLY | O_CREAT | O_EXCL;
        const mode_t mode = placement_.existing ? kOwnerOnly : kNewFile;
        const int descriptor = ::open(path_.c_str(), flags | O_CLOEXEC, mode);
        if (descriptor < 0) throwFileError("open", path_);
        if (inPlace_) {
            ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
        } else if (placement_.existing) {
            // Its owner and group if the system lets this process give them; its permissions in any case.
            [[maybe_unused]] const int ignored =
                ::fchown(descriptor, placement_.existing->st_uid, placement_.existing->st_gid);
            if (::fchmod(descriptor, placement_.existing->st_mode & kPermissionBits) != 0) {
                ::close(descriptor);
                platform::removeFile(path_);
                throwFileError("set the permissions of", path_);
            }
        }
        File file(::fdopen(descriptor, "wb"));
        if (!file) {
            ::close(descriptor);
            if (!inPlace_) platform::removeFile(path_);
            throwFileError("open", path_);
        }
        return file;
    }

    Placement placement_;
    bool inPlace_;
    NativePath path_;
    File file_;
    bool isCommitted_ = false;
};

/// Passes what a compressor makes to a file.
class FileWriter final : public CryptoPP::Bufferless<CryptoPP::Sink> {
public:
    explicit FileWriter(ReplacingFile& file) : file_(file) {}

    size_t Put2(const CryptoPP::byte* data, size_t size, int, bool) override {
        if (size > 0) file_.write({data, size});
        return 0;
    }

private:
    ReplacingFile& file_;
};

void requireDifferentFiles(const NativePath& source, const NativePath& destination) {
    if (platform::isSameFile(source, destination)) {
        throw Exception(Exception::INVALID_ARGUMENT, "The destination is the source");
    }
}

}  // namespace

std::string digestFile(CryptoPP::HashTransformation& hash, const NativePath& path) {
    BlockReader reader(path);
    for (auto block = reader.next(); !block.empty(); block = reader.next()) hash.Update(block.data(), block.size());
    return finish(hash);
}

void runOnFile(Kind kind, const NativePath& source, const NativePath& destination) {
    BlockReader reader(source);
    // Read before the destination is emptied: a file may open and still refuse to be read.
    auto block = reader.next();
    requireDifferentFiles(source, destination);

    ReplacingFile output(destination);
    if (isDecompression(kind)) {
        Decompressor decompressor(kind, [&](std::span<const CryptoPP::byte> bytes) { output.write(bytes); });
        for (; !block.empty(); block = reader.next()) decompressor.put(block);
        decompressor.finish();
    } else {
        const Filter filter = make(kind);
        filter->Attach(new FileWriter(output));
        for (; !block.empty(); block = reader.next()) filter->Put(block.data(), block.size());
        filter->MessageEnd();
    }
    output.commit();
}

}  // namespace filters
