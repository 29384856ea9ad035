#pragma once

#include <memory>

/// Takes ownership of what a factory's create operation, or an out-parameter, handed over.
template <class T>
[[nodiscard]] std::unique_ptr<T> own(T* object) {
    return std::unique_ptr<T>(object);
}

template <auto release>
struct HandleReleaser {
    template <class T>
    void operator()(T* handle) const {
        release(handle);
    }
};

/// Owns a handle of a C library, as in `Handle<leveldb_t, leveldb_close>`.
template <class T, auto release>
using Handle = std::unique_ptr<T, HandleReleaser<release>>;
