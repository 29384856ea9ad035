/*
 * Encodes and compresses bytes through Crypto++, inflates gzip and zlib data with zlib itself, and
 * makes plain and keyed hashes. `make` builds the Crypto++ filters, while the decompressing kinds
 * need a `Decompressor`, fed by `put` calls and closed by one `finish`. `runIntoBuffer` picks
 * between these two paths with `isDecompression`; `run` takes only the first. The stream's
 * position and end flags outlast a `put`, so input may be split at any byte.
 */
#include "text/filters.h"

#include <algorithm>
#include <array>

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/base32.h>
#include <cryptopp/base64.h>
#include <cryptopp/gzip.h>
#include <cryptopp/hex.h>
#include <cryptopp/hmac.h>
#include <cryptopp/md5.h>
#include <cryptopp/sha.h>
#include <cryptopp/zlib.h>
#include <zlib.h>

#include "platform/crypto.h"

namespace filters {
namespace {

using platform::bytesOf;
using QZ::DataConverter::HMACAlgorithm;

/// RFC 4648's; the default of Crypto++ is another.
constexpr std::string_view kBase32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr int kBase32Bits = 5;

/// Writes the same header everywhere; Crypto++'s own names the operating system that it was built for.
class PortableGzip final : public CryptoPP::Gzip {
    // The seven bytes not listed are zero: no optional fields, no time, and a fixed value for the
    // system.
    void WritePrestreamHeader() override {
        constexpr CryptoPP::byte kHeader[10] = {MAGIC1, MAGIC2, DEFLATED};
        AttachedTransformation()->Put(kHeader, sizeof kHeader);
    }
};

Filter makeBase32Encoder() {
    auto encoder = std::make_unique<CryptoPP::Base32Encoder>();
    // The encoder keeps a pointer to the alphabet, not a copy; the literal outlives it.
    encoder->IsolatedInitialize(
        CryptoPP::MakeParameters(CryptoPP::Name::EncodingLookupArray(), bytesOf(kBase32Alphabet)));
    return encoder;
}

Filter makeBase32Decoder() {
    // Static because a decoder only points at the table. 'b' and 'B' both get 1; bytes outside the
    // alphabet get -1, and the decoder skips them.
    static const auto kValues = [] {
        std::array<int, 256> values{};
        CryptoPP::BaseN_Decoder::InitializeDecodingLookupArray(values.data(), bytesOf(kBase32Alphabet),
                                                               kBase32Alphabet.size(), /*caseInsensitive=*/true);
        return values;
    }();
    return std::make_unique<CryptoPP::BaseN_Decoder>(kValues.data(), kBase32Bits);
}

// The key is absorbed during construction, so the view need not outlive the call.
template <class Digest>
Hash makeHmacOf(std::string_view key) {
    return std::make_unique<CryptoPP::HMAC<Digest>>(bytesOf(key), key.size());
}

}  // namespace

Filter make(Kind kind) {
    switch (kind) {
        case Kind::ToHex: return std::make_unique<CryptoPP::HexEncoder>();
        case Kind::FromHex: return std::make_unique<CryptoPP::HexDecoder>();
        case Kind::ToBase32: return makeBase32Encoder();
        case Kind::FromBase32: return makeBase32Decoder();
        case Kind::ToBase64: return std::make_unique<CryptoPP::Base64Encoder>(nullptr, /*insertLineBreaks=*/false);
        case Kind::FromBase64: return std::make_unique<CryptoPP::Base64Decoder>();
        case Kind::Gzip: return std::make_unique<PortableGzip>();
        case Kind::Zip: return std::make_unique<CryptoPP::ZlibCompressor>();
        case Kind::Gunzip:
        case Kind::Unzip: break;
    }
    return nullptr;
}

bool isDecompression(Kind kind) {
    return kind == Kind::Gunzip || kind == Kind::Unzip;
}

// `make_unique` zeroes it, and null allocator fields tell zlib to use its own.
struct Decompressor::Stream : z_stream {};

Decompressor::Decompressor(Kind kind, Output output)
    : stream_(std::make_unique<Stream>()), isGzip_(kind == Kind::Gunzip), output_(std::move(output)) {
    // 15 is the largest window; 16 more reads gzip alone, with no other wrapping.
    constexpr int kWindowBits = 15;
    constexpr int kGzipOnly = 16;
    if (inflateInit2(stream_.get(), isGzip_ ? kWindowBits + kGzipOnly : kWindowBits) != Z_OK) {
        stream_.reset();
        throw CryptoPP::Exception(CryptoPP::Exception::OTHER_ERROR, "The decompressor cannot start");
    }
}

Decompressor::~Decompressor() {
    if (stream_) inflateEnd(stream_.get());
}

void Decompressor::fail(const std::string& reason) const {
    throw CryptoPP::Exception(CryptoPP::Exception::INVALID_DATA_FORMAT,
                              std::string(isGzip_ ? "Gunzip: " : "Unzip: ") + reason);
}

void Decompressor::put(std::span<const CryptoPP::byte> input) {
    constexpr size_t kBlockSize = 64 * 1024;
    // Reused for all output, so a span passed to `output_` holds its bytes only until that call
    // returns.
    if (block_.empty()) block_.resize(kBlockSize);
    // zlib counts in 32 bits.
    constexpr size_t kMaxPiece = size_t{1} << 30;
    for (; !input.empty(); input = input.subspan(std::min(input.size(), kMaxPiece))) {
        const auto piece = input.first(std::min(input.size(), kMaxPiece));
        stream_->next_in = const_cast<CryptoPP::byte*>(piece.data());
        stream_->avail_in = static_cast<uInt>(piece.size());
        while (true) {
            // Asked only when more input is there, since the member that ended may be the last.
            if (hasEnded_ && stream_->avail_in > 0) {
                if (!isGzip_) fail("data follow the compressed stream");
                // A gzip member starts with 0x1F, so a zero byte here can only be padding.
                if (isPadded_ || *stream_->next_in == 0) {
                    skipPadding();
                    break;
                }
                // Keeps the input position and window setting, so reading goes on at the next
                // member's header.
                inflateReset(stream_.get());
                hasEnded_ = false;
            }
            stream_->next_out = block_.data();
            stream_->avail_out = static_cast<uInt>(block_.size());
            const int result = inflate(stream_.get(), Z_NO_FLUSH);
            // Passed on before the result is checked, so the receiver also gets what came before
            // any damage and must not rely on it until `finish` returns.
            if (const size_t made = block_.size() - stream_->avail_out; made > 0) {
                output_({block_.data(), made});
            }
            if (result == Z_STREAM_END) {
                hasEnded_ = true;
                if (stream_->avail_in == 0) break;
                continue;
            }
            // Z_BUF_ERROR only means that no progress was possible. If the last output fills all
            // 65536 bytes, the loop calls again, gets this with nothing made, and leaves below.
            if (result != Z_OK && result != Z_BUF_ERROR) {
                fail(result == Z_NEED_DICT ? "the stream needs a preset dictionary"
                     : stream_->msg        ? stream_->msg
                                           : "damaged data");
            }
            // zlib stops short of filling the block only once it has taken all of the input.
            if (stream_->avail_out > 0) break;
        }
    }
}

// Once `isPadded_` is set, later input comes here too, so even a new member after padding fails.
// `hasEnded_` stays true, and `finish` accepts the data.
void Decompressor::skipPadding() {
    const std::span<const CryptoPP::byte> rest(stream_->next_in, stream_->avail_in);
    if (std::ranges::any_of(rest, [](CryptoPP::byte byte) { return byte != 0; })) {
        fail("data follow the zero bytes after the last member");
    }
    isPadded_ = true;
    stream_->next_in += rest.size();
    stream_->avail_in = 0;
}

// `hasEnded_` starts false and is cleared when another member begins, so empty input and a cut
// second member both fail.
void Decompressor::finish() {
    if (!hasEnded_) fail("the compressed data stop early");
}

Hash makeHash(HMACAlgorithm algorithm) {
    switch (algorithm) {
        case HMACAlgorithm::SHA1: return std::make_unique<CryptoPP::SHA1>();
        case HMACAlgorithm::SHA256: return std::make_unique<CryptoPP::SHA256>();
        case HMACAlgorithm::MD5: return std::make_unique<CryptoPP::Weak::MD5>();
    }
    return nullptr;
}

Hash makeHmac(HMACAlgorithm algorithm, std::string_view key) {
    switch (algorithm) {
        case HMACAlgorithm::SHA1: return makeHmacOf<CryptoPP::SHA1>(key);
        case HMACAlgorithm::SHA256: return makeHmacOf<CryptoPP::SHA256>(key);
        case HMACAlgorithm::MD5: return makeHmacOf<CryptoPP::Weak::MD5>(key);
    }
    return nullptr;
}

std::string run(Kind kind, std::string_view input) {
    std::string output;
    const Filter filter = make(kind);
    // The filter deletes the sink, which writes into `output`; `output` is declared first and so
    // outlives both.
    filter->Attach(new CryptoPP::StringSink(output));
    filter->PutMessageEnd(bytesOf(input), input.size());
    return output;
}

COBuffer* runIntoBuffer(Kind kind, std::string_view input) {
    if (isDecompression(kind)) {
        std::string output;
        Decompressor decompressor(kind, [&](std::span<const CryptoPP::byte> block) {
            output.append(reinterpret_cast<const char*>(block.data()), block.size());
        });
        decompressor.put({bytesOf(input), input.size()});
        decompressor.finish();
        return output.empty() ? nullptr : new COBuffer(output.data(), output.size());
    }

    const Filter filter = make(kind);
    // With nothing attached the output gathers inside the filter, so its full size is known before
    // the one allocation.
    filter->PutMessageEnd(bytesOf(input), input.size());
    const size_t size = filter->MaxRetrievable();
    if (size == 0) return nullptr;

    auto output = std::make_unique<COBuffer>();
    output->moveFromNewData(new char[size], size);
    filter->Get(reinterpret_cast<CryptoPP::byte*>(output->getData()), size);
    return output.release();
}

// `Final` also restarts the hash, which can then take a new message. The digest is raw, 20 bytes
// for SHA-1, and may hold zero bytes.
std::string finish(CryptoPP::HashTransformation& hash) {
    std::string digest(hash.DigestSize(), '\0');
    hash.Final(platform::writableBytesOf(digest));
    return digest;
}

}  // namespace filters
