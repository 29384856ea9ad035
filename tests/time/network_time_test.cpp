#include "time/network_time.h"

#include <gtest/gtest.h>

#include <qz/qz.h>

#include "support/process.h"
#include "support/services.h"

namespace {

/// Answers one request with the given bytes, or not at all, after a stranger has sent another time.
constexpr char kResponder[] = R"(
import socket, sys
server, stranger = (socket.socket(type=socket.SOCK_DGRAM) for _ in range(2))
server.bind(("127.0.0.1", 0))
print(server.getsockname()[1], flush=True)
request, client = server.recvfrom(99)
assert request == b"\x1b" + bytes(47)
stranger.sendto(b"\xee" * 48, client)
if sys.argv[1]: server.sendto(bytes(40) + bytes.fromhex(sys.argv[1]), client)
)";

int64_t ask(const std::string& transmitTime, int timeout) {
    test::ChildProcess responder({QZ_TEST_PYTHON, "-c", kResponder, transmitTime});
    return requestNetworkTime(test::app(), "localhost", std::stoi(responder.readLine()), timeout);
}

TEST(NetworkTime, TakesOnlyAWholeAnswerOfTheServerAsked) {
    EXPECT_EQ(ask("83AA7E8500000000", 0), 5);
    EXPECT_EQ(ask("83AA7E85", 0), 0);
    EXPECT_EQ(ask("0000000000000000", 0), 0);
}

TEST(NetworkTime, SilenceTimesOutAndDoesNotHoldUpShutDown) {
    EXPECT_EQ(ask("", 100), 0);
    test::app()->obtainCSThreadCenterFactory()->obtain()->waitAndDeleteAttached();
    EXPECT_EQ(ask("", 1), 0);
}

}  // namespace
