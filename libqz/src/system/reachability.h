#pragma once

#include <string>

#include <qz/core/ics_app_factory.h>

// Both turn every failure into false, and leave nothing in the error center.

bool isHostReachable(QZ::ICSAppFactory* app, const std::string& host, unsigned int port);
bool isUrlReachable(QZ::ICSAppFactory* app, const std::string& url);
