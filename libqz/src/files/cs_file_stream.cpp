#include <algorithm>
#include <istream>
#include <utility>

#include <qz/files/ics_file_stream.h>

#include "core/ascii.h"
#include "core/errors.h"
#include "files/file_buffer.h"
#include "files/file_stream_on.h"

namespace {

using namespace std::string_view_literals;
using QZ::FileStream::OpenType;

struct Failure {
    const char* code;
    const char* message;
};

constexpr Failure kNoLine{"9002", "Cannot extract string."};
constexpr Failure kReadFailed{"9004", "Logical error on i/o operation."};
constexpr Failure kStreamBroken{"9005", "Error on stream"};
constexpr Failure kWriteFailed{"9006", "Logical error on i/o operation."};
constexpr Failure kNoByte{"9007", "Empty c-string is stored"};
constexpr Failure kNothingCopied{"9008", "No characters were written."};

/// A mark stands before the shorter ones that it begins with.
constexpr std::string_view kByteOrderMarks[] = {
    "\xEF\xBB\xBF"sv,      // UTF-8
    "\xFE\xFF"sv,          // UTF-16, big-endian
    "\xFF\xFE\0\0"sv,      // UTF-32, little-endian
    "\xFF\xFE"sv,          // UTF-16, little-endian
    "\0\0\xFE\xFF"sv,      // UTF-32, big-endian
    "+/v8-"sv,             // UTF-7
    "+/v8"sv,              // UTF-7
    "+/v9"sv,              // UTF-7
    "+/v+"sv,              // UTF-7
    "+/v/"sv,              // UTF-7
    "\xF7\x64\x4C"sv,      // UTF-1
    "\xDD\x73\x66\x73"sv,  // UTF-EBCDIC
    "\x0E\xFE\xFF"sv,      // SCSU
    "\xFB\xEE\x28"sv,      // BOCU-1
    "\x84\x31\x95\x33"sv,  // GB 18030
};
constexpr size_t kLongestMark = 5;

std::streamoff markLengthOf(std::string_view start) {
    for (const std::string_view mark : kByteOrderMarks) {
        if (start.starts_with(mark)) return std::ssize(mark);
    }
    return 0;
}

/// The portable part of a file stream: everything but reaching a file by its path.
class CSFileStream : public ICSFileStream {
public:
    explicit CSFileStream(QZ::ICSAppFactory* app) : app_(app) { stream_.rdbuf(&buffer_); }

    int readLine(std::string& line, char delimiter) override {
        return check(std::getline(stream_, line, delimiter), kNoLine);
    }
    int readLine(std::string& line) override { return readLine(line, '\n'); }

    int read(char* buffer, uint64_t count) override {
        return check(stream_.read(buffer, static_cast<std::streamsize>(count)), kReadFailed);
    }

    int readPartial(char* buffer, uint64_t count) override {
        stream_.read(buffer, static_cast<std::streamsize>(count));
        return checkAllowingEnd(kReadFailed);
    }

    int write(const char* data, uint64_t count) override {
        return check(stream_.write(data, static_cast<std::streamsize>(count)), kWriteFailed);
    }

    int put(char byte) override { return check(stream_.put(byte), kWriteFailed); }

    int getUntil(std::streambuf& sink, const char* delimiter) override {
        const std::string_view wanted = viewOf(delimiter);
        std::ostream output(&sink);
        size_t matched = 0;
        for (char byte = 0; matched < wanted.size() && output && stream_.get(byte);) {
            if (byte != wanted[matched]) output << wanted.substr(0, std::exchange(matched, 0));
            if (byte == wanted[matched]) {
                ++matched;
            } else {
                output.put(byte);
            }
        }
        if (matched < wanted.size()) output << wanted.substr(0, matched);
        return output ? checkAllowingEnd(kNothingCopied) : report(kNothingCopied);
    }

    int get(std::streambuf& sink) override { return get(sink, '\n'); }
    int get(std::streambuf& sink, char delimiter) override {
        return check(stream_.get(sink, delimiter), kNothingCopied);
    }
    int get(char& byte) override { return check(stream_.get(byte), kNoByte); }

    int peek(char& byte) override {
        byte = static_cast<char>(stream_.peek());
        return check(stream_, kNoByte);
    }

    int readBuffer(COBuffer*& buffer, uint64_t maximum) override {
        std::string bytes;
        const int result = readChunk(bytes, maximum);
        buffer = new COBuffer(bytes.data(), bytes.size());
        return result;
    }

    int readAll(COBuffer*& buffer) override {
        std::string bytes;
        const int result = readAll(bytes);
        buffer = new COBuffer(bytes.data(), bytes.size());
        return result;
    }

    int readAll(std::string& text) override {
        const std::streamoff size = stream_.seekg(0, std::ios::end).tellg();
        if (size < 0) return report(kStreamBroken);

        stream_.seekg(markLength_);
        const int result = readInto(text, std::max<std::streamoff>(size - markLength_, 0));
        reachEnd();
        return result;
    }

    int seekReadPosition(std::streampos position) override {
        if (stream_.eof()) stream_.clear();
        return check(stream_.seekg(position + markLength_), kReadFailed);
    }

    int seekWritePosition(std::streampos position) override {
        return check(stream_.seekp(position + markLength_), kReadFailed);
    }

    std::streampos obtainReadPosition() override { return stream_.tellg() - markLength_; }
    std::streampos obtainWritePosition() override { return stream_.tellp() - markLength_; }

    bool isGood() override { return stream_.good(); }
    bool isBad() override { return stream_.bad(); }
    bool isFail() override { return stream_.fail(); }
    bool isEOF() override { return stream_.eof(); }

    std::streambuf* obtainStreamBuffer() override { return &buffer_; }

    int openFile(std::string path, OpenType type, bool binary, bool detectByteOrderMark) override {
        return openWith(std::move(path), type, detectByteOrderMark,
                        [&](const std::string& opened) { return _openFile(opened, type, binary); });
    }

    int openFile(std::string path, OpenType type, bool binary) override {
        return openFile(std::move(path), type, binary, true);
    }

    int closeFile() override {
        markLength_ = 0;
        const bool wasOpen = isOpen();
        if (buffer_.close()) return 0;
        stream_.setstate(std::ios::failbit);
        return wasOpen ? report(kWriteFailed) : 0;
    }

    bool isOpen() override { return buffer_.isOpen(); }
    std::string obtainFilePath() override { return path_; }

    uint64_t obtainFileSize() override {
        return static_cast<uint64_t>((type_ == OpenType::Read ? measuredSize() : size_) - markLength_);
    }

    int flush() override {
        if (buffer_.pubsync() == 0) return 0;
        stream_.setstate(std::ios::badbit);
        return report(kWriteFailed);
    }

protected:
    /// Opens `buffer_`, and returns 0 or an error id.
    virtual int _openFile(const std::string& path, OpenType type, bool binary) = 0;

    /// What `openFile` does, with `open` in the place of `_openFile`.
    template <class Open>
    int openWith(std::string path, OpenType type, bool detectByteOrderMark, Open open) {
        path_ = std::move(path);
        type_ = type;
        size_ = kUnmeasured;
        if (const int error = open(path_)) {
            stream_.setstate(std::ios::failbit);
            return error;
        }
        stream_.clear();
        return detectByteOrderMark && type == OpenType::Read ? skipByteOrderMark() : 0;
    }

    QZ::ICSAppFactory* const app_;
    std::iostream stream_{nullptr};
    FileBuffer buffer_{stream_};

private:
    static constexpr std::streamoff kUnmeasured = -1;

    int report(const Failure& failure) { return failWithCode(app_, failure.code, failure.message); }
    int check(const std::ios& stream, const Failure& failure) { return stream.fail() ? report(failure) : 0; }

    int checkAllowingEnd(const Failure& failure) {
        if (!stream_.eof()) return check(stream_, failure);
        return stream_.bad() ? report(kStreamBroken) : 0;
    }

    std::streamoff measuredSize() {
        if (size_ == kUnmeasured) size_ = buffer_.fileSize();
        return size_;
    }

    int skipByteOrderMark() {
        char start[kLongestMark];
        stream_.read(start, kLongestMark);
        markLength_ = markLengthOf({start, static_cast<size_t>(stream_.gcount())});
        return seekReadPosition(0);
    }

    /// Asks for one byte more than there is, which sets the flags of an exhausted stream.
    void reachEnd() { stream_.get(); }

    /// Reads `count` bytes of the file, which text mode may turn into fewer.
    int readInto(std::string& bytes, std::streamsize count) {
        bytes.resize(static_cast<size_t>(count));
        stream_.read(bytes.data(), count);
        bytes.resize(static_cast<size_t>(stream_.gcount()));
        return buffer_.isText() && type_ == OpenType::Read ? checkAllowingEnd(kReadFailed)
                                                           : check(stream_, kReadFailed);
    }

    int readChunk(std::string& bytes, uint64_t maximum) {
        const std::streamoff position = stream_.tellg();
        if (position < 0) return 0;

        const auto remaining = static_cast<uint64_t>(std::max<std::streamoff>(measuredSize() - position, 0));
        const int result = readInto(bytes, static_cast<std::streamsize>(std::min(remaining, maximum)));
        if (remaining < maximum) reachEnd();
        return result;
    }

    std::string path_;
    OpenType type_ = OpenType::Read;
    std::streamoff size_ = kUnmeasured;  ///< With the byte-order mark.
    std::streamoff markLength_ = 0;
};

class CSFileStream_WIN final : public CSFileStream {
public:
    using CSFileStream::CSFileStream;

    int flushToDisk(const std::string& path) override {
        const auto refuse = [&](const char* reason) {
            return logAndFailWithCode(app_, "file_stream_win:flush_to_disk", "", reason + path);
        };
        platform::File file = platform::File::open(path, Mode::Read);
        if (!file) return refuse("Invalid file handle.\r\n");
        return file.flushToDisk() ? 0 : refuse("Failed to flush file.\r\n");
    }

    /// `openFile` on a file that the caller opened.
    int openOn(platform::File file, std::string path, OpenType type) {
        return openWith(std::move(path), type, false, [&](const std::string& shown) {
            const auto mode = modeOf(type);
            return mode && buffer_.open(std::move(file), *mode, true) ? 0 : refuseOpen(shown);
        });
    }

private:
    using Mode = platform::File::Mode;

    static std::optional<Mode> modeOf(OpenType type) {
        switch (type) {
            case OpenType::Read: return Mode::Read;
            case OpenType::Write: return Mode::Write;
            case OpenType::Append: return Mode::Append;
        }
        return std::nullopt;
    }

    int _openFile(const std::string& path, OpenType type, bool binary) override {
        const auto mode = modeOf(type);
        return mode && buffer_.open(path, *mode, binary) ? 0 : refuseOpen(path);
    }

    int refuseOpen(const std::string& path) {
        return logAndFailWithCode(app_, "file_stream_win:_open_file", "9001", "Cannot open file.\r\n" + path);
    }
};

}  // namespace

std::unique_ptr<ICSFileStream> createFileStreamOn(QZ::ICSAppFactory* app, platform::File file, std::string path,
                                                  OpenType type, int& error) {
    auto stream = std::make_unique<CSFileStream_WIN>(app);
    error = stream->openOn(std::move(file), std::move(path), type);
    return stream;
}

ICSFileStream* CSFileStreamFactory::create() {
    return new CSFileStream_WIN(app_);
}
