#pragma once

#include <memory>

#include <qz/core/ics_error_center.h>

namespace test {

inline QZ::ICSAppFactory* app() {
    return QZ::obtainAppFactory();
}

template <class T>
std::unique_ptr<T> own(T* object) {
    return std::unique_ptr<T>(object);
}

/// The record behind an error id, which is then forgotten. Empty for 0.
inline STError takeError(int id) {
    return app()->obtainCSErrorCenterFactory()->obtainCSErrorCenter()->retrieveError(id);
}

}  // namespace test
