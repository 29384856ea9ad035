#pragma once

#include <cstdint>
#include <string>

#include <qz/core/ics_app_factory.h>

/// One SNTP exchange: the server's time in seconds since 1970, or 0. A `timeout` in milliseconds of
/// 0 or less has no limit. Leaves no error registered.
int64_t requestNetworkTime(QZ::ICSAppFactory* app, const std::string& host, uint16_t port, int timeout);
