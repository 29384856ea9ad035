#include "text/file_filters.h"

#include <cerrno>
#include <cstdio>
#include <span>
#include <system_error>
#include <vector>

#include <cryptopp/simple.h>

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

/// The destination under a name of its own until `commit`, so that a failure leaves the file as it was.
/// A destination that is a link, a device or a pipe is written where it stands: replacing it would
/// put a file in the place of the link or the device.
class ReplacingFile {
public:
    explicit ReplacingFile(const NativePath& destination)
        : destination_(destination),
          inPlace_(platform::fileStatus(destination) && !platform::isRegularFile(destination)),
          path_(inPlace_ ? destination : temporaryBeside(destination)),
          file_(openFile(path_, inPlace_ ? "wb" : "wbx")) {}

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
        if (const auto error = platform::moveFile(path_, destination_); platform::failed(error)) {
            throw Exception(Exception::IO_ERROR, "Cannot replace " + destination_.str() + ": error " +
                                                     std::to_string(static_cast<uint32_t>(error)));
        }
        isCommitted_ = true;
    }

private:
    static NativePath temporaryBeside(const NativePath& destination) {
        const std::string unique = platform::createUuid();
        if (unique.empty()) throw Exception(Exception::OTHER_ERROR, "No name for a temporary file");
        return destination.parent().child('.' + unique + ".tmp");
    }

    NativePath destination_;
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
