#pragma once

#include <cerrno>
#include <utility>

// For the sources of this layer only.
namespace platform {

/// Owns a descriptor and closes it.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor other) noexcept {
        std::swap(descriptor_, other.descriptor_);
        return *this;
    }
    /// Leaves `errno` as it was, so that it still tells why the caller is giving up.
    ~FileDescriptor();

    explicit operator bool() const { return descriptor_ >= 0; }
    int get() const { return descriptor_; }
    int release() { return std::exchange(descriptor_, -1); }

    /// Closes now, for a caller that must know whether its writes arrived.
    bool close();

private:
    int descriptor_ = -1;
};

/// Repeats a system call for as long as a signal interrupts it.
template <class Call>
auto retryOnInterrupt(Call call) {
    auto result = call();
    while (result == -1 && errno == EINTR) result = call();
    return result;
}

}  // namespace platform
