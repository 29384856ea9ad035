#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <new>
#include <utility>

#include <qz/core/co_buffer.h>
#include <qz/core/libqz_log.h>
#include <qz/text/ics_data_converter.h>

namespace {

constexpr uint16_t kUtf8CodePage = 65001;

/// Whether one block can hold both.
bool sumFits(size_t first, size_t second) {
    return second <= static_cast<size_t>(std::numeric_limits<std::ptrdiff_t>::max()) - first;
}

std::string toUtf8(std::string_view bytes, uint16_t encoding) {
    std::string text(bytes);
    if (encoding == 0 || encoding == kUtf8CodePage) return text;
    return QZ::obtainAppFactory()->obtainCSDataConverterFactory()->obtainCSDataConverter()->convertToUTF8(text,
                                                                                                          encoding);
}

}  // namespace

COBuffer::COBuffer(const char* data, size_t length) : COBuffer(data, length, 0) {}

COBuffer::COBuffer(const char* data, size_t length, uint16_t encoding) : encoding_(encoding) {
    COBuffer::append(data, length);
}

COBuffer::COBuffer(const COBuffer& other) : COBuffer(other.data_, other.length_) {}

COBuffer::COBuffer(COBuffer&& other) noexcept {
    take(other);
}

COBuffer& COBuffer::operator=(COBuffer&& other) noexcept {
    take(other);
    return *this;
}

COBuffer::~COBuffer() {
    adopt(nullptr, 0, allocator_);
}

void COBuffer::moveFromNewData(char* data, size_t length, uint16_t encoding) {
    adopt(data, length, Allocator::New);
    encoding_ = encoding;
}

void COBuffer::moveFromNewData(char* data, size_t length) {
    moveFromNewData(data, length, encoding_);
}

void COBuffer::moveFromBuffer(COBuffer& source) {
    take(source);
}

void COBuffer::append(const char* data, size_t length) {
    if (!data || length == 0) return;
    if (!sumFits(length_, length)) throw std::bad_array_new_length();

    char* block = new char[length_ + length];
    std::copy_n(data, length, std::copy_n(data_, length_, block));
    adopt(block, length_ + length, Allocator::New);
}

bool COBuffer::operator==(const COBuffer& other) const {
    return encoding_ == other.encoding_ && view() == other.view();
}

std::string COBuffer::toString() const {
    return toUtf8(view(), encoding_);
}

std::string COBuffer::toCString() const {
    return toUtf8(view().substr(0, view().find('\0')), encoding_);
}

void COBuffer::adopt(char* data, size_t length, Allocator allocator) {
    if (data != data_) allocator_ == Allocator::Malloc ? std::free(data_) : delete[] data_;
    data_ = data;
    length_ = capacity_ = data ? length : 0;
    allocator_ = allocator;
}

bool COBuffer::reallocate(size_t size, size_t extra) {
    void* block = sumFits(size, extra) ? std::realloc(data_, size + extra) : nullptr;
    if (!block) {
        adopt(nullptr, 0, Allocator::Malloc);
        return false;
    }
    data_ = static_cast<char*>(block);
    capacity_ = size + extra;
    return true;
}

void COBuffer::appendToMallocBlock(const char* data, size_t length) {
    if (!data || length == 0) return;
    if (length > capacity_ - length_) {
        // Growing may move the block, and with it a source that lies inside.
        const bool isOwn = std::less_equal<>()(data_, data) && std::less<>()(data, data_ + length_);
        const std::ptrdiff_t offset = isOwn ? data - data_ : 0;
        if (!reallocate(length_, length)) return;
        if (isOwn) data = data_ + offset;
    }
    std::copy_n(data, length, data_ + length_);
    length_ += length;
}

void COBuffer::take(COBuffer& source) noexcept {
    if (this == &source) return;
    adopt(std::exchange(source.data_, nullptr), std::exchange(source.length_, 0), source.allocator_);
    capacity_ = std::exchange(source.capacity_, 0);
    encoding_ = std::exchange(source.encoding_, 0);
    source.allocator_ = source.nativeAllocator_;
    // A buffer that must hold a malloc block, reached through a base class, gets a copy of a new[] one:
    // realloc cannot grow that.
    if (nativeAllocator_ == Allocator::Malloc && allocator_ == Allocator::New && data_) {
        auto* block = static_cast<char*>(std::malloc(length_));
        if (block) std::copy_n(data_, length_, block);
        adopt(block, block ? length_ : 0, Allocator::Malloc);
    }
    if (nativeAllocator_ == Allocator::Malloc) allocator_ = Allocator::Malloc;
}

void COBinaryBuffer::append(const char* data, size_t length) {
    getIsMallocData() ? appendToMallocBlock(data, length) : COBuffer::append(data, length);
}

void COBinaryBuffer::moveFromMallocData(char* data, size_t length, uint16_t encoding) {
    adopt(data, length, Allocator::Malloc);
    encoding_ = encoding;
}

void COBinaryBuffer::moveFromMallocData(char* data, size_t length) {
    moveFromMallocData(data, length, encoding_);
}

COQuickBinaryBuffer::COQuickBinaryBuffer() : COQuickBinaryBuffer(nullptr, 0) {}

COQuickBinaryBuffer::COQuickBinaryBuffer(const char* data, size_t length) : COQuickBinaryBuffer(data, length, 0) {}

COQuickBinaryBuffer::COQuickBinaryBuffer(const char* data, size_t length, uint16_t encoding) {
    allocator_ = nativeAllocator_ = Allocator::Malloc;
    encoding_ = encoding;
    appendToMallocBlock(data, length);
}

COQuickBinaryBuffer::COQuickBinaryBuffer(const COQuickBinaryBuffer& other)
    : COQuickBinaryBuffer(nullptr, 0, other.encoding_) {
    if (other.length_ == 0) return;
    reserveMore(other.capacity_);
    appendToMallocBlock(other.data_, other.length_);
}

COQuickBinaryBuffer::COQuickBinaryBuffer(COQuickBinaryBuffer&& other) noexcept : COQuickBinaryBuffer() {
    *this = std::move(other);
}

void COQuickBinaryBuffer::moveFromNewData(char*, size_t, uint16_t) {}

void COQuickBinaryBuffer::moveFromNewData(char*, size_t) {}

void COQuickBinaryBuffer::moveFromBuffer(COBuffer& source) {
    // Taking a block from new[] copies its bytes into one from malloc.
    COBuffer::moveFromBuffer(source);
}

void COQuickBinaryBuffer::reserveMore(size_t length) {
    if (length > 0) reallocate(capacity_, length);
}

CORangedBuffer::CORangedBuffer(const char* data, size_t length) : data_(data), length_(length) {}

CORangedBuffer::CORangedBuffer(const char* begin, const char* end) {
    setDataRange(begin, end);
}

void CORangedBuffer::setDataRange(const char* data, size_t length) {
    data_ = data;
    length_ = length;
}

void CORangedBuffer::setDataRange(const char* begin, const char* end) {
    qzAssert(begin <= end);
    setDataRange(begin, begin <= end ? static_cast<size_t>(end - begin) : size_t{0});
}
