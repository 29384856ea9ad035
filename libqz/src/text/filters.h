#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <cryptopp/cryptlib.h>

#include <qz/text/ics_data_converter.h>

/// The Crypto++ objects behind the data converter, set up for its formats.
namespace filters {

enum class Kind { ToHex, FromHex, ToBase32, FromBase32, ToBase64, FromBase64, Gzip, Gunzip, Zip, Unzip };

using Filter = std::unique_ptr<CryptoPP::BufferedTransformation>;
using Hash = std::unique_ptr<CryptoPP::HashTransformation>;

/// The filter keeps its output until something is attached to it. Not for the decompressing kinds.
Filter make(Kind kind);

bool isDecompression(Kind kind);

/// Reads every member of a gzip file (RFC 1952, with all of its header fields), or the one stream of
/// zlib (RFC 1950). Throws CryptoPP::Exception for data that are damaged, that stop early, or that go
/// on with anything but another gzip member.
class Decompressor {
public:
    using Output = std::function<void(std::span<const CryptoPP::byte>)>;

    /// `kind` is Gunzip or Unzip. What the data decode to goes to `output`, block by block.
    Decompressor(Kind kind, Output output);
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    void put(std::span<const CryptoPP::byte> input);
    /// Throws unless the data ended with a whole member or stream.
    void finish();

private:
    struct Stream;

    [[noreturn]] void fail(const std::string& reason) const;
    /// Takes the zero bytes that may pad a gzip file after its last member, as tapes and blocked
    /// writers leave them; anything else among them is refused.
    void skipPadding();

    std::unique_ptr<Stream> stream_;
    bool isGzip_;
    bool hasEnded_ = false;  ///< At the end of a member or stream, which may be followed by another.
    bool isPadded_ = false;  ///< Zero bytes followed the last member: nothing but zero bytes may come.
    Output output_;
    std::vector<CryptoPP::byte> block_;
};

/// Both are null for an unknown algorithm.
Hash makeHash(QZ::DataConverter::HMACAlgorithm algorithm);
Hash makeHmac(QZ::DataConverter::HMACAlgorithm algorithm, std::string_view key);

/// Everything that the filter makes of `input`.
std::string run(Kind kind, std::string_view input);

/// The same in a new buffer; null when the filter makes nothing.
COBuffer* runIntoBuffer(Kind kind, std::string_view input);

/// The raw digest of all that `hash` has been given.
std::string finish(CryptoPP::HashTransformation& hash);

}  // namespace filters
