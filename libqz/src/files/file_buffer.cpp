#include "files/file_buffer.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::string withCarriageReturns(std::string_view text) {
    std::string result;
    result.reserve(text.size() + text.size() / 8);
    for (size_t end = 0; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
        result.append(text.substr(0, end)).append("\r\n");
    }
    result.append(text);
    return result;
}

}  // namespace

bool FileBuffer::open(const platform::NativePath& path, platform::File::Mode mode, bool binary) {
    if (isOpen() || !open(platform::File::open(path, mode), mode, binary)) return false;
    // A file opened to read starts at its beginning.
    if (isReading_) fileOffset_ = 0;
    return true;
}

bool FileBuffer::open(platform::File file, platform::File::Mode mode, bool binary) {
    if (isOpen() || !file) return false;
    if (!storage_) storage_ = std::make_unique_for_overwrite<char[]>(kCapacity);
    file_ = std::move(file);

    isReading_ = mode == platform::File::Mode::Read;
    isWriting_ = !isReading_;
    isText_ = !binary;
    if (isWriting_) setp(storage_.get(), storage_.get() + kCapacity);
    return true;
}

bool FileBuffer::close() {
    if (!isOpen()) return false;
    const bool isWritten = FileBuffer::sync() == 0;
    dropInput();
    setp(nullptr, nullptr);
    isReading_ = isWriting_ = hasLostOutput_ = false;
    fileOffset_ = -1;
    return file_.close() && isWritten;
}

size_t FileBuffer::readFile(char* buffer, std::streamsize count) {
    const auto received = file_.read({buffer, static_cast<size_t>(count)});
    if (!received) stream_.setstate(std::ios::badbit);
    if (received && fileOffset_ >= 0) fileOffset_ += static_cast<int64_t>(*received);
    return received.value_or(0);
}

/// Moves what is unread to the front, and reads on behind it.
void FileBuffer::refill() {
    char* const begin = storage_.get();
    const std::streamsize kept = inputEnd_ - gptr();
    if (kept > 0) std::memmove(begin, gptr(), static_cast<size_t>(kept));
    inputEnd_ = begin + kept + readFile(begin + kept, kCapacity - kept);
    setg(begin, begin, inputEnd_);
}

/// Steps over the carriage return of a CR LF, and ends the get area before the next one.
void FileBuffer::exposeText() {
    if (*gptr() == '\r' && gptr() + 1 == inputEnd_) refill();
    char* begin = gptr();
    if (*begin == '\r' && begin + 1 != inputEnd_ && begin[1] == '\n') ++begin;
    setg(begin, begin, std::find(begin + 1, inputEnd_, '\r'));
}

void FileBuffer::dropInput() {
    inputEnd_ = nullptr;
    setg(nullptr, nullptr, nullptr);
}

FileBuffer::int_type FileBuffer::underflow() {
    if (!isReading_) return traits_type::eof();
    if (gptr() == inputEnd_) refill();
    if (gptr() == inputEnd_) return traits_type::eof();
    if (isText_) exposeText();
    return traits_type::to_int_type(*gptr());
}

std::streamsize FileBuffer::xsgetn(char* buffer, std::streamsize count) {
    if (!isReading_ || isText_ || count < kCapacity) return std::streambuf::xsgetn(buffer, count);

    std::streamsize done = std::streambuf::xsgetn(buffer, egptr() - gptr());
    dropInput();
    while (done < count) {
        const size_t received = readFile(buffer + done, count - done);
        if (received == 0) break;
        done += static_cast<std::streamsize>(received);
    }
    return done;
}

/// After one failure nothing more is written, so that the file never has a gap in the middle.
bool FileBuffer::writeFile(std::string_view bytes) {
    if (!hasLostOutput_) hasLostOutput_ = !(isText_ ? file_.write(withCarriageReturns(bytes)) : file_.write(bytes));
    return !hasLostOutput_;
}

int FileBuffer::sync() {
    if (!isWriting_) return 0;
    const bool isWritten = writeFile({pbase(), pptr()});
    setp(pbase(), epptr());
    return isWritten ? 0 : -1;
}

FileBuffer::int_type FileBuffer::overflow(int_type byte) {
    if (!isWriting_ || sync() != 0) return traits_type::eof();
    return byte == traits_type::eof() ? traits_type::not_eof(byte) : sputc(traits_type::to_char_type(byte));
}

std::streamsize FileBuffer::xsputn(const char* data, std::streamsize count) {
    if (!isWriting_ || isText_ || count < kCapacity) return std::streambuf::xsputn(data, count);
    return sync() == 0 && writeFile({data, static_cast<size_t>(count)}) ? count : 0;
}

FileBuffer::pos_type FileBuffer::seekoff(off_type offset, std::ios::seekdir origin, std::ios::openmode) {
    constexpr off_type kFailure = -1;
    if (sync() != 0) return kFailure;

    const off_type unread = inputEnd_ - gptr();
    if (isReading_ && !isText_ && fileOffset_ >= 0 && eback() && origin != std::ios::end) {
        const off_type start = fileOffset_ - (inputEnd_ - eback());
        const off_type target = origin == std::ios::beg ? offset : fileOffset_ - unread + offset;
        if (target >= start && target <= fileOffset_) {
            setg(eback(), eback() + (target - start), inputEnd_);
            return target;
        }
    }
    if (origin == std::ios::cur && offset == 0) {
        const off_type position = file_.seek(0, origin);
        return position < 0 ? kFailure : position - unread;
    }
    const off_type position = file_.seek(origin == std::ios::cur ? offset - unread : offset, origin);
    if (position >= 0) dropInput();
    fileOffset_ = position < 0 ? -1 : static_cast<int64_t>(position);
    return position;
}

FileBuffer::pos_type FileBuffer::seekpos(pos_type position, std::ios::openmode which) {
    return seekoff(position, std::ios::beg, which);
}
