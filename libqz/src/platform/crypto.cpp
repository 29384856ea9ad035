#include "platform/crypto.h"

#include <cryptopp/aes.h>
#include <cryptopp/gcm.h>
#include <cryptopp/osrng.h>

namespace platform {

using Gcm = CryptoPP::GCM<CryptoPP::AES>;

CryptoPP::SecByteBlock randomBytes(size_t count) {
    CryptoPP::SecByteBlock bytes(count);
    CryptoPP::OS_GenerateRandomBlock(false, bytes.data(), count);
    return bytes;
}

std::string seal(const CryptoPP::SecByteBlock& key, std::string_view text, std::string_view context) {
    std::string sealed(textOf(randomBytes(kNonceSize)));
    sealed.resize(kNonceSize + text.size() + kTagSize);
    CryptoPP::byte* nonce = writableBytesOf(sealed);
    CryptoPP::byte* ciphertext = nonce + kNonceSize;

    Gcm::Encryption cipher;
    cipher.SetKeyWithIV(key.data(), key.size(), nonce, kNonceSize);
    cipher.EncryptAndAuthenticate(ciphertext, ciphertext + text.size(), kTagSize, nonce, kNonceSize, bytesOf(context),
                                  context.size(), bytesOf(text), text.size());
    return sealed;
}

std::optional<CryptoPP::SecByteBlock> unseal(const CryptoPP::SecByteBlock& key, std::string_view sealed,
                                             std::string_view context) {
    if (sealed.size() < kNonceSize + kTagSize) return std::nullopt;
    CryptoPP::SecByteBlock text(sealed.size() - kNonceSize - kTagSize);
    const CryptoPP::byte* nonce = bytesOf(sealed);
    const CryptoPP::byte* ciphertext = nonce + kNonceSize;

    Gcm::Decryption cipher;
    cipher.SetKeyWithIV(key.data(), key.size(), nonce, kNonceSize);
    const bool isAuthentic = cipher.DecryptAndVerify(text.data(), ciphertext + text.size(), kTagSize, nonce, kNonceSize,
                                                     bytesOf(context), context.size(), ciphertext, text.size());
    return isAuthentic ? std::optional(text) : std::nullopt;
}

}  // namespace platform
