#pragma once

#include <stdexcept>
#include <utility>

#include <arrow/result.h>

// Arrow reports some failures by status and throws others. These make all of them exceptions,
// which the service catches in one place.

inline void check(const arrow::Status& status) {
    if (!status.ok()) throw std::runtime_error(status.message());
}

template <class T>
T valueOf(arrow::Result<T> result) {
    check(result.status());
    return std::move(result).ValueUnsafe();
}
