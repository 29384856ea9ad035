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

/// Writes one message to a file, and closes it at the message's end.
class FileWriter final : public CryptoPP::Bufferless<CryptoPP::Sink> {
public:
    explicit FileWriter(const NativePath& path) : path_(path), file_(openFile(path, "wb")) {}

    size_t Put2(const CryptoPP::byte* data, size_t size, int endsMessage, bool) override {
        if (size > 0) write(data, size);
        if (endsMessage && file_ && std::fclose(file_.release()) != 0) throwFileError("write", path_);
        return 0;
    }

private:
    void write(const CryptoPP::byte* data, size_t size) {
        // A decompressor passes on, as it stands, whatever follows the end of its stream.
        if (!file_) throw Exception(Exception::INVALID_DATA_FORMAT, "More data follows the compressed stream");
        if (std::fwrite(data, 1, size, file_.get()) != size) throwFileError("write", path_);
    }

    NativePath path_;
    File file_;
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

    const Filter filter = make(kind);
    filter->Attach(new FileWriter(destination));
    for (; !block.empty(); block = reader.next()) filter->Put(block.data(), block.size());
    filter->MessageEnd();
}

}  // namespace filters
