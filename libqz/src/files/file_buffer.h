#pragma once

#include <memory>
#include <streambuf>

#include "platform/file.h"

/// The buffer under a file stream, for reading or for writing.
///
/// It differs from `std::filebuf` in its text mode, where a line feed in memory is CR LF on disk, and
/// in that it never throws. Positions are always offsets in the file.
class FileBuffer final : public std::streambuf {
public:
    /// A failed read looks like the end of the file, and also sets the bad flag of `stream`.
    explicit FileBuffer(std::ios& stream) : stream_(stream) {}
    ~FileBuffer() override { close(); }

    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    /// False also when a file is open already.
    bool open(const platform::NativePath& path, platform::File::Mode mode, bool binary);
    /// The same for a file that the caller opened for `mode`: false also when it is empty.
    bool open(platform::File file, platform::File::Mode mode, bool binary);

    /// False when no file was open, or any byte written since it was opened did not reach it.
    bool close();

    bool isOpen() const { return static_cast<bool>(file_); }
    bool isText() const { return isText_; }

    /// The size on disk now, or -1.
    int64_t fileSize() const { return file_.size(); }

protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* buffer, std::streamsize count) override;
    int_type overflow(int_type byte) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;
    pos_type seekoff(off_type offset, std::ios::seekdir origin, std::ios::openmode) override;
    pos_type seekpos(pos_type position, std::ios::openmode which) override;

private:
    static constexpr std::streamsize kCapacity = 32 * 1024;

    size_t readFile(char* buffer, std::streamsize count);
    void refill();
    void exposeText();
    void dropInput();
    bool writeFile(std::string_view bytes);

    std::ios& stream_;
    platform::File file_;
    std::unique_ptr<char[]> storage_;
    /// The end of what was read. In text mode the get area stops earlier, before each carriage return.
    char* inputEnd_ = nullptr;
    /// Where the file stands, which is where `inputEnd_` stands while the get area holds input; -1 when
    /// not known. A seek into what was read moves in memory, so that a reader that skips ahead by
    /// seeking reads each part of the file once.
    int64_t fileOffset_ = -1;
    bool isReading_ = false;
    bool isWriting_ = false;
    bool isText_ = false;
    bool hasLostOutput_ = false;
};
