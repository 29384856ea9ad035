#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qz/core/ics_app_factory.h>

#include "platform/socket.h"

/// Where a time server listens.
struct TimeServerEndpoint {
    std::string host;
    uint16_t port = 0;
};

/// How many addresses of one name are asked, and how long each, at most.
inline constexpr size_t kAddressesAskedPerName = 4;
inline constexpr std::chrono::milliseconds kLongestWaitPerAddress{10'000};

/// How many name lookups of the whole process may be under way at once; a call that finds them all
/// taken waits for one to end, within its time-out. Lookups that hang cannot pile up threads this way.
inline constexpr size_t kLookupsAtOnce = 8;

/// Looks up the addresses of a name; nothing when it cannot. May take as long as the resolver does.
using NameLookup = std::function<std::optional<std::vector<platform::HostAddress>>(const std::string& host)>;

/// SNTP exchanges with each IPv4 address of each server in turn, until one answers as a server must: its
/// time in seconds since 1970, or 0. An address that is silent for `waitPerAddress`, or that gives a wrong
/// answer (an empty datagram included), has had its turn. A `timeout` in milliseconds above 0 bounds the
/// whole call, also once the thread center has shut down: a name lookup, which cannot be interrupted,
/// goes on in the background to its end, and holds one of `kLookupsAtOnce` slots till then. Leaves no error registered.
int64_t requestNetworkTime(QZ::ICSAppFactory* app, std::vector<TimeServerEndpoint> servers, int timeout,
                           std::chrono::milliseconds waitPerAddress = kLongestWaitPerAddress,
                           NameLookup lookUp = platform::resolveHost);
