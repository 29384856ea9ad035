#pragma once

#include <functional>

/// Runs `work` and returns however it ends. An exception that escapes it, or a hardware fault in
/// it, is logged and handed to the host. After a fault, the lines logged so far and the fault's own
/// are in the log file before the host has the report; the logger goes on.
void runReportingFailures(const std::function<void()>& work);
