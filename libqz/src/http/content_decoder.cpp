#include "http/content_decoder.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include <zlib.h>

#include "core/ascii.h"

namespace http {
namespace {

/// As many as libcurl undoes; a longer list only makes work.
constexpr size_t kMaxCodings = 5;
/// Deflate writes 258 bytes in two bits at best, so one coding expands at most 1,032 times. Codings
/// nested over each other could multiply that without end, and are held to the same.
constexpr uint64_t kMaxExpansion = 1032;
constexpr uint64_t kExpansionAllowance = 64 * 1024;
constexpr size_t kChunk = 16 * 1024;

enum class Kind { Gzip, Deflate };

}  // namespace

/// One coding, undone by zlib. Decoded bytes go on in chunks, so that a small body that expands
/// greatly is never held whole.
class ContentDecoder::Stage {
public:
    explicit Stage(Kind kind) : kind_(kind) {}
    ~Stage() {
        if (isOpen_) inflateEnd(&stream_);
    }
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    bool isComplete() const { return frame_.empty() && (!isOpen_ || hasEnded_); }

    /// Calls `emit` with each chunk decoded from `bytes`; false when they are damaged or `emit` refuses.
    template <class Emit>
    bool decode(std::string_view bytes, Emit emit) {
        // Whether a deflate stream has the zlib frame shows in its first two bytes, which may come
        // apart: with a first chunk of one byte, say.
        if (kind_ == Kind::Deflate && !isOpen_ && (!frame_.empty() || bytes.size() < 2)) {
            frame_.append(bytes);
            if (frame_.size() < 2) return true;
            const std::string head = std::exchange(frame_, {});
            return decode(head, emit);
        }
        while (!bytes.empty()) {
            if (hasEnded_) {
                // After a gzip member, another may follow, or zero bytes of padding; after a zlib
                // stream, nothing counts, as readers of zlib streams take it.
                if (kind_ == Kind::Deflate) return true;
                bytes.remove_prefix(std::min(bytes.size(), bytes.find_first_not_of('\0')));
                if (bytes.empty()) return true;
                if (inflateReset(&stream_) != Z_OK) return false;
                hasEnded_ = false;
            }
            if (!isOpen_ && !open(kind_ == Kind::Gzip ? 16 + MAX_WBITS : MAX_WBITS)) return false;
            const size_t consumed = inflateSome(bytes, emit);
            // zlib always takes some of what it is given; if not, no later call would either.
            if (consumed == kFailed || consumed == 0) return false;
            bytes.remove_prefix(consumed);
        }
        return true;
    }

private:
    static constexpr size_t kFailed = SIZE_MAX;

    bool open(int windowBits) {
        stream_ = {};
        isOpen_ = inflateInit2(&stream_, windowBits) == Z_OK;
        return isOpen_;
    }

    /// Returns how many of `bytes` were taken, or kFailed.
    template <class Emit>
    size_t inflateSome(std::string_view bytes, Emit& emit) {
        const size_t size = std::min<size_t>(bytes.size(), UINT32_MAX);
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream_.avail_in = static_cast<uInt>(size);
        while (stream_.avail_in > 0 && !hasEnded_) {
            stream_.next_out = output_;
            stream_.avail_out = sizeof(output_);
            const int result = inflate(&stream_, Z_NO_FLUSH);
            const size_t produced = sizeof(output_) - stream_.avail_out;
            if (result == Z_DATA_ERROR && kind_ == Kind::Deflate && isFirstTry_) {
                // Some servers send a bare deflate stream without the zlib frame; libcurl takes it too.
                isFirstTry_ = false;
                inflateEnd(&stream_);
                if (!open(-MAX_WBITS)) return kFailed;
                stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
                stream_.avail_in = static_cast<uInt>(size);
                continue;
            }
            if (result != Z_OK && result != Z_STREAM_END && !(result == Z_BUF_ERROR && produced == 0)) return kFailed;
            // Once the two bytes of the zlib frame have been read, the stream is what it says.
            if (stream_.total_in >= 2) isFirstTry_ = false;
            if (produced > 0) {
                if (!emit(std::string_view(reinterpret_cast<const char*>(output_), produced))) return kFailed;
            }
            if (result == Z_STREAM_END) hasEnded_ = true;
            if (result == Z_BUF_ERROR) break;
        }
        return size - stream_.avail_in;
    }

    const Kind kind_;
    z_stream stream_{};
    bool isOpen_ = false;
    bool hasEnded_ = false;
    bool isFirstTry_ = true;
    std::string frame_;  ///< The first byte of a deflate stream, until the second comes.
    unsigned char output_[kChunk];
};

ContentDecoder::ContentDecoder() = default;
ContentDecoder::~ContentDecoder() = default;

void ContentDecoder::reset() {
    codings_.clear();
    stages_.clear();
    hasStarted_ = isBroken_ = false;
    codedLength_ = decodedLength_ = 0;
}

void ContentDecoder::addCodings(std::string_view field) {
    while (!field.empty()) {
        const size_t comma = std::min(field.find(','), field.size());
        const std::string_view coding = ascii::trim(field.substr(0, comma));
        field.remove_prefix(std::min(field.size(), comma + 1));
        if (coding.empty() || ascii::equalIgnoringCase(coding, "identity") ||
            ascii::equalIgnoringCase(coding, "none")) {
            continue;
        }
        if (codings_.size() == kMaxCodings) {
            isBroken_ = true;
            return;
        }
        codings_.emplace_back(coding);
    }
}

bool ContentDecoder::start() {
    hasStarted_ = true;
    for (auto coding = codings_.rbegin(); coding != codings_.rend(); ++coding) {
        const auto is = [&](std::string_view name) { return ascii::equalIgnoringCase(*coding, name); };
        if (is("gzip") || is("x-gzip")) {
            stages_.push_back(std::make_unique<Stage>(Kind::Gzip));
        } else if (is("deflate")) {
            stages_.push_back(std::make_unique<Stage>(Kind::Deflate));
        } else {
            return false;
        }
    }
    return true;
}

bool ContentDecoder::feed(std::string_view bytes, const Sink& sink) {
    if (bytes.empty()) return true;
    if (!hasStarted_ && !start()) isBroken_ = true;
    if (isBroken_) return false;
    codedLength_ += bytes.size();
    if (!push(0, bytes, sink)) isBroken_ = true;
    return !isBroken_;
}

bool ContentDecoder::push(size_t stage, std::string_view bytes, const Sink& sink) {
    // At most kMaxCodings calls deep.
    if (stage == stages_.size()) {
        decodedLength_ += bytes.size();
        if (decodedLength_ > codedLength_ * kMaxExpansion + kExpansionAllowance) return false;
        return sink(bytes);
    }
    return stages_[stage]->decode(bytes, [&](std::string_view chunk) { return push(stage + 1, chunk, sink); });
}

bool ContentDecoder::isComplete() const {
    return !isBroken_ && std::ranges::all_of(stages_, [](const auto& stage) { return stage->isComplete(); });
}

}  // namespace http
