/*
 * Converts bytes in memory between codings, hashes them and compresses them, with the filters
 * doing the actual work. The text codings pass through transcode, which falls back to the input;
 * hashes and HMACs feed a hash object and usually encode its digest as hex; compression goes
 * straight to the filters. String overloads return their result by value, while buffer overloads
 * wrap the same steps and return a heap object. No state is kept between calls.
 */
#include "text/cs_data_converter.h"

#include "platform/crypto.h"
#include "text/filters.h"

namespace {

using filters::Kind;
using QZ::DataConverter::HMACAlgorithm;

// Nothing here keeps the pointer, so whoever receives the buffer has to release it.
COBuffer* newBuffer(std::string_view bytes) {
    return new COBuffer(bytes.data(), bytes.size());
}

// Lets the HMAC methods report an unknown algorithm as null, where newBuffer would give a valid
// buffer of length zero.
COBuffer* newBufferUnlessEmpty(std::string_view bytes) {
    return bytes.empty() ? nullptr : newBuffer(bytes);
}

/// Encodes or decodes; an input that yields nothing comes back as it is.
std::string transcode(Kind kind, std::string_view input) {
    std::string output = filters::run(kind, input);
    if (output.empty()) output = input;
    return output;
}

COBuffer* transcodeToBuffer(Kind kind, std::string_view input) {
    return newBuffer(transcode(kind, input));
}

/// A range without data is empty, whatever length it claims.
COBuffer* transcodeToBuffer(Kind kind, const CORangedBuffer& input) {
    // The view is taken only when the data pointer is set, so a null pointer is never paired with
    // a claimed length such as 10.
    return transcodeToBuffer(kind, input.getData() ? input.view() : std::string_view());
}

std::string digest(CryptoPP::HashTransformation& hash, std::string_view bytes) {
    // Update adds to whatever the object has taken in before, so a caller must pass a freshly made
    // hash, as both callers here do.
    hash.Update(platform::bytesOf(bytes), bytes.size());
    return filters::finish(hash);
}

std::string hexDigest(HMACAlgorithm algorithm, std::string_view bytes) {
    // The made hash is dereferenced without a test, so the algorithm must be one that makeHash
    // knows; the callers in this class pass fixed values. The temporary that owns the hash lives
    // until the whole expression ends, which covers the digest call.
    return filters::run(Kind::ToHex, digest(*filters::makeHash(algorithm), bytes));
}

/// Empty for an unknown algorithm.
std::string hmac(HMACAlgorithm algorithm, std::string_view message, std::string_view key) {
    const filters::Hash hash = filters::makeHmac(algorithm, key);
    return hash ? digest(*hash, message) : std::string();
}

}  // namespace

// Each byte becomes two digits, so the two bytes "AB" give "4142".
std::string CSDataConverter::encodeToHex(const std::string& bytes) {
    return transcode(Kind::ToHex, bytes);
}

COBuffer* CSDataConverter::encodeToHex(const CORangedBuffer& bytes) {
    return transcodeToBuffer(Kind::ToHex, bytes);
}

COBuffer* CSDataConverter::encodeToHex(const COBuffer& bytes) {
    return transcodeToBuffer(Kind::ToHex, bytes.view());
}

std::string CSDataConverter::decodeFromHex(const std::string& text) {
    return transcode(Kind::FromHex, text);
}

COBuffer* CSDataConverter::decodeFromHex(const CORangedBuffer& text) {
    return transcodeToBuffer(Kind::FromHex, text);
}

COBuffer* CSDataConverter::decodeFromHex(const COBuffer& text) {
    return transcodeToBuffer(Kind::FromHex, text.view());
}

std::string CSDataConverter::encodeToBase32(const std::string& bytes) {
    return transcode(Kind::ToBase32, bytes);
}

COBuffer* CSDataConverter::encodeToBase32(const CORangedBuffer& bytes) {
    return transcodeToBuffer(Kind::ToBase32, bytes);
}

COBuffer* CSDataConverter::encodeToBase32(const COBuffer& bytes) {
    return transcodeToBuffer(Kind::ToBase32, bytes.view());
}

std::string CSDataConverter::decodeFromBase32(const std::string& text) {
    return transcode(Kind::FromBase32, text);
}

COBuffer* CSDataConverter::decodeFromBase32(const CORangedBuffer& text) {
    return transcodeToBuffer(Kind::FromBase32, text);
}

COBuffer* CSDataConverter::decodeFromBase32(const COBuffer& text) {
    return transcodeToBuffer(Kind::FromBase32, text.view());
}

std::string CSDataConverter::encodeToBase64(const std::string& bytes) {
    return transcode(Kind::ToBase64, bytes);
}

COBuffer* CSDataConverter::encodeToBase64(const CORangedBuffer& bytes) {
    return transcodeToBuffer(Kind::ToBase64, bytes);
}

COBuffer* CSDataConverter::encodeToBase64(const COBuffer& bytes) {
    return transcodeToBuffer(Kind::ToBase64, bytes.view());
}

std::string CSDataConverter::decodeFromBase64(const std::string& text) {
    return transcode(Kind::FromBase64, text);
}

COBuffer* CSDataConverter::decodeFromBase64(const CORangedBuffer& text) {
    return transcodeToBuffer(Kind::FromBase64, text);
}

COBuffer* CSDataConverter::decodeFromBase64(const COBuffer& text) {
    return transcodeToBuffer(Kind::FromBase64, text.view());
}

// The algorithm is SHA-1, whose 20 bytes come back as 40 hex digits.
std::string CSDataConverter::hashWithSHA(const std::string& bytes) {
    return hexDigest(HMACAlgorithm::SHA1, bytes);
}

COBuffer* CSDataConverter::hashWithSHA(const COBuffer& bytes) {
    return newBuffer(hexDigest(HMACAlgorithm::SHA1, bytes.view()));
}

// The 32 digest bytes come back as 64 hex digits.
std::string CSDataConverter::hashWithSHA256(const std::string& bytes) {
    return hexDigest(HMACAlgorithm::SHA256, bytes);
}

COBuffer* CSDataConverter::hashWithSHA256(const COBuffer& bytes) {
    return newBuffer(hexDigest(HMACAlgorithm::SHA256, bytes.view()));
}

// The 16 digest bytes come back as 32 hex digits.
std::string CSDataConverter::hashWithMD5(const std::string& bytes) {
    return hexDigest(HMACAlgorithm::MD5, bytes);
}

COBuffer* CSDataConverter::hashWithMD5(const COBuffer& bytes) {
    return newBuffer(hexDigest(HMACAlgorithm::MD5, bytes.view()));
}

// Without hex the string holds raw digest bytes, which may include zeros, so a caller must use its
// size and not treat it as C text. For SHA-256 that is 32 bytes, against 64 characters with hex.
std::string CSDataConverter::hashWithHMAC(HMACAlgorithm algorithm, const std::string& message, const std::string& key,
                                          bool hex) {
    return hex ? hashWithHMACHex(algorithm, message, key) : hmac(algorithm, message, key);
}

std::string CSDataConverter::hashWithHMACHex(HMACAlgorithm algorithm, const std::string& message,
                                             const std::string& key) {
    return filters::run(Kind::ToHex, hmac(algorithm, message, key));
}

// For an unknown algorithm the raw form returns null, whereas the string overload returns an empty
// string.
COBuffer* CSDataConverter::hashWithHMAC(HMACAlgorithm algorithm, const COBuffer& message, const COBuffer& key,
                                        bool hex) {
    return hex ? hashWithHMACHex(algorithm, message, key)
               : newBufferUnlessEmpty(hmac(algorithm, message.view(), key.view()));
}

COBuffer* CSDataConverter::hashWithHMACHex(HMACAlgorithm algorithm, const COBuffer& message, const COBuffer& key) {
    return newBufferUnlessEmpty(filters::run(Kind::ToHex, hmac(algorithm, message.view(), key.view())));
}

// This and the three methods below bypass transcode, so its fallback to the input does not apply
// to them.
COBuffer* CSDataConverter::gzipBuffer(const COBuffer& bytes) {
    return filters::runIntoBuffer(Kind::Gzip, bytes.view());
}

COBuffer* CSDataConverter::ungzipBuffer(const COBuffer& bytes) {
    return filters::runIntoBuffer(Kind::Gunzip, bytes.view());
}

COBuffer* CSDataConverter::zipBuffer(const COBuffer& bytes) {
    return filters::runIntoBuffer(Kind::Zip, bytes.view());
}

COBuffer* CSDataConverter::unzipBuffer(const COBuffer& bytes) {
    return filters::runIntoBuffer(Kind::Unzip, bytes.view());
}
