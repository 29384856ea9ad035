/*
 * Drives the socket service over the real loopback interface, with the whole suite run once for
 * IPv4 and once for IPv6. The fixture owns one service per test, records the sockets it hands out
 * in `made`, and frees them before it finalizes the service. Binding stores the port the system
 * chose in the shared `port`, so a test that binds twice has to copy the first port before the
 * second call. Calls return 0 or an error number, which takeError turns into the code and message
 * that the tests compare.
 */
#include <future>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/resource.h>

#include <qz/sockets/ics_socket_service.h>

#include "support/process.h"
#include "support/services.h"

namespace {

using namespace QZ::Socket;
using test::takeError;

class Sockets : public testing::TestWithParam<AddressFamily> {
protected:
    Sockets() { EXPECT_EQ(service->initialize(), 0); }
    ~Sockets() override {
        // Closing a socket does not take it off this list: sockets that a test has closed are
        // still freed here, and before the service is finalized.
        for (STSocket* socket : made) EXPECT_EQ(service->freeSocket(socket), 0);
        EXPECT_EQ(service->finalize(), 0);
    }

    STSocket* make(SocketType type) {
        // emplace_back() appends a null pointer and yields a reference to it for the service to
        // fill. That address holds only until the vector grows again, so callers get the pointer
        // itself.
        EXPECT_EQ(service->createSocket(type, GetParam(), &made.emplace_back()), 0);
        return made.back();
    }

    /// Binds to loopback, and sets `port`.
    STSocket* makeBound(SocketType type) {
        STSocket* socket = make(type);
        // Port 0 leaves the choice to the system, so the next call has to ask which port it was.
        EXPECT_EQ(service->bindSocket(socket, "", 0), 0);
        EXPECT_EQ(service->obtainBoundPort(socket, port), 0);
        return socket;
    }

    std::pair<STSocket*, STSocket*> makeConnection() {
        STSocket* listener = makeBound(SocketType::TCP);
        STSocket* client = make(SocketType::TCP);
        EXPECT_EQ(service->listenSocket(listener, 1), 0);
        // The system completes the handshake from the listener's backlog, so one thread can
        // connect first and accept afterwards.
        EXPECT_EQ(service->connectSocket(client, loopback, port), 0);
        EXPECT_EQ(service->acceptConnection(listener, &made.emplace_back()), 0);
        // The listener stays open, and `port` stays its port, until another socket is bound.
        return {client, made.back()};
    }

    const std::unique_ptr<ICSSocketService> service{test::app()->obtainCSSocketServiceFactory()->create()};
    const std::string loopback = GetParam() == AddressFamily::IPv6 ? "::1" : "127.0.0.1";
    const COBuffer ping{"ping", 4};
    std::vector<STSocket*> made;
    uint16_t port = 0;
    COBinaryBuffer data;
    bool ready = false;
};

INSTANTIATE_TEST_SUITE_P(, Sockets, testing::Values(AddressFamily::IPv4, AddressFamily::IPv6));

TEST_P(Sockets, AStreamWithHighDescriptorsCarriesEveryByte) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, 2048);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    // open() returns the lowest free number, so once one above 1024 appears, the sockets made next
    // are numbered higher still. A select() on Linux has no room for those in its set of 1024.
    for (int descriptor = 0; descriptor <= 1024;) ASSERT_GE(descriptor = open("/dev/null", O_RDONLY), 0);

    const auto [client, server] = makeConnection();
    const std::string bytes(8 << 20, 'x');
    // 8 MiB is more than the connection buffers, so sending on this thread would block with nobody
    // receiving. Closing afterwards is what ends the loop below, which runs until a receive of
    // length 0.
    const auto sending = std::async(std::launch::async, [&, socket = client] {
        const COBuffer buffer(bytes.data(), bytes.size());
        EXPECT_EQ(service->sendData(socket, &buffer), 0);
        service->closeSocket(socket);
    });
    ASSERT_EQ(service->selectSocket(server, true, false, false, -1, ready), 0);
    EXPECT_TRUE(ready);

    size_t total = 0;
    do {
        data = {};
        ASSERT_EQ(service->receiveData(server, 65536, &data), 0);
        total += data.getLength();
    } while (data.getLength() > 0);
    EXPECT_EQ(total, bytes.size());
}

TEST_P(Sockets, ADatagramNamesItsSender) {
    STSocket* receiver = makeBound(SocketType::UDP);
    // Binding the sender overwrites `port`, which from then on is the port the receiver has to
    // report.
    const uint16_t receiverPort = port;
    ASSERT_EQ(service->sendDatagramTo(makeBound(SocketType::UDP), loopback, receiverPort, &ping), 0);

    std::string address;
    int32_t senderPort = 0;
    ASSERT_EQ(service->receiveDatagramFrom(receiver, 4, &data, address, senderPort), 0);
    EXPECT_EQ(data.view(), "ping");
    EXPECT_EQ(address, loopback);
    EXPECT_EQ(senderPort, port);

    // So does an empty one.
    const COBuffer nothing;
    ASSERT_EQ(service->sendDatagramTo(makeBound(SocketType::UDP), loopback, receiverPort, &nothing), 0);
    // Both senders share one address, so without clearing it the first result could satisfy the
    // check.
    address.clear();
    senderPort = 0;
    ASSERT_EQ(service->receiveDatagramFrom(receiver, 4, &data, address, senderPort), 0);
    EXPECT_EQ(address, loopback);
    EXPECT_EQ(senderPort, port);
}

TEST_P(Sockets, ADatagramLongerThanTheBufferDeliversItsStartAndFails) {
    STSocket* receiver = makeBound(SocketType::UDP);
    const std::string family = GetParam() == AddressFamily::IPv6 ? "AF_INET6" : "AF_INET";
    // One socket sends 20 * 256 = 5120 bytes, then an empty datagram, then the three bytes of
    // `end`. They wait in the receiver's queue until it reads them.
    test::run({QZ_TEST_PYTHON, "-c",
               "import socket, sys; s = socket.socket(socket.AF_INET6 if sys.argv[1] == 'AF_INET6' else "
               "socket.AF_INET, socket.SOCK_DGRAM); [s.sendto(d, (sys.argv[2], int(sys.argv[3]))) "
               "for d in (bytes(range(256)) * 20, b'', b'end')]",
               family, loopback, std::to_string(port)});

    std::string address;
    int32_t senderPort = 0;
    const STError error = takeError(service->receiveDatagramFrom(receiver, 300, &data, address, senderPort));
    EXPECT_EQ(error.code, "10040");
    EXPECT_EQ(error.message, "Cannot receive data properly via UDP.");
    std::string start;
    // 300 bytes of the pattern are 0 to 255 and then 0 to 43. The sender is reported too, although
    // the call fails.
    for (int i = 0; i < 300; ++i) start += static_cast<char>(i % 256);
    EXPECT_EQ(data.view(), start);
    EXPECT_EQ(address, loopback);
    EXPECT_NE(senderPort, 0);

    // The rest of the long datagram is gone, and an empty one fits any buffer.
    data = {};
    EXPECT_EQ(service->receiveDatagram(receiver, 0, &data), 0);
    EXPECT_EQ(data.getLength(), 0U);
    // The three bytes of `end` do not fit a buffer of 0, so this fails as the long datagram did.
    EXPECT_EQ(takeError(service->receiveDatagram(receiver, 0, &data)).code, "10040");
    EXPECT_EQ(data.getLength(), 0U);
}

TEST_P(Sockets, FailuresCarryWinsockNumbers) {
    const auto [client, server] = makeConnection();
    // The listener from makeConnection still holds `port`, so a second bind collides with it.
    EXPECT_EQ(takeError(service->bindSocket(make(SocketType::TCP), "localhost", port)).code, "10048");
    EXPECT_EQ(takeError(service->receiveData(client, -1, &data)).code, "10022");
    // The server has sent nothing, so the same receive fails first by its timeout and then, once
    // non-blocking, at once.
    service->setTimeoutOption(client, SocketOption::ReceiveTimeout, 10);
    EXPECT_EQ(takeError(service->receiveData(client, 1, &data)).code, "10060");
    service->setNonBlocking(client, true);
    EXPECT_EQ(takeError(service->receiveData(client, 1, &data)).code, "10035");

    service->closeSocket(client);
    EXPECT_EQ(takeError(service->sendData(client, &ping)).message, "Socket is closed.");
    // The first sends may still succeed, because the reset comes back only after data has reached
    // the closed end.
    int error = 0;
    while (error == 0) error = service->sendData(server, &ping);
    EXPECT_EQ(takeError(error).code, "10054");
}

TEST_P(Sockets, APartialSendDoesNotAskToBeRepeated) {
    STSocket* client = makeConnection().first;
    service->setNonBlocking(client, true);
    const std::string bytes(64 << 20, 'x');
    const COBuffer tooMuch(bytes.data(), bytes.size());
    // Part of the 64 MiB is already sent when the buffers fill. The code must differ from the
    // 10035 of a receive that would block, since a caller who repeated the whole buffer would send
    // its start twice.
    EXPECT_EQ(takeError(service->sendData(client, &tooMuch)).code, "10055");
}

TEST_P(Sockets, ARefusedConnectIsNeverWritable) {
    // Bound but not listening: connections are refused, and no other program can take the port
    // meanwhile.
    makeBound(SocketType::TCP);
    EXPECT_EQ(takeError(service->connectSocket(make(SocketType::TCP), loopback, port)).code, "10061");

    STSocket* client = make(SocketType::TCP);
    service->setNonBlocking(client, true);
    // A non-blocking connect returns 0 while its outcome is open. The refusal then shows under the
    // last of the three flags, not under the one for writing.
    ASSERT_EQ(service->connectSocket(client, loopback, port), 0);
    service->selectSocket(client, false, true, false, 5000, ready);
    EXPECT_FALSE(ready);
    service->selectSocket(client, false, false, true, 5000, ready);
    EXPECT_TRUE(ready);
}

TEST_P(Sockets, NamesAreResolvedOnlyWhenAsked) {
    STSocket* socket = make(SocketType::UDP);
    EXPECT_EQ(takeError(service->bindSocket(socket, "nowhere", 0)).message, "Cannot bind socket.");
    EXPECT_EQ(takeError(service->connectSocket(socket, "localhost", 1)).message, "Cannot connect socket.");
    EXPECT_EQ(takeError(service->sendDatagramTo(socket, "", 1, &ping)).message, "Cannot send data via UDP.");

    std::vector<std::pair<std::string, int32_t>> addresses;
    // This is the explicit lookup. Each result pairs an address with the integer value of its
    // AddressFamily.
    ASSERT_EQ(service->obtainIPInformation(loopback, addresses), 0);
    EXPECT_THAT(addresses, testing::Contains(std::pair(loopback, static_cast<int32_t>(GetParam()))));
}

TEST_P(Sockets, ClosingEndsAReceiveOnAnotherThread) {
    STSocket* socket = makeBound(SocketType::UDP);
    auto receiving = std::async(std::launch::async, [&] { return service->receiveDatagram(socket, 1, &data); });
    // Still waiting after 50 ms, the receive is taken to be blocked in the call when the socket is
    // closed.
    ASSERT_EQ(receiving.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_EQ(service->closeSocket(socket), 0);
    // get() returns once the receive has ended, so the destructor does not free the socket under
    // it.
    EXPECT_NE(takeError(receiving.get()).message, "");
}

}  // namespace
