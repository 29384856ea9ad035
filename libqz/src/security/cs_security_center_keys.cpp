#include <array>

#include <cryptopp/hex.h>

#include "core/log.h"
#include "platform/crypto.h"
#include "security/cs_security_center.h"
#include "settings.h"

namespace {

using CryptoPP::SecByteBlock;
using platform::StoreStatus;

constexpr size_t kMasterKeySize = 32;

/// A built-in key, held so that its bytes do not stand in the library's file as they are. That stops
/// a search for them, and no more.
template <size_t size>
class MaskedKey {
public:
    consteval explicit MaskedKey(const std::array<unsigned char, size>& key) {
        for (size_t i = 0; i < size; ++i) bytes_[i] = key[i] ^ mask(i);
    }

    SecByteBlock reveal() const {
        // Volatile, or the compiler would do this for us and store the result.
        const volatile unsigned char* masked = bytes_.data();
        SecByteBlock key(size);
        for (size_t i = 0; i < size; ++i) key[i] = masked[i] ^ mask(i);
        return key;
    }

private:
    static constexpr unsigned char mask(size_t index) { return static_cast<unsigned char>(index * 167 + 91); }

    std::array<unsigned char, size> bytes_{};
};

constexpr MaskedKey kDefaultKey(settings::kDefaultKey);
constexpr MaskedKey kDefaultIV(settings::kDefaultIV);
constexpr MaskedKey kFallbackKey(settings::kFallbackMasterKey);

/// The bytes of the master key that come from the fallback key, so that the stored text alone is never
/// the key. Changing this table loses every secret that was ever sealed.
constexpr struct {
    size_t position;
    size_t fallbackIndex;
} kBuiltInBytes[] = {{3, 28}, {11, 5}, {18, 14}, {29, 21}};

void applyFallbackKeyBytes(SecByteBlock& key) {
    const SecByteBlock fallback = kFallbackKey.reveal();
    for (const auto& [position, fallbackIndex] : kBuiltInBytes) key[position] = fallback[fallbackIndex];
}

std::string obtainMaskedKeyHex(SecByteBlock key) {
    const SecByteBlock noise = platform::randomBytes(kMasterKeySize);
    for (const auto& byte : kBuiltInBytes) key[byte.position] = noise[byte.position];
    return platform::filtered<CryptoPP::HexEncoder>(platform::textOf(key));
}

/// What a damaged text does not supply stays zero.
SecByteBlock keyFromHex(const std::string& text) {
    SecByteBlock key;
    key.CleanNew(kMasterKeySize);
    CryptoPP::HexDecoder decoder(new CryptoPP::ArraySink(key.data(), key.size()));
    decoder.PutMessageEnd(platform::bytesOf(text), text.size());
    applyFallbackKeyBytes(key);
    return key;
}

}  // namespace

void CSSecurityCenter::initializeKeys() {
    std::call_once(keysInitialized_, [&] {
        defaultKey_ = kDefaultKey.reveal();
        defaultIV_ = kDefaultIV.reveal();
        const auto key = orOnFailure(std::nullopt, [&] { return loadOrCreateMasterKey(); });
        if (!key) qzLogCritical("sc:init:key fallback");
        masterKey_ = key ? *key : kFallbackKey.reveal();
    });
}

std::optional<SecByteBlock> CSSecurityCenter::loadOrCreateMasterKey() {
    // Two processes that both found nothing would each store a key, and one would lose what it sealed.
    const auto lock = platform::lockUserStore();

    const platform::StoredValue stored = loadKey_AES256();
    if (stored.status == StoreStatus::Ok) {
        if (stored.value.size() == 2 * kMasterKeySize) return keyFromHex(stored.value);
        qzLogCritical("sc:init:loaded invalid key len");
    }
    logNormal("sc:init:no key loaded");
    // A key that could not be read just now must not be replaced: every secret hangs on it.
    if (stored.status == StoreStatus::Unavailable || !lock) return std::nullopt;

    SecByteBlock key = platform::randomBytes(kMasterKeySize);
    applyFallbackKeyBytes(key);
    return saveKey_AES256(obtainMaskedKeyHex(key)) ? std::optional(key) : std::nullopt;
}
