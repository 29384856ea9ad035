#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <qz/core/api.h>

/// Owns a block of bytes, tagged with the Windows code page of its text (0 and 65001 mean UTF-8).
/// An empty buffer may have a null block.
class QZ_API COBuffer {
public:
    COBuffer() = default;
    /// Copies the bytes; a null `data` gives an empty buffer.
    COBuffer(const char* data, size_t length);
    COBuffer(const char* data, size_t length, uint16_t encoding);
    /// Copies the bytes but not the encoding, which becomes 0.
    COBuffer(const COBuffer& other);
    COBuffer(COBuffer&& other) noexcept;
    COBuffer& operator=(COBuffer&& other) noexcept;
    virtual ~COBuffer();

    /// Takes over a block from `new[]`.
    virtual void moveFromNewData(char* data, size_t length, uint16_t encoding);
    /// The same, keeping the encoding.
    virtual void moveFromNewData(char* data, size_t length);

    /// Takes the bytes and the encoding of any kind of buffer, and leaves that empty.
    virtual void moveFromBuffer(COBuffer& source);

    /// `data` may lie inside this buffer. Throws `std::bad_alloc` when a `new[]` block cannot grow;
    /// a buffer whose `malloc` block cannot grow becomes empty.
    virtual void append(const char* data, size_t length);

    char* getData() const { return data_; }
    size_t getLength() const { return length_; }
    std::string_view view() const { return {data_, length_}; }

    uint16_t getEncoding() const { return encoding_; }
    /// Changes the tag, not the bytes.
    void setEncoding(uint16_t encoding) { encoding_ = encoding; }

    /// The same bytes and the same encoding.
    bool operator==(const COBuffer& other) const;

    /// All the bytes, converted to UTF-8 if the encoding names another code page.
    std::string toString() const;
    /// The same for the bytes before the first zero byte.
    std::string toCString() const;

protected:
    enum class Allocator : uint8_t { New, Malloc };

    /// Releases the block and takes another one, with room for `length` bytes.
    void adopt(char* data, size_t length, Allocator allocator);
    /// Resizes a `malloc` block to hold `extra` bytes more than `size`, or else empties the buffer.
    bool reallocate(size_t size, size_t extra);
    /// Appends to a `malloc` block, which grows to exactly the size needed when it has no room.
    void appendToMallocBlock(const char* data, size_t length);

    char* data_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
    uint16_t encoding_ = 0;
    // Kept here so that a block meets its own deallocator whichever buffer it ends up in.
    Allocator allocator_ = Allocator::New;
    Allocator nativeAllocator_ = Allocator::New;  ///< What `allocator_` returns to when the block is moved away.

private:
    void take(COBuffer& source) noexcept;
};

/// A buffer that can also take over a block from `malloc`.
class QZ_API COBinaryBuffer : public COBuffer {
public:
    using COBuffer::COBuffer;

    void append(const char* data, size_t length) override;

    /// Takes over a block from `malloc`.
    virtual void moveFromMallocData(char* data, size_t length, uint16_t encoding);
    /// The same, keeping the encoding.
    virtual void moveFromMallocData(char* data, size_t length);

    bool getIsMallocData() const { return allocator_ == Allocator::Malloc; }
};

/// A buffer whose block always comes from `malloc` and may be larger than its content, so that
/// appending within the reserve costs no allocation.
class QZ_API COQuickBinaryBuffer : public COBinaryBuffer {
public:
    COQuickBinaryBuffer();
    COQuickBinaryBuffer(const char* data, size_t length);
    COQuickBinaryBuffer(const char* data, size_t length, uint16_t encoding);
    /// Unlike the other buffers' copies, this one keeps the encoding.
    COQuickBinaryBuffer(const COQuickBinaryBuffer& other);
    COQuickBinaryBuffer(COQuickBinaryBuffer&& other) noexcept;
    COQuickBinaryBuffer& operator=(COQuickBinaryBuffer&& other) noexcept = default;

    /// Both do nothing: the block stays the caller's.
    void moveFromNewData(char* data, size_t length, uint16_t encoding) override;
    void moveFromNewData(char* data, size_t length) override;

    void moveFromBuffer(COBuffer& source) override;

    /// Adds `length` bytes to the reserve; when that fails the buffer becomes empty. `append` itself
    /// never reserves ahead.
    void reserveMore(size_t length);
    size_t getReservedLength() const { return capacity_; }
};

/// A view of bytes that someone else owns, and keeps alive.
class QZ_API CORangedBuffer {
public:
    CORangedBuffer() = default;
    CORangedBuffer(const char* data, size_t length);
    /// A range that ends before it begins writes a `qzAssert` line and is empty.
    CORangedBuffer(const char* begin, const char* end);
    CORangedBuffer(const CORangedBuffer&) = default;
    CORangedBuffer& operator=(const CORangedBuffer&) = default;
    virtual ~CORangedBuffer() = default;

    void setDataRange(const char* data, size_t length);
    void setDataRange(const char* begin, const char* end);

    const char* getData() const { return data_; }
    size_t getLength() const { return length_; }
    std::string_view view() const { return {data_, length_}; }

private:
    const char* data_ = nullptr;
    size_t length_ = 0;
};
