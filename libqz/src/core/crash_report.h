#pragma once

#include <functional>

/// Runs `work` and returns however it ends. An exception that escapes it, or a hardware fault in
/// it, is logged and handed to the host; a fault also finalises the shared event logger.
void runReportingFailures(const std::function<void()>& work);
