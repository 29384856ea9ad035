#pragma once

#include <string>

#include <qz/core/ics_error_center.h>

// How a service reports a failure, and deals with one that a collaborator reported.

ICSErrorCenter& errorCenter(QZ::ICSAppFactory* app);

/// Registers a failure and returns its id.
[[nodiscard]] int fail(QZ::ICSAppFactory* app, std::string message);
[[nodiscard]] int failWithCode(QZ::ICSAppFactory* app, std::string code, std::string message);

/// Writes `logLine` as critical, then registers the failure.
[[nodiscard]] int logAndFail(QZ::ICSAppFactory* app, const std::string& logLine, std::string message);

/// Writes "tag:code:message" as critical, then registers the failure under `code`.
[[nodiscard]] int logAndFailWithCode(QZ::ICSAppFactory* app, const std::string& tag, std::string code,
                                     std::string message);

/// Retrieves a failure that another is built on, and returns its message.
std::string takeErrorMessage(QZ::ICSAppFactory* app, int error);

/// For a failure that the caller handles itself: discards it, and returns whether `result` was 0.
bool succeeded(QZ::ICSAppFactory* app, int result);

/// For a step whose outcome does not matter: discards its failure, if it had one.
void ignoreError(QZ::ICSAppFactory* app, int result);
