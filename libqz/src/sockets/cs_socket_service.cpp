/*
 * Carries out socket calls on records that callers hold as plain pointers, and turns system errors
 * into results for the app. A call takes a shared pointer to the socket out of the record, works
 * on it without holding the record's lock, and lets go at the end, so a close on another thread
 * can run at the same time. Operations reach the socket through attempt or share, and their error
 * number goes through report, where 0 means success. Records come from createSocket and
 * acceptConnection and end in freeSocket.
 */
#include <atomic>
#include <cstdlib>
#include <mutex>

#include <qz/sockets/ics_socket_service.h>

#include "core/errors.h"
#include "core/own.h"
#include "platform/socket.h"

/// A call shares the socket while it runs. Closing from another thread therefore never frees a
/// descriptor that is in use, and that the system could hand to someone else.
struct STSocket {
    // The deleter holds its own reference to closeResult_, because a running call may drop the
    // last share after the record itself is gone.
    explicit STSocket(std::unique_ptr<platform::Socket> socket)
        : socket_(socket.release(),
                  [result = closeResult_](platform::Socket* unused) { *result = own(unused)->close(); }) {}

    /// Null once closed.
    std::shared_ptr<platform::Socket> share() {
        const std::lock_guard lock(mutex_);
        return socket_;
    }

    platform::SocketError close() {
        const std::lock_guard lock(mutex_);
        if (!socket_) return 0;
        // Shares are handed out under the same lock, so the count can only fall here, and 1 means
        // that no call needs interrupting. If a call lets go just after the count was read,
        // socket_ still keeps the socket alive.
        if (socket_.use_count() > 1) socket_->interrupt();
        // Whoever lets go last closes the socket: this thread, or a call that still runs.
        socket_.reset();
        // While another call holds the socket, nothing has been closed yet and this reads the
        // initial 0. If this thread was the last holder and closing failed with 5, it returns 5.
        return *closeResult_;
    }

private:
    using CloseResult = std::atomic<platform::SocketError>;

    std::mutex mutex_;
    // Must stay above socket_: members are initialised in order of declaration, and the
    // constructor copies this pointer into the deleter.
    const std::shared_ptr<CloseResult> closeResult_ = std::make_shared<CloseResult>(0);
    std::shared_ptr<platform::Socket> socket_;
};

namespace {

using platform::Socket;
using platform::SocketError;
using QZ::Socket::AddressFamily;
using QZ::Socket::SocketOption;
using QZ::Socket::SocketType;

constexpr char kClosed[] = "Socket is closed.";
constexpr char kCannotSetOption[] = "Cannot set socket option.";

std::shared_ptr<Socket> share(STSocket* record) {
    return record ? record->share() : nullptr;
}

/// Runs an operation for which a closed socket is just another failure of the system.
template <class Operation>
SocketError attempt(STSocket* record, Operation operation) {
    // The local pointer keeps the socket open until the operation returns. A null record and a
    // closed one both end in kNotASocket.
    const auto socket = share(record);
    return socket ? operation(*socket) : platform::kNotASocket;
}

std::string localAddress(const std::string& host, bool isIPv6) {
    if (host.empty() || host == "localhost") return isIPv6 ? "::1" : "127.0.0.1";
    if (host == "any") return isIPv6 ? "::" : "0.0.0.0";
    return host;
}

class CSSocketService final : public ICSSocketService {
public:
    explicit CSSocketService(QZ::ICSAppFactory* app) : app_(app) {}

    int initialize() override {
        isStarted_ = true;
        return 0;
    }

    int finalize() override {
        // Reads and clears the flag in one step, so a finalize without an initialize before it, or
        // a second one in a row, fails.
        return std::exchange(isStarted_, false) ? 0 : fail(app_, "Cannot finalize Socket Service.");
    }

    int createSocket(SocketType type, AddressFamily family, STSocket** record) override {
        auto socket = Socket::create(type == SocketType::UDP, family == AddressFamily::IPv6);
        return handOut(std::move(socket), record) ? 0 : fail(app_, "Cannot create socket.");
    }

    // The temporary made by own lasts until closeSocket has returned, so the record still exists
    // while it is being closed.
    int freeSocket(STSocket* record) override { return closeSocket(own(record).get()); }

    int setTimeoutOption(STSocket* record, SocketOption option, int32_t milliseconds) override {
        // Options other than the two timeouts are left alone and count as success, even on a
        // closed socket.
        if (option != SocketOption::SendTimeout && option != SocketOption::ReceiveTimeout) return 0;
        const auto direction =
            option == SocketOption::SendTimeout ? Socket::Direction::Send : Socket::Direction::Receive;
        const SocketError error =
            attempt(record, [&](Socket& socket) { return socket.setTimeout(direction, milliseconds); });
        return error ? fail(app_, kCannotSetOption) : 0;
    }

    int setFlagOption(STSocket* record, SocketOption option, bool isOn) override {
        const SocketError error = attempt(record, [&](Socket& socket) {
            switch (option) {
                case SocketOption::KeepAlive: return socket.setFlag(Socket::Flag::KeepAlive, isOn);
                case SocketOption::NoDelay: return socket.setFlag(Socket::Flag::NoDelay, isOn);
                case SocketOption::ReuseAddress: return socket.setFlag(Socket::Flag::ReuseAddress, isOn);
                // Unlike in setTimeoutOption, an option of the wrong kind fails here.
                default: return platform::kSocketInvalidArgument;
            }
        });
        return error ? fail(app_, kCannotSetOption) : 0;
    }

    int bindSocket(STSocket* record, const std::string& host, uint16_t port) override {
        // The default address depends on the socket's family, so the host is translated only once
        // the socket is at hand.
        const auto bind = [&](Socket& socket) { return socket.bind({localAddress(host, socket.isIPv6()), port}); };
        return report(attempt(record, bind), "Cannot bind socket.");
    }

    int listenSocket(STSocket* record, int32_t backlog) override {
        return report(attempt(record, [&](Socket& socket) { return socket.listen(backlog); }),
                      "Cannot listen on socket.");
    }

    int acceptConnection(STSocket* listener, STSocket** record) override {
        std::unique_ptr<Socket> connection;
        const SocketError error = attempt(listener, [&](Socket& socket) {
            // Checked before accepting, since a connection taken without a place to put it would
            // be dropped at once.
            return record ? socket.accept(connection) : platform::kSocketInvalidArgument;
        });
        // Runs on failure too, so that the caller finds null in *record and not an old value.
        handOut(error ? nullptr : std::move(connection), record);
        return report(error, "Cannot accept connection.");
    }

    int obtainBoundPort(STSocket* record, uint16_t& port) override {
        port = 0;
        return report(attempt(record, [&](Socket& socket) { return socket.localPort(port); }),
                      "Cannot obtain bound local port info.");
    }

    int setNonBlocking(STSocket* record, bool nonBlocking) override {
        return report(attempt(record, [&](Socket& socket) { return socket.setNonBlocking(nonBlocking); }),
                      "Cannot set non-blocking mode.");
    }

    int selectSocket(STSocket* record, bool read, bool write, bool error, int32_t milliseconds, bool& ready) override {
        // Reset first, so that a closed socket leaves false here and not the caller's old value.
        ready = false;
        const auto wait = [&](Socket& socket) { return socket.wait({read, write, error}, milliseconds, ready); };
        return report(attempt(record, wait), "Error during select evaluation.");
    }

    int connectSocket(STSocket* record, const std::string& address, uint16_t port) override {
        const auto socket = share(record);
        if (!socket) return fail(app_, kClosed);
        const SocketError error = socket->connect({address, port});
        // A non-blocking connect may still be under way, which counts as success. The caller can
        // wait for it with selectSocket.
        return error == platform::kSocketWouldBlock ? 0 : report(error, "Cannot connect socket.");
    }

    int sendData(STSocket* record, const COBuffer* data) override {
        const auto socket = share(record);
        if (!socket) return fail(app_, kClosed);
        return report(data ? socket->sendAll(data->view()) : platform::kSocketInvalidArgument, "Cannot send data.");
    }

    int receiveData(STSocket* record, int32_t maxSize, COBinaryBuffer* data) override {
        platform::Endpoint sender;
        return receive(record, maxSize, data, sender, "Cannot receive data properly.");
    }

    int sendDatagramTo(STSocket* record, const std::string& address, uint16_t port, const COBuffer* data) override {
        const auto socket = share(record);
        if (!socket) return fail(app_, kClosed);
        return report(data ? socket->sendTo(data->view(), {address, port}) : platform::kSocketInvalidArgument,
                      "Cannot send data via UDP.");
    }

    int receiveDatagram(STSocket* record, int32_t maxSize, COBinaryBuffer* data) override {
        std::string address;
        int32_t port = 0;
        return receiveDatagramFrom(record, maxSize, data, address, port);
    }

    int receiveDatagramFrom(STSocket* record, int32_t maxSize, COBinaryBuffer* data, std::string& senderAddress,
                            int32_t& senderPort) override {
        platform::Endpoint sender;
        const int error = receive(record, maxSize, data, sender, "Cannot receive data properly via UDP.");
        // The caller's values are overwritten on failure as well, with those of an untouched
        // endpoint if nothing arrived.
        senderAddress = std::move(sender.address);
        senderPort = sender.port;
        return error;
    }

    int closeSocket(STSocket* record) override { return record ? report(record->close(), "Cannot close socket.") : 0; }

    int obtainIPInformation(const std::string& host, std::vector<std::pair<std::string, int32_t>>& addresses) override {
        addresses.clear();
        const auto answers = platform::resolveHost(host);
        if (!answers) return fail(app_, "Cannot obtain IP information.");
        for (const auto& [address, isIPv6] : *answers) {
            addresses.emplace_back(address, static_cast<int32_t>(isIPv6 ? AddressFamily::IPv6 : AddressFamily::IPv4));
        }
        return 0;
    }

    uint16_t hostToNetworkShort(uint16_t value) override { return platform::swapNetworkOrder(value); }
    uint32_t hostToNetworkLong(uint32_t value) override { return platform::swapNetworkOrder(value); }
    uint16_t networkToHostShort(uint16_t value) override { return platform::swapNetworkOrder(value); }
    uint32_t networkToHostLong(uint32_t value) override { return platform::swapNetworkOrder(value); }

private:
    /// Returns whether the caller now has a socket.
    static bool handOut(std::unique_ptr<Socket> socket, STSocket** record) {
        // With a null record the socket is destroyed along with the parameter, so it does not
        // leak.
        if (record) *record = socket ? new STSocket(std::move(socket)) : nullptr;
        return record && *record;
    }

    int report(SocketError error, const char* message) const {
        return error ? failWithCode(app_, std::to_string(error), message) : 0;
    }

    int receive(STSocket* record, int32_t maxSize, COBinaryBuffer* data, platform::Endpoint& sender,
                const char* message) {
        const auto socket = share(record);
        if (!socket) return fail(app_, kClosed);
        // Must come before the cast, which would turn -1 into the largest size_t.
        if (maxSize < 0 || !data) return report(platform::kSocketInvalidArgument, message);

        const auto size = static_cast<size_t>(maxSize);
        // Comes from malloc because data takes the block over as malloc memory. At least one byte
        // is asked for, since malloc(0) may return null, which would look like a lack of memory.
        Handle<char, std::free> block(static_cast<char*>(std::malloc(std::max<size_t>(size, 1))));
        if (!block) return fail(app_, "Memory allocation failed for reception buffer.");

        size_t received = 0;
        platform::Endpoint from;
        const SocketError error = socket->receive({block.get(), size}, received, from);
        // With a maxSize of 4 and a datagram of 10 bytes, the code goes on: data gets 4 bytes,
        // sender is filled in, and the result is still an error.
        if (error && error != platform::kMessageTooLong) return report(error, message);
        // A datagram longer than the buffer delivers its first bytes and still fails. An empty one has a
        // sender too, which a caller that waits for one peer must know.
        if (received > 0) data->moveFromMallocData(block.release(), received);
        sender = std::move(from);
        return report(error, message);
    }

    QZ::ICSAppFactory* const app_;
    bool isStarted_ = false;
};

}  // namespace

// Nothing here keeps the new service, so its lifetime is up to the caller. It stores the app as a
// plain pointer, and the app must outlive it.
ICSSocketService* CSSocketServiceFactory::create() {
    return new CSSocketService(app_);
}
