/*
 * Funnels failures into the error center that the app factory supplies. A registered failure is
 * known by its id, and 0 stands for success, so an id can later be retrieved for its message or
 * discarded.
 */
#include "core/errors.h"

#include <qz/core/libqz_log.h>

ICSErrorCenter& errorCenter(QZ::ICSAppFactory* app) {
    return *app->obtainCSErrorCenterFactory()->obtainCSErrorCenter();
}

int fail(QZ::ICSAppFactory* app, std::string message) {
    return failWithCode(app, "", std::move(message));
}

int failWithCode(QZ::ICSAppFactory* app, std::string code, std::string message) {
    return errorCenter(app).registerError(std::move(code), std::move(message), QZ::ErrorCenter::ErrorSeverity::Normal);
}

int logAndFail(QZ::ICSAppFactory* app, const std::string& logLine, std::string message) {
    qzLogCritical(logLine);
    return fail(app, std::move(message));
}

int logAndFailWithCode(QZ::ICSAppFactory* app, const std::string& tag, std::string code, std::string message) {
    // The line is built from copies before `code` and `message` are moved from; registering first
    // would leave nothing certain to log.
    qzLogCritical(tag + ':' + code + ':' + message);
    return failWithCode(app, std::move(code), std::move(message));
}

std::string takeErrorMessage(QZ::ICSAppFactory* app, int error) {
    return errorCenter(app).retrieveError(error).message;
}

bool succeeded(QZ::ICSAppFactory* app, int result) {
    ignoreError(app, result);
    return result == 0;
}

void ignoreError(QZ::ICSAppFactory* app, int result) {
    if (result != 0) errorCenter(app).discardError(result);
}
