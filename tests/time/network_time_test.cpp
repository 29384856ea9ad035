#include "time/network_time.h"

#include <filesystem>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <qz/qz.h>

#include "support/process.h"
#include "support/services.h"
#include "time/sntp.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

/// A time server on loopback. Before it answers, a stranger sends a packet that would pass every check,
/// or as many zero bytes as `stranger` says. Its answer is a server's reply of version 3 and stratum 2 that copies the
/// request's transmit time, with the changes that the arguments name: a first byte, a stratum, a transmit time in
/// hexadecimal, a wrong originate time, a length, a delay in seconds, or silence.
constexpr char kResponder[] = R"(
import socket, sys, time
options = dict(argument.split("=") for argument in sys.argv[1:])
server, stranger = (socket.socket(type=socket.SOCK_DGRAM) for _ in range(2))
server.bind(("127.0.0.1", 0))
print(server.getsockname()[1], flush=True)
while True:
    request, client = server.recvfrom(99)
    assert len(request) == 48 and request[0] == 0x1B and request[1:40] == bytes(39), request
    sent = int.from_bytes(request[40:44], "big") - 2208988800 + (2**32 if request[40] < 0x80 else 0)
    assert abs(sent - time.time()) < 5, "the transmit time is not the clock's"
    origin = request[40:48] if "origin" not in options else bytes.fromhex(options["origin"])
    transmit = bytes.fromhex(options.get("transmit", "83AA7E8500000000"))
    reply = bytes([int(options.get("first", "1C"), 16), int(options.get("stratum", "2"))]) + bytes(22)
    reply = (reply + origin + bytes(8) + transmit).ljust(int(options.get("length", "48")), b"\0")
    reply = reply[: int(options.get("length", "48"))]
    passing = bytes([0x1C, 2]) + bytes(22) + request[40:48] + bytes(8) + transmit
    stranger.sendto(bytes(int(options["stranger"])) if "stranger" in options else passing, client)
    time.sleep(float(options.get("delay", "0")))
    if "silent" not in options: server.sendto(reply, client)
)";

struct Responder {
    explicit Responder(std::vector<std::string> options) : process(command(std::move(options))) {
        endpoint = {"localhost", static_cast<uint16_t>(std::stoi(process.readLine()))};
    }

    static std::vector<std::string> command(std::vector<std::string> options) {
        options.insert(options.begin(), {QZ_TEST_PYTHON, "-c", kResponder});
        return options;
    }

    test::ChildProcess process;
    TimeServerEndpoint endpoint;
};

int64_t ask(std::vector<std::string> options, int timeout = 0) {
    const Responder responder(std::move(options));
    return requestNetworkTime(test::app(), {responder.endpoint}, timeout, 500ms);
}

TEST(NetworkTime, ReadsTheSecondsOfBothEras) {
    const std::pair<const char*, int64_t> cases[] = {
        {"83AA7E8500000000", 5},              // 1970
        {"8000000000000000", -61'505'152},    // 1968, the earliest of the first era
        {"FFFFFFFFFFFFFFFF", 2'085'978'495},  // 7 February 2036, the last second of the first era
        {"0000000100000000", 2'085'978'497},  // and the first seconds of the next
        {"00000000FFFFFFFF", 2'085'978'496},
        {"7FFFFFFF00000000", 4'233'462'143},  // 2104
    };
    for (const auto& [transmit, expected] : cases) EXPECT_EQ(ask({"transmit="s + transmit}), expected) << transmit;
}

TEST(NetworkTime, TakesOnlyAnAnswerThatAServerMayGive) {
    EXPECT_EQ(ask({"first=24"}), 5);  // version 4
    EXPECT_EQ(ask({"first=0D"}), 5);  // version 1, broadcast
    EXPECT_EQ(ask({"length=68"}), 5);
    EXPECT_EQ(ask({"length=1500"}), 5);  // with extension fields
    for (const char* wrong :
         {"first=DC", "first=04", "first=2C", "first=1B", "first=1E", "stratum=0", "stratum=16",
          "transmit=0000000000000000", "origin=0000000000000000", "origin=83AA7E8500000000", "length=47"}) {
        EXPECT_EQ(ask({wrong}), 0) << wrong;
    }
}

TEST(NetworkTime, AsksTheNextServerAfterAWrongAnswerOrSilence) {
    const Responder wrong({"stratum=0", "delay=0.1"});
    const Responder silent({"silent=1"});
    const Responder right({"transmit=83AA7E8600000000"});
    EXPECT_EQ(requestNetworkTime(test::app(), {wrong.endpoint, silent.endpoint, right.endpoint}, 0, 300ms), 6);
}

TEST(NetworkTime, AnEmptyDatagramFromTheServerEndsItsTurn) {
    // The first server's turn would outlast the call; its empty answer ends it, and the next one answers.
    const Responder empty({"length=0"});
    const Responder right({"transmit=83AA7E8600000000"});
    EXPECT_EQ(requestNetworkTime(test::app(), {empty.endpoint, right.endpoint}, 5'000, 60s), 6);
}

TEST(NetworkTime, ATimeOutBoundsTheCallAlsoAfterShutDownAndDuringALookUp) {
    test::app()->obtainCSThreadCenterFactory()->obtain()->waitAndDeleteAttached();
    // The lookup ends only once the call has returned, or after a long while.
    auto release = std::make_shared<std::promise<void>>();
    auto hasEnded = std::make_shared<std::atomic<bool>>(false);
    const NameLookup slowLookUp = [released = release->get_future().share(), hasEnded](const std::string& host) {
        released.wait_for(30s);
        *hasEnded = true;
        return platform::resolveHost(host);
    };
    EXPECT_EQ(requestNetworkTime(test::app(), {{"localhost", 123}}, 200, 100ms, slowLookUp), 0);
    EXPECT_FALSE(*hasEnded);
    release->set_value();
}

TEST(NetworkTime, LookupsThatHangAreFewHoweverManyCallsGiveUpOnThem) {
    auto release = std::make_shared<std::promise<void>>();
    auto started = std::make_shared<std::atomic<int>>(0);
    const NameLookup hangingLookUp = [released = release->get_future().share(), started](const std::string&) {
        ++*started;
        released.wait_for(30s);
        return std::optional<std::vector<platform::HostAddress>>();
    };
    std::vector<std::jthread> callers;
    for (int caller = 0; caller < 4; ++caller) {
        callers.emplace_back([&] {
            for (int call = 0; call < 25; ++call) {
                EXPECT_EQ(requestNetworkTime(test::app(), {{"example.invalid", 123}}, 10, 100ms, hangingLookUp), 0);
            }
        });
    }
    callers.clear();
    EXPECT_LE(*started, static_cast<int>(kLookupsAtOnce));
    release->set_value();
}

TEST(NetworkTime, PassesOverAStrangersDatagramOfAnySize) {
    for (const char* size : {"0", "1500", "65000"}) EXPECT_EQ(ask({"stranger="s + size, "delay=0.05"}), 5) << size;
}

TEST(NetworkTime, WaitsForEachServerOnlySoLong) {
    // Without a time-out of its own, the call still ends once each server has had its turn.
    EXPECT_EQ(ask({"silent=1"}), 0);
    EXPECT_EQ(ask({"delay=1"}), 0);
    EXPECT_EQ(ask({"delay=0.1"}), 5);
    EXPECT_EQ(ask({"delay=1"}, 200), 0);
}

TEST(NetworkTime, SilenceTimesOutAndDoesNotHoldUpShutDown) {
    EXPECT_EQ(ask({"silent=1"}, 100), 0);
    test::app()->obtainCSThreadCenterFactory()->obtain()->waitAndDeleteAttached();
    // Now the caller itself sees its worker end, woken while it waits for an answer; nothing that failed
    // on the way, such as the socket closed under it, is left registered.
    ICSErrorCenter* errors = test::app()->obtainCSErrorCenterFactory()->obtainCSErrorCenter();
    const Responder silent({"silent=1"});
    for (const int timeout : {1, 10, 100}) {
        const int before = errors->registerError("marker", "", QZ::ErrorCenter::ErrorSeverity::Normal);
        EXPECT_EQ(requestNetworkTime(test::app(), {silent.endpoint}, timeout, 60s), 0) << timeout;
        const int after = errors->registerError("marker", "", QZ::ErrorCenter::ErrorSeverity::Normal);
        for (int id = before + 1; id < after; ++id) EXPECT_EQ(errors->peekError(id).code, "") << id;
        errors->discardError(before);
        errors->discardError(after);
    }
}

TEST(NetworkTime, ManyCallsAtOnceLeaveNoThreadOrSocketBehind) {
    const auto inUse = [] {
        const auto count = [](const char* directory) {
            const std::filesystem::directory_iterator entries(directory);
            return std::distance(begin(entries), end(entries));
        };
        return std::pair(count("/proc/self/task"), count("/proc/self/fd"));
    };
    const Responder silent({"silent=1"});
    // The first call that times out starts the thread center's deleter, which stays.
    requestNetworkTime(test::app(), {silent.endpoint}, 1, 100ms);
    std::this_thread::sleep_for(500ms);
    const auto before = inUse();

    std::vector<std::jthread> callers;
    for (int caller = 0; caller < 8; ++caller) {
        callers.emplace_back([&, caller] {
            for (int call = 0; call < 40; ++call) requestNetworkTime(test::app(), {silent.endpoint}, caller % 2, 20ms);
        });
    }
    callers.clear();
    // Those that timed out are still ending in the background.
    for (int attempt = 0; attempt < 100 && inUse() != before; ++attempt) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(inUse(), before);
}

TEST(NetworkTime, SendsTheClockAsItsTransmitTime) {
    const sntp::Timestamp stamp = sntp::timestampOf(int64_t{5} * 10'000'000 + 5'000'000);
    EXPECT_EQ(stamp, (uint64_t{2'208'988'805} << 32U) + (uint64_t{1} << 31U));
    const auto packet = sntp::request(stamp);
    EXPECT_EQ(std::string(packet.data() + 40, 8), std::string("\x83\xAA\x7E\x85\x80\x00\x00\x00", 8));
}

}  // namespace
