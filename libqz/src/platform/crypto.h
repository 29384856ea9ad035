#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <cryptopp/filters.h>
#include <cryptopp/secblock.h>

/// The cryptography that the user's store and the security center share.
namespace platform {

inline constexpr size_t kNonceSize = 12;
inline constexpr size_t kTagSize = 16;

inline const CryptoPP::byte* bytesOf(std::string_view text) {
    return reinterpret_cast<const CryptoPP::byte*>(text.data());
}

inline CryptoPP::byte* writableBytesOf(std::string& text) {
    return reinterpret_cast<CryptoPP::byte*>(text.data());
}

inline std::string_view textOf(const CryptoPP::SecByteBlock& block) {
    return {reinterpret_cast<const char*>(block.data()), block.size()};
}

/// Runs a text through one of Crypto++'s filters, such as a Base64 decoder.
template <class Filter, class... Options>
std::string filtered(std::string_view text, Options... options) {
    std::string result;
    Filter filter(new CryptoPP::StringSink(result), options...);
    filter.PutMessageEnd(bytesOf(text), text.size());
    return result;
}

/// From the operating system's generator.
CryptoPP::SecByteBlock randomBytes(size_t count);

/// AES-GCM under a random nonce: the nonce, the ciphertext and the tag. `context` is not stored, but
/// must be the same for `unseal`.
std::string seal(const CryptoPP::SecByteBlock& key, std::string_view text, std::string_view context = {});

/// Nothing unless the tag matches.
std::optional<CryptoPP::SecByteBlock> unseal(const CryptoPP::SecByteBlock& key, std::string_view sealed,
                                             std::string_view context = {});

}  // namespace platform
