/*
 * Gives Linux sockets a Winsock face: each failure comes back as a Winsock number, and success as
 * 0. Endpoints in text form become system addresses in toAddress, and toEndpoint turns system
 * addresses back into text. A failed call leaves its cause in errno, which lastError has to read
 * before another call overwrites it. How lastError reads it depends on two flags that threads
 * share, one kept by setNonBlocking and one set for good by interrupt. Host names must go through
 * resolveHost first, since bind, connect and sendTo take numeric addresses.
 */
#include "platform/socket.h"

#include <algorithm>
#include <chrono>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace platform {
namespace {

// Besides its own errors, this stands in for "would block" once part of a message has gone out;
// see sendRest.
constexpr SocketError kNoBufferSpace = 10055;
// Covers both ETIMEDOUT from the network and a blocking call that ran out of its own time limit.
constexpr SocketError kTimedOut = 10060;
constexpr SocketError kSystemCallFailure = 10107;

// Searched by errno in lastError. Several errors may share one number, as ECONNRESET and EPIPE do.
// EAGAIN and EINPROGRESS are absent because their meaning depends on the socket's mode.
constexpr std::pair<int, SocketError> kWinsockNumbers[] = {
    {EINTR, kSocketInterrupted},
    {EBADF, kNotASocket},
    {EACCES, 10013},
    {EPERM, 10013},
    {EFAULT, 10014},
    {EINVAL, kSocketInvalidArgument},
    {EMFILE, 10024},
    {ENFILE, 10024},
    {EALREADY, 10037},
    {ENOTSOCK, kNotASocket},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {EOPNOTSUPP, 10045},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {EPIPE, 10054},
    {ENOBUFS, kNoBufferSpace},
    {ENOMEM, kNoBufferSpace},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    {ETIMEDOUT, kTimedOut},
    {ECONNREFUSED, 10061},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
};

/// An address of either family, as the system reads and writes it.
struct Address {
    // The zeroed v6 member leaves the family at 0, so an address that the system never fills in
    // becomes an empty Endpoint.
    union {
        sockaddr_in6 v6{};
        sockaddr_in v4;
        sockaddr any;
    };
    // Starts as the room available, which getsockname and recvmsg need to know; toAddress shrinks
    // it for IPv4.
    socklen_t length = sizeof v6;
};

std::optional<Address> toAddress(const Endpoint& endpoint, bool isIPv6) {
    if (endpoint.address.find('\0') != std::string::npos) return std::nullopt;
    Address address;
    if (isIPv6) {
        address.v6.sin6_family = AF_INET6;
        address.v6.sin6_port = htons(endpoint.port);
        // inet_pton gives 0 for malformed text and -1 for an error, so success has to be compared
        // with 1. A host name fails here.
        if (::inet_pton(AF_INET6, endpoint.address.c_str(), &address.v6.sin6_addr) != 1) return std::nullopt;
    } else {
        address.v4 = {AF_INET, htons(endpoint.port), {}, {}};
        address.length = sizeof address.v4;
        if (::inet_pton(AF_INET, endpoint.address.c_str(), &address.v4.sin_addr) != 1) return std::nullopt;
    }
    return address;
}

/// Empty for any other family than the two.
Endpoint toEndpoint(const sockaddr& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.sa_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return {::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text), ntohs(v4.sin_port)};
    }
    if (address.sa_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        return {::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text), ntohs(v6.sin6_port)};
    }
    return {};
}

// The option's size is taken from Value, so callers must pass the exact type the system expects:
// int for flags, timeval for time limits.
template <class Value>
bool setOption(const FileDescriptor& socket, int level, int name, Value value) {
    return ::setsockopt(socket.get(), level, name, &value, sizeof value) == 0;
}

// May send less than asked on a stream. MSG_NOSIGNAL turns the SIGPIPE of a broken connection into
// a plain EPIPE.
ssize_t sendSome(const FileDescriptor& socket, std::string_view bytes) {
    return retryOnInterrupt([&] { return ::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL); });
}

/// `poll`, with a time limit that signals do not stretch.
int pollOne(pollfd& request, int milliseconds) {
    using namespace std::chrono;
    const auto start = steady_clock::now();
    return retryOnInterrupt([&] {
        // Worked out anew on each attempt: with a limit of 500 and a signal after 200 ms, the next
        // poll waits 300. An overrun is held at 0, because a negative number would wait forever.
        const auto elapsed = duration_cast<std::chrono::milliseconds>(steady_clock::now() - start).count();
        return ::poll(&request, 1,
                      milliseconds < 0 ? -1 : static_cast<int>(std::max<int64_t>(milliseconds - elapsed, 0)));
    });
}

}  // namespace

std::unique_ptr<Socket> Socket::create(bool isDatagram, bool isIPv6) {
    // SOCK_CLOEXEC acts at creation, which leaves no gap in which another thread could start a
    // child that inherits the socket.
    FileDescriptor socket(
        ::socket(isIPv6 ? AF_INET6 : AF_INET, (isDatagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0));
    // Left to itself, an IPv6 socket would take IPv4 traffic too.
    if (!socket || (isIPv6 && !setOption(socket, IPPROTO_IPV6, IPV6_V6ONLY, 1))) return nullptr;
    return std::make_unique<Socket>(std::move(socket), isIPv6);
}

SocketError Socket::setFlag(Flag flag, bool isOn) {
    // NoDelay belongs to TCP, while the other two flags are options of the socket itself, so level
    // and name must be chosen together.
    const int level = flag == Flag::NoDelay ? IPPROTO_TCP : SOL_SOCKET;
    int name = TCP_NODELAY;
    if (flag != Flag::NoDelay) name = flag == Flag::KeepAlive ? SO_KEEPALIVE : SO_REUSEADDR;
    return setOption(descriptor_, level, name, int{isOn}) ? 0 : lastError();
}

SocketError Socket::setTimeout(Direction direction, int milliseconds) {
    // Zero means no time limit to the system, and negative values are treated the same way.
    const long time = std::max(milliseconds, 0);
    const int name = direction == Direction::Send ? SO_SNDTIMEO : SO_RCVTIMEO;
    // 1500 ms becomes 1 second and 500000 microseconds; the second field must stay below a
    // million.
    return setOption(descriptor_, SOL_SOCKET, name, timeval{time / 1000, time % 1000 * 1000}) ? 0 : lastError();
}

SocketError Socket::setNonBlocking(bool nonBlocking) {
    int value = nonBlocking;
    if (::ioctl(descriptor_.get(), FIONBIO, &value) != 0) return lastError();
    // Changed only once the system has agreed, since lastError relies on it to tell "would block"
    // from a time-out.
    isNonBlocking_ = nonBlocking;
    return 0;
}

SocketError Socket::bind(const Endpoint& local) {
    const auto address = toAddress(local, isIPv6_);
    if (!address) return kSocketInvalidArgument;
    return ::bind(descriptor_.get(), &address->any, address->length) == 0 ? 0 : lastError();
}

SocketError Socket::listen(int backlog) {
    // The system would bind an unbound socket to every interface.
    uint16_t port = 0;
    // Port 0 from getsockname shows that the socket has not been bound.
    if (const SocketError error = localPort(port)) return error;
    if (port == 0) return kSocketInvalidArgument;
    return ::listen(descriptor_.get(), backlog) == 0 ? 0 : lastError();
}

SocketError Socket::accept(std::unique_ptr<Socket>& connection) {
    FileDescriptor accepted(
        retryOnInterrupt([&] { return ::accept4(descriptor_.get(), nullptr, nullptr, SOCK_CLOEXEC); }));
    // On failure the caller's connection is left untouched.
    if (!accepted) return lastError();
    connection = std::make_unique<Socket>(std::move(accepted), isIPv6_);
    // A connection takes after its listener.
    return isNonBlocking_ ? connection->setNonBlocking(true) : 0;
}

SocketError Socket::localPort(uint16_t& port) const {
    Address address;
    if (::getsockname(descriptor_.get(), &address.any, &address.length) != 0) return lastError();
    port = toEndpoint(address.any).port;
    return 0;
}

SocketError Socket::connect(const Endpoint& peer) {
    const auto address = toAddress(peer, isIPv6_);
    if (!address) return kSocketInvalidArgument;
    // A non-blocking connect normally ends in EINPROGRESS, which lastError reports as
    // kSocketWouldBlock; the caller then waits for the outcome.
    const int result = retryOnInterrupt([&] { return ::connect(descriptor_.get(), &address->any, address->length); });
    return result == 0 ? 0 : lastError();
}

SocketError Socket::wait(Interest interest, int milliseconds, bool& ready) const {
    // Urgent data counts as an error condition here, as it does in the exception set of select.
    const int events = (interest.read ? POLLIN : 0) | (interest.write ? POLLOUT : 0) | (interest.error ? POLLPRI : 0);
    if (events == 0) return kSocketInvalidArgument;

    pollfd request{descriptor_.get(), static_cast<short>(events), 0};
    // An interrupted socket also makes poll return normally, so the flag is checked even after
    // success.
    if (pollOne(request, milliseconds) < 0 || isInterrupted_) return lastError();

    // The system reports POLLERR and POLLHUP unasked. After a refused connect, a caller interested
    // in errors therefore gets ready, and one interested only in writing does not. When time runs
    // out, no bit is set: ready is false and the result is still 0.
    const auto has = [&](int mask) { return (request.revents & mask) != 0; };
    // The system calls a socket writable even when its connect has failed.
    ready = (interest.read && has(POLLIN | POLLERR | POLLHUP)) || (has(POLLOUT) && !has(POLLERR | POLLHUP)) ||
            (interest.error && has(POLLPRI | POLLERR));
    return 0;
}

SocketError Socket::sendAll(std::string_view bytes) {
    // The first send stands outside the loop so that an empty datagram still goes out, and so that
    // "would block" can be returned as it is while nothing has been sent.
    const auto sent = sendSome(descriptor_, bytes);
    return sent < 0 ? lastError() : sendRest(bytes.substr(static_cast<size_t>(sent)));
}

SocketError Socket::sendRest(std::string_view bytes) {
    while (!bytes.empty()) {
        const auto sent = sendSome(descriptor_, bytes);
        if (sent < 0) {
            // "Would block" invites the caller to send it all again, and the peer would get the first part twice.
            const SocketError error = lastError();
            return error == kSocketWouldBlock ? kNoBufferSpace : error;
        }
        // If 4000 of 10000 bytes were taken, the next round offers the remaining 6000.
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return 0;
}

SocketError Socket::sendTo(std::string_view bytes, const Endpoint& peer) {
    const auto address = toAddress(peer, isIPv6_);
    if (!address) return kSocketInvalidArgument;
    const auto sent = retryOnInterrupt([&] {
        return ::sendto(descriptor_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL, &address->any, address->length);
    });
    // Only a stream socket can have sent a part.
    return sent < 0 ? lastError() : sendRest(bytes.substr(static_cast<size_t>(sent)));
}

SocketError Socket::receive(std::span<char> buffer, size_t& received, Endpoint& sender) {
    Address address;
    // recvmsg is used rather than recvfrom because its msg_flags tell whether a datagram was cut.
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &address.any;
    message.msg_namelen = address.length;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const auto count = retryOnInterrupt([&] { return ::recvmsg(descriptor_.get(), &message, 0); });
    // After interrupt, a stream read returns 0 as if the peer had finished; the flag tells the two
    // apart.
    if (count < 0 || isInterrupted_) return lastError();
    // Zero with a successful result is the end of a stream, or an empty datagram.
    received = static_cast<size_t>(count);
    sender = toEndpoint(address.any);
    // Only a datagram can be cut; the system then keeps none of its rest.
    return (message.msg_flags & MSG_TRUNC) != 0 ? kMessageTooLong : 0;
}

void Socket::interrupt() {
    // Set before the shutdown, so that a thread woken by it already finds the flag.
    isInterrupted_ = true;
    // This wakes the readers of a datagram socket too, although it reports a failure there.
    ::shutdown(descriptor_.get(), SHUT_RDWR);
}

SocketError Socket::close() {
    return descriptor_.close() ? 0 : lastError();
}

SocketError Socket::lastError() const {
    // Comes first because whatever errno holds after an interrupt is merely a consequence of it.
    if (isInterrupted_) return kSocketInterrupted;
    // On a blocking socket these two mean that its time-out has passed.
    if (errno == EAGAIN || errno == EINPROGRESS) return isNonBlocking_ ? kSocketWouldBlock : kTimedOut;
    const auto* found = std::ranges::find(kWinsockNumbers, errno, &std::pair<int, SocketError>::first);
    // An errno that the table lacks becomes the general failure number, so a failure never turns
    // into 0.
    return found != std::end(kWinsockNumbers) ? found->second : kSystemCallFailure;
}

std::optional<std::vector<HostAddress>> resolveHost(const std::string& host) {
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    addrinfo* first = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &first) != 0) return std::nullopt;
    // Frees the whole list on every way out, including an exception while the vector grows.
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> answers(first, ::freeaddrinfo);

    std::vector<HostAddress> addresses;
    for (const addrinfo* answer = first; answer; answer = answer->ai_next) {
        // Answers of other families come back empty from toEndpoint and are skipped, so the result
        // can be an empty list rather than nothing.
        std::string address = toEndpoint(*answer->ai_addr).address;
        if (!address.empty()) addresses.push_back({std::move(address), answer->ai_family == AF_INET6});
    }
    return addresses;
}

uint16_t swapNetworkOrder(uint16_t value) {
    // Swapping is its own inverse, so one function serves both directions: on a little-endian
    // machine 443 (0x01BB) becomes 0xBB01, and back again.
    return htons(value);
}

uint32_t swapNetworkOrder(uint32_t value) {
    return htonl(value);
}

}  // namespace platform
