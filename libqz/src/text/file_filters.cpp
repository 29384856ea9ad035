#include "text/file_filters.h"

#include <cerrno>
#include <span>
#include <system_error>
#include <vector>

#include <cryptopp/simple.h>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"

namespace filters {
namespace {

using CryptoPP::Exception;
using platform::NativePath;

[[noreturn]] void throwFileError(const char* action, const NativePath& path) {
    const std::string reason = std::generic_category().message(errno);
    throw Exception(Exception::IO_ERROR, std::string("Cannot ") + action + ' ' + path.str() + ": " + reason);
}

/// Reads a source without waiting for a writer: a FIFO that has none is at its end at once.
class BlockReader {
public:
    explicit BlockReader(const NativePath& path) : path_(path), file_(platform::File::open(path, Mode::Read)) {
        if (!file_) throwFileError("open", path);
    }

    /// Valid until the next call; empty at the end of the file.
    std::span<const CryptoPP::byte> next() {
        const auto size = file_.read(block_);
        if (!size) throwFileError("read", path_);
        return {reinterpret_cast<const CryptoPP::byte*>(block_.data()), *size};
    }

private:
    using Mode = platform::File::Mode;
    static constexpr size_t kBlockSize = 64 * 1024;

    NativePath path_;
    platform::File file_;
    std::vector<char> block_ = std::vector<char>(kBlockSize);
};

/// The destination under a name of its own until `commit`, so that a failure leaves the file as it was.
class Replacement {
public:
    explicit Replacement(const NativePath& destination) : file_(destination) {
        switch (file_.failure()) {
            case platform::ReplacingFile::Failure::None: return;
            case platform::ReplacingFile::Failure::NoTemporaryName:
                throw Exception(Exception::OTHER_ERROR, "No name for a temporary file");
            case platform::ReplacingFile::Failure::NotWritable: throwFileError("open", file_.target());
            case platform::ReplacingFile::Failure::Open: throwFileError("open", file_.path());
            case platform::ReplacingFile::Failure::SetPermissions:
                throwFileError("set the permissions of", file_.path());
        }
    }

    void write(std::span<const CryptoPP::byte> bytes) {
        if (!file_.write(bytes)) throwFileError("write", file_.path());
    }

    /// Closes the file and puts it in the destination's place, in one step.
    void commit() {
        if (!file_.close()) throwFileError("write", file_.path());
        if (const auto error = file_.commit(); platform::failed(error)) {
            throw Exception(Exception::IO_ERROR,
                            "Cannot replace " + file_.target().str() + ": " + platform::describe(error));
        }
    }

private:
    platform::ReplacingFile file_;
};

/// Passes what a compressor makes to a file.
class FileWriter final : public CryptoPP::Bufferless<CryptoPP::Sink> {
public:
    explicit FileWriter(Replacement& file) : file_(file) {}

    size_t Put2(const CryptoPP::byte* data, size_t size, int, bool) override {
        if (size > 0) file_.write({data, size});
        return 0;
    }

private:
    Replacement& file_;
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

    Replacement output(destination);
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
