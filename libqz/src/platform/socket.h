#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_descriptor.h"

namespace platform {

/// 0, or the Winsock number of a failure.
using SocketError = int;

inline constexpr SocketError kSocketInterrupted = 10004;
inline constexpr SocketError kSocketInvalidArgument = 10022;
inline constexpr SocketError kSocketWouldBlock = 10035;
inline constexpr SocketError kNotASocket = 10038;
inline constexpr SocketError kMessageTooLong = 10040;

struct Endpoint {
    std::string address;  ///< Numeric.
    uint16_t port = 0;
};

/// A TCP or UDP socket that child processes do not inherit and that never raises a signal.
class Socket {
public:
    enum class Flag { KeepAlive, NoDelay, ReuseAddress };
    enum class Direction { Send, Receive };

    struct Interest {
        bool read;
        bool write;
        bool error;
    };

    /// Null when the system refuses.
    static std::unique_ptr<Socket> create(bool isDatagram, bool isIPv6);

    Socket(FileDescriptor descriptor, bool isIPv6) : descriptor_(std::move(descriptor)), isIPv6_(isIPv6) {}

    bool isIPv6() const { return isIPv6_; }

    SocketError setFlag(Flag flag, bool isOn);
    SocketError setTimeout(Direction direction, int milliseconds);
    SocketError setNonBlocking(bool nonBlocking);

    SocketError bind(const Endpoint& local);
    SocketError listen(int backlog);
    SocketError accept(std::unique_ptr<Socket>& connection);
    SocketError localPort(uint16_t& port) const;
    /// `kSocketWouldBlock` for a non-blocking connect that is under way.
    SocketError connect(const Endpoint& peer);
    SocketError wait(Interest interest, int milliseconds, bool& ready) const;

    SocketError sendAll(std::string_view bytes);
    SocketError sendTo(std::string_view bytes, const Endpoint& peer);
    /// A datagram longer than `buffer` fills it, sets `received` and `sender`, and returns `kMessageTooLong`;
    /// the rest of that datagram is gone.
    SocketError receive(std::span<char> buffer, size_t& received, Endpoint& sender);

    /// Makes the calls that other threads are blocked in fail; closing alone would not wake them.
    void interrupt();
    SocketError close();

private:
    /// Goes on after a first part has been sent.
    SocketError sendRest(std::string_view bytes);

    /// The failure in `errno`.
    SocketError lastError() const;

    FileDescriptor descriptor_;
    const bool isIPv6_;
    std::atomic<bool> isNonBlocking_ = false;
    std::atomic<bool> isInterrupted_ = false;
};

struct HostAddress {
    std::string address;
    bool isIPv6;
};

/// In the resolver's order, once for each socket type. Nothing when the name is unknown.
std::optional<std::vector<HostAddress>> resolveHost(const std::string& host);

/// Converts between host and network byte order, in either direction.
uint16_t swapNetworkOrder(uint16_t value);
uint32_t swapNetworkOrder(uint32_t value);

}  // namespace platform
