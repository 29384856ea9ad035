#include <chrono>
#include <stdexcept>
#include <thread>

#include <qz/qz.h>

#include "platform/socket.h"
#include "support/bench.h"
#include "time/network_time.h"

namespace {

/// The time-out itself, which a timed-out call should take little more than.
void sleepForTheTimeOut(benchmark::State& state) {
    for ([[maybe_unused]] auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(state.range()));
}
BENCHMARK(sleepForTheTimeOut)->Arg(1)->Arg(10)->UseRealTime();

/// Calls to a server on loopback that never answers, each with the benchmark's time-out.
void callSilentServer(benchmark::State& state) {
    const auto silent = platform::Socket::create(true, false);
    uint16_t port = 0;
    if (!silent || silent->bind({"127.0.0.1", 0}) || silent->localPort(port)) {
        throw std::runtime_error("no loopback socket");
    }
    for ([[maybe_unused]] auto _ : state) {
        const int timeout = static_cast<int>(state.range());
        if (requestNetworkTime(QZ::obtainAppFactory(), {{"127.0.0.1", port}}, timeout, std::chrono::seconds(10))) {
            state.SkipWithError("a silent server gave a time");
        }
    }
}

/// While the thread center runs, it waits for the worker that a call has given up on.
void timedOutCall(benchmark::State& state) {
    bench::compareWith(state, "sleepForTheTimeOut/" + std::to_string(state.range()), 4);
    callSilentServer(state);
}
BENCHMARK(timedOutCall)->Arg(1)->Arg(10)->UseRealTime();

/// Once it has shut down, the caller itself waits for its worker to end.
void timedOutCallAfterShutDown(benchmark::State& state) {
    bench::compareWith(state, "sleepForTheTimeOut/" + std::to_string(state.range()), 4);
    QZ::obtainAppFactory()->obtainCSThreadCenterFactory()->obtain()->waitAndDeleteAttached();
    callSilentServer(state);
}
BENCHMARK(timedOutCallAfterShutDown)->Arg(1)->Arg(10)->UseRealTime();

}  // namespace
