#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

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

/// The documents that a package load wrote into the work directory, by file name, so that the load
/// parses them without reading their files back: each is the whole content of its file. It holds at
/// most `kMostHeld` bytes; the load reads the others from their files.
class UnpackedDocuments {
public:
    static constexpr size_t kMostHeld = size_t{64} << 20;

    /// Holds `bytes` as the content of the file `name`, or forgets what it held for that name when
    /// they do not fit, or when they would not parse from memory as they do from a file.
    void hold(const std::string& name, std::string bytes);
    void forget(const std::string& name);
    /// The content of `name`, which is held no more; nothing when it is not held.
    std::optional<std::string> take(const std::string& name);

private:
    std::unordered_map<std::string, std::string> documents_;
    size_t held_ = 0;
};

/// Decompresses every gzip member (RFC 1952) of `source` into `destination`, as the data converter's
/// file gunzip does: zero bytes may pad the end, anything else after a member must be another one.
/// Refuses, and removes the destination, once the output would not fit in `budget`; a compressed
/// entry may stand for a thousand times its bytes.
int gunzipWithin(const Context& context, const std::string& source, const std::string& destination,
                 WriteBudget& budget);

/// The same into `plain`, for a document of at most `most` bytes that the caller writes to
/// `destination` itself: fails as `gunzipWithin` would, and gives nothing, with `budget` as it was,
/// for a longer one.
std::optional<int> gunzipToMemory(const Context& context, const std::string& source, const std::string& destination,
                                  WriteBudget& budget, size_t most, std::string& plain);

}  // namespace persistence
