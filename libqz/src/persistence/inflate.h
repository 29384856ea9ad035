#pragma once

#include <cstddef>
#include <string>

#include "persistence/context.h"

namespace persistence {

inline constexpr char kExpandsTooMuch[] = "Failed to load file, the package expands too much";

/// What one package load may still write, counted down as it writes.
class WriteBudget {
public:
    explicit WriteBudget(size_t bytes) : left_(bytes) {}

    size_t left() const { return left_; }
    /// False, and nothing taken, when fewer bytes are left.
    bool take(size_t bytes);

private:
    size_t left_;
};

/// Decompresses every gzip member (RFC 1952) of `source` into `destination`, as the data converter's
/// file gunzip does: zero bytes may pad the end, anything else after a member must be another one.
/// Refuses, and removes the destination, once the output would not fit in `budget`; a compressed
/// entry may stand for a thousand times its bytes.
int gunzipWithin(const Context& context, const std::string& source, const std::string& destination,
                 WriteBudget& budget);

}  // namespace persistence
