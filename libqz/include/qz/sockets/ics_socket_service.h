#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <qz/core/co_buffer.h>
#include <qz/core/ics_factory.h>

namespace QZ::Socket {

/// Any other value of these two is taken as the first.
enum class SocketType : int32_t { TCP = 1, UDP = 2 };
enum class AddressFamily : int32_t { IPv4 = 1, IPv6 = 2 };

enum class SocketOption : int32_t { KeepAlive = 1, NoDelay, SendTimeout, ReceiveTimeout, ReuseAddress };

}  // namespace QZ::Socket

/// One socket. Opaque; the service makes it and `freeSocket` releases it.
struct STSocket;

/// TCP and UDP over IPv4 and IPv6.
///
/// An `int` result is 0 or an error id. Where the system gave a reason, the error's code is its
/// Winsock number on every platform, such as "10061" for a refused connection. A socket serves one
/// thread at a time, except that `closeSocket` may come from any.
class QZ_API ICSSocketService {
public:
    virtual ~ICSSocketService() = default;

    /// Call these once each, before the first socket and after the last. `finalize` fails without `initialize`.
    virtual int initialize() = 0;
    virtual int finalize() = 0;

    /// `*socket` is null after a failure.
    virtual int createSocket(QZ::Socket::SocketType type, QZ::Socket::AddressFamily family, STSocket** socket) = 0;
    /// Closes the socket and releases it. Null is ignored.
    virtual int freeSocket(STSocket* socket) = 0;

    /// Sets `SendTimeout` or `ReceiveTimeout`, where 0 means none. Other options are ignored.
    virtual int setTimeoutOption(STSocket* socket, QZ::Socket::SocketOption option, int32_t milliseconds) = 0;
    /// Sets `KeepAlive`, `NoDelay` or `ReuseAddress`. Other options fail.
    virtual int setFlagOption(STSocket* socket, QZ::Socket::SocketOption option, bool isOn) = 0;

    /// `host` is a numeric address, "any" for every interface, or empty or "localhost" for loopback.
    /// With port 0 the system chooses.
    virtual int bindSocket(STSocket* socket, const std::string& host, uint16_t port) = 0;
    virtual int listenSocket(STSocket* socket, int32_t backlog) = 0;
    /// The caller frees `*connection`, which is null after a failure.
    virtual int acceptConnection(STSocket* listener, STSocket** connection) = 0;
    virtual int obtainBoundPort(STSocket* socket, uint16_t& port) = 0;
    virtual int setNonBlocking(STSocket* socket, bool nonBlocking) = 0;

    /// Waits until the socket is ready in one of the ways asked for; a negative time has no limit.
    /// Running out of time is no failure. A connect that failed counts as `error`, never as `write`.
    virtual int selectSocket(STSocket* socket, bool read, bool write, bool error, int32_t milliseconds,
                             bool& ready) = 0;

    /// Takes a numeric address only. A non-blocking connect that is under way is success.
    virtual int connectSocket(STSocket* socket, const std::string& address, uint16_t port) = 0;

    /// Sends every byte, or fails. After "10035" (would block) nothing was sent and the call may be
    /// repeated; after any other failure a part may have gone.
    virtual int sendData(STSocket* socket, const COBuffer* data) = 0;
    /// Replaces `data` by up to `maxSize` bytes. Once the peer has closed, it succeeds and leaves `data` as it was.
    virtual int receiveData(STSocket* socket, int32_t maxSize, COBinaryBuffer* data) = 0;

    /// Takes a numeric address only.
    virtual int sendDatagramTo(STSocket* socket, const std::string& address, uint16_t port, const COBuffer* data) = 0;
    /// A datagram longer than `maxSize` delivers its first `maxSize` bytes and its sender, and still fails
    /// with the code "10040" (message too long); the rest of it is lost. An empty datagram leaves `data` as
    /// it was, and names its sender like any other.
    virtual int receiveDatagram(STSocket* socket, int32_t maxSize, COBinaryBuffer* data) = 0;
    virtual int receiveDatagramFrom(STSocket* socket, int32_t maxSize, COBinaryBuffer* data, std::string& senderAddress,
                                    int32_t& senderPort) = 0;

    /// Keeps the record for `freeSocket`. A receive or accept that another thread is blocked in fails.
    virtual int closeSocket(STSocket* socket) = 0;

    /// Resolves a name into numeric addresses, each with its `AddressFamily` as a number. An address may repeat.
    virtual int obtainIPInformation(const std::string& host,
                                    std::vector<std::pair<std::string, int32_t>>& addresses) = 0;

    virtual uint16_t hostToNetworkShort(uint16_t value) = 0;
    virtual uint32_t hostToNetworkLong(uint32_t value) = 0;
    virtual uint16_t networkToHostShort(uint16_t value) = 0;
    virtual uint32_t networkToHostLong(uint32_t value) = 0;
};

class QZ_API ICSSocketServiceFactory : public ICSFactory {
public:
    virtual ICSSocketService* create() = 0;
};

class QZ_API CSSocketServiceFactory : public QZ::CSBoundFactory<ICSSocketServiceFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSSocketService* create() override;
};
