#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace http {

/// Undoes the content codings of an answer's body as it arrives. libcurl's own decoding takes a gzip
/// stream that ends early for a whole one; this one says whether each coding reached its end.
/// Bytes with no coding, or "identity", pass as they are.
class ContentDecoder {
public:
    /// Receives decoded bytes; false stops the decoding.
    using Sink = std::function<bool(std::string_view)>;

    ContentDecoder();
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder&) = delete;
    ContentDecoder& operator=(const ContentDecoder&) = delete;

    /// Forgets the codings and the bytes of the answer before: a new answer begins.
    void reset();
    /// Adds the codings that a Content-Encoding field lists, in the order in which they were applied.
    void addCodings(std::string_view field);
    /// Decodes the next bytes of the body into `sink`. False when they are not in the codings listed,
    /// a coding is unknown, they decode to more than 1,032 times the body so far and 64 KiB, or `sink`
    /// refuses.
    bool feed(std::string_view bytes, const Sink& sink);
    /// Whether the body decoded so far ends where every coding does. An empty body counts as complete.
    bool isComplete() const;
    /// Whether bytes of the body have come since the last `reset`.
    bool hasStarted() const { return hasStarted_; }

private:
    class Stage;
    bool start();
    bool push(size_t stage, std::string_view bytes, const Sink& sink);

    std::vector<std::string> codings_;
    std::vector<std::unique_ptr<Stage>> stages_;  ///< The coding applied last comes first.
    uint64_t codedLength_ = 0;                    ///< The bytes of the body so far,
    uint64_t decodedLength_ = 0;                  ///< and what they have decoded to.
    bool hasStarted_ = false;
    bool isBroken_ = false;
};

}  // namespace http
