#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <qz/qz.h>

inline QZ::ICSAppFactory* app() {
    return QZ::obtainAppFactory();
}

template <class T>
std::unique_ptr<T> own(T* object) {
    return std::unique_ptr<T>(object);
}

/// Turns an error id into an exception with the error center's message.
inline void check(int error) {
    if (error) {
        throw std::runtime_error(
            app()->obtainCSErrorCenterFactory()->obtainCSErrorCenter()->retrieveError(error).message);
    }
}

void showPersistence(const std::string& folder);
void showRest();
