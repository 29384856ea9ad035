#pragma once

#include <cstdint>
#include <ios>
#include <streambuf>
#include <string>

#include <qz/core/co_buffer.h>
#include <qz/core/ics_factory.h>

namespace QZ::FileStream {

/// `Write` creates or empties the file; `Append` creates it and writes at its end.
enum class OpenType : int { Read, Write, Append };

}  // namespace QZ::FileStream

/// A stream of bytes with the state flags of a standard stream, for one thread at a time.
/// An `int` result is 0 or an error id.
class QZ_API ICSIOStream {
public:
    virtual ~ICSIOStream() = default;

    /// Reads up to the delimiter, a line feed unless given, and drops that. Fails at the end of the stream.
    virtual int readLine(std::string& line, char delimiter) = 0;
    virtual int readLine(std::string& line) = 0;

    /// Reads exactly `count` bytes, or fails.
    virtual int read(char* buffer, uint64_t count) = 0;
    /// Reads up to `count` bytes: reaching the end of the stream is success.
    virtual int readPartial(char* buffer, uint64_t count) = 0;

    /// A failure may show only in a later write, or in `flush` or `closeFile`.
    virtual int write(const char* data, uint64_t count) = 0;
    virtual int put(char byte) = 0;

    /// Copies to `sink` up to the delimiter, and drops that.
    virtual int getUntil(std::streambuf& sink, const char* delimiter) = 0;
    /// Copies to `sink` and stops before the delimiter, a line feed unless given. Copying nothing fails.
    virtual int get(std::streambuf& sink) = 0;
    virtual int get(std::streambuf& sink, char delimiter) = 0;
    virtual int get(char& byte) = 0;
    /// At the end of the stream `byte` becomes 0xFF, which is no failure.
    virtual int peek(char& byte) = 0;

    /// Reads up to `maximum` bytes into a new buffer, which the caller deletes even after a failure.
    /// An empty one means the end of the stream.
    virtual int readBuffer(COBuffer*& buffer, uint64_t maximum) = 0;
    /// Reads the whole content, wherever the position was, and leaves the stream at its end: seek
    /// before reading again. The caller deletes `buffer` even after a failure.
    virtual int readAll(COBuffer*& buffer) = 0;
    virtual int readAll(std::string& text) = 0;

    /// Also clears the flags when the end had been reached.
    virtual int seekReadPosition(std::streampos position) = 0;
    virtual int seekWritePosition(std::streampos position) = 0;
    virtual std::streampos obtainReadPosition() = 0;
    virtual std::streampos obtainWritePosition() = 0;

    virtual bool isGood() = 0;
    virtual bool isBad() = 0;
    virtual bool isFail() = 0;
    virtual bool isEOF() = 0;

    /// The buffer underneath, which belongs to the stream.
    virtual std::streambuf* obtainStreamBuffer() = 0;
};

/// A stream over one file; deleting it closes the file.
///
/// A leading byte-order mark is hidden: contents, positions and the size all start behind it.
/// Open without detection to see every byte.
class QZ_API ICSFileStream : public ICSIOStream {
public:
    /// Unless `binary`, a line feed in memory is a carriage return and a line feed on disk.
    /// Fails when this stream has a file open already. Never waits for the other end of a FIFO: one
    /// without a writer opens for reading at once, and one without a reader fails to open for writing.
    virtual int openFile(std::string path, QZ::FileStream::OpenType type, bool binary, bool detectByteOrderMark) = 0;
    /// The same with detection.
    virtual int openFile(std::string path, QZ::FileStream::OpenType type, bool binary) = 0;

    /// Fails when any byte written did not reach the file. A stream that is not open returns 0.
    virtual int closeFile() = 0;
    virtual bool isOpen() = 0;

    /// The path of the last attempt to open.
    virtual std::string obtainFilePath() = 0;
    /// Meaningful only for a file opened for reading.
    virtual uint64_t obtainFileSize() = 0;

    /// Returns once the system has put the file at `path`, open here or not, on the disk.
    virtual int flushToDisk(const std::string& path) = 0;
    /// Hands the buffered bytes to the system, and fails when that refuses them.
    virtual int flush() = 0;
};

class QZ_API ICSFileStreamFactory : public ICSFactory {
public:
    virtual ICSFileStream* create() = 0;
};

class QZ_API CSFileStreamFactory : public QZ::CSBoundFactory<ICSFileStreamFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSFileStream* create() override;
};
