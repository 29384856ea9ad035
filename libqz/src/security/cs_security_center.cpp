/*
 * Encrypts and decrypts text with AES in CBC mode and with DES on single blocks, and seals secrets
 * under the master key. The hex methods wrap the CBC ones, and everything in CBC ends in runCbc,
 * which reports failure as an empty optional so that each method can pick its own fallback.
 * Methods that use the key members call initializeKeys first, because the members are empty until
 * then.
 */
#include "security/cs_security_center.h"

#include <algorithm>

#include <cryptopp/aes.h>
#include <cryptopp/des.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>

#include <qz/core/libqz_log.h>

#include "platform/crypto.h"

namespace {

using CryptoPP::SecByteBlock;
using platform::bytesOf;
using platform::filtered;
using Cbc = CryptoPP::CBC_Mode<CryptoPP::AES>;

constexpr int kBlockSize = CryptoPP::AES::BLOCKSIZE;

// A sealed secret starts with its length, low byte first, and is filled up to whole blocks.
constexpr size_t kLengthSize = 2;
// The largest number that two length bytes can hold.
constexpr size_t kMaxSecretSize = 0xFFFF;

// Runs a whole text through CBC with the filter's default padding, PKCS #7, so 16 bytes encrypt to
// 32. The result is empty for a missing key or IV, for an IV that is not one block, and when
// Crypto++ throws, as it does for a 5-byte key or bad padding.
template <class Cipher>
std::optional<std::string> runCbc(std::string_view text, const unsigned char* key, int keyLength,
                                  const unsigned char* iv, int ivLength) {
    if (!key || !iv || keyLength <= 0 || ivLength != kBlockSize) return std::nullopt;
    return orOnFailure(std::nullopt, [&] {
        Cipher cipher(key, static_cast<size_t>(keyLength), iv);
        std::string result;
        // The filter owns the sink and deletes it. `result` is declared first so that it outlives
        // both.
        CryptoPP::StreamTransformationFilter filter(cipher, new CryptoPP::StringSink(result));
        filter.PutMessageEnd(bytesOf(text), text.size());
        return std::optional(result);
    });
}

template <class Cipher>
std::string runDes(std::string block, const unsigned char* key, int keyLength) {
    qzAssert(key && keyLength != 0);
    qzAssert(block.size() == Cipher::BLOCKSIZE);
    if (!key || keyLength != Cipher::KEYLENGTH) return {};

    // ProcessBlock works on exactly 8 bytes. If the assertion above lets the program go on, a
    // shorter text is filled with zero bytes and a longer one is cut.
    block.resize(Cipher::BLOCKSIZE);
    Cipher(key, Cipher::KEYLENGTH).ProcessBlock(platform::writableBytesOf(block));
    return block;
}

/// Asserts on what is missing, and returns whether there is a key and an IV to work with.
bool checkKeyAndIV(const unsigned char* key, int keyLength, const unsigned char* iv, int ivLength) {
    qzAssert(key && keyLength != 0);
    qzAssert(iv && ivLength != 0);
    return key && iv;
}

// The array must be freed with delete[], as releaseKeyIV does.
unsigned char* copyToNewArray(const SecByteBlock& bytes) {
    auto* array = new unsigned char[bytes.size()];
    std::ranges::copy(bytes, array);
    return array;
}

}  // namespace

std::string CSSecurityCenter::encryptToHexWithDefaultKey(const std::string& text) {
    initializeKeys();
    // The key length given is 16 bytes, which selects AES-128.
    return encryptToHex(text, defaultKey_.data(), kBlockSize, defaultIV_.data(), kBlockSize);
}

std::string CSSecurityCenter::decryptFromHexWithDefaultKey(const std::string& hexText) {
    initializeKeys();
    return decryptFromHex(hexText, defaultKey_.data(), kBlockSize, defaultIV_.data(), kBlockSize);
}

std::string CSSecurityCenter::encryptSecret_AES256_GCM(const std::string& secret) {
    initializeKeys();
    if (secret.size() > kMaxSecretSize) return {};

    return orOnFailure("", [&] {
        // Rounds up to whole blocks. A secret of 20 bytes needs 22 with its length, and (22 + 15)
        // / 16 * 16 = 32, so the last 10 bytes keep their random filling and the sealed size tells
        // only the number of blocks.
        SecByteBlock block =
            platform::randomBytes((kLengthSize + secret.size() + kBlockSize - 1) / kBlockSize * kBlockSize);
        // A length of 300 is written as 0x2C, 0x01.
        block[0] = static_cast<CryptoPP::byte>(secret.size());
        block[1] = static_cast<CryptoPP::byte>(secret.size() >> 8);
        std::ranges::copy(secret, block.begin() + kLengthSize);
        return filtered<CryptoPP::HexEncoder>(platform::seal(masterKey_, platform::textOf(block)));
    });
}

std::pair<std::string, int> CSSecurityCenter::decryptSecret_AES256_GCM(const std::string& secretText) {
    using QZ::SecurityCenter::SecretStatus;
    initializeKeys();

    const std::string sealed = filtered<CryptoPP::HexDecoder>(secretText);
    // Even an empty secret fills one block, so nothing shorter than nonce, block and tag can have
    // come from encryptSecret_AES256_GCM.
    if (sealed.size() < platform::kNonceSize + kBlockSize + platform::kTagSize) {
        return {secretText, SecretStatus::Malformed};
    }
    const auto block = platform::unseal(masterKey_, sealed);
    if (!block) return {secretText, SecretStatus::TagMismatch};

    // The bytes 0x2C, 0x01 give 44 + 256 = 300.
    const size_t length = (*block)[0] | size_t{(*block)[1]} << 8;
    // A block of 32 bytes has room for 30 after the length, so a greater length is refused before
    // the cut.
    if (length > block->size() - kLengthSize) return {secretText, SecretStatus::Malformed};
    return {std::string(platform::textOf(*block).substr(kLengthSize, length)), SecretStatus::Success};
}

void CSSecurityCenter::generateRandomKeyIV(unsigned char** key, int* keyLength, unsigned char** iv, int* ivLength) {
    qzAssert(key && keyLength);
    qzAssert(iv && ivLength);
    if (!key || !keyLength || !iv || !ivLength) return;
    initializeKeys();

    *key = *iv = nullptr;
    *keyLength = *ivLength = 0;
    // The lengths are set last, so they stay zero if either array cannot be made.
    try {
        *key = copyToNewArray(platform::randomBytes(kBlockSize));
        *iv = copyToNewArray(platform::randomBytes(kBlockSize));
        *keyLength = *ivLength = kBlockSize;
    } catch (const std::exception&) {
        // The key array may exist already when making the IV fails. It is wiped and freed here,
        // and the caller sees null.
        releaseKeyIV(std::exchange(*key, nullptr), nullptr);
    }
}

void CSSecurityCenter::releaseKeyIV(unsigned char* key, unsigned char* iv) {
    for (unsigned char* array : {key, iv}) {
        // The size is fixed, so an array passed here must have at least 16 bytes.
        if (array) CryptoPP::SecureWipeBuffer(array, kBlockSize);
        delete[] array;
    }
}

std::string CSSecurityCenter::encrypt(const std::string& text, unsigned char* key, int keyLength, unsigned char* iv,
                                      int ivLength) {
    if (checkKeyAndIV(key, keyLength, iv, ivLength)) initializeKeys();
    return runCbc<Cbc::Encryption>(text, key, keyLength, iv, ivLength).value_or("");
}

std::string CSSecurityCenter::decrypt(const std::string& text, unsigned char* key, int keyLength, unsigned char* iv,
                                      int ivLength) {
    if (checkKeyAndIV(key, keyLength, iv, ivLength)) initializeKeys();
    // A text that cannot be decrypted comes back as it was given.
    return runCbc<Cbc::Decryption>(text, key, keyLength, iv, ivLength).value_or(text);
}

std::string CSSecurityCenter::encryptToHex(const std::string& text, unsigned char* key, int keyLength,
                                           unsigned char* iv, int ivLength) {
    return filtered<CryptoPP::HexEncoder>(encrypt(text, key, keyLength, iv, ivLength));
}

std::string CSSecurityCenter::decryptFromHex(const std::string& hexText, unsigned char* key, int keyLength,
                                             unsigned char* iv, int ivLength) {
    // Does not go through decrypt, whose fallback would be the decoded bytes. Here the caller gets
    // back the hex text itself.
    if (checkKeyAndIV(key, keyLength, iv, ivLength)) initializeKeys();
    return runCbc<Cbc::Decryption>(filtered<CryptoPP::HexDecoder>(hexText), key, keyLength, iv, ivLength)
        .value_or(hexText);
}

// Takes one block of 8 bytes and a key of 8 bytes, with no IV and no padding. Another key length
// gives an empty text.
std::string CSSecurityCenter::encryptBlock_DES_ECB(const std::string& text, unsigned char* key, int keyLength) {
    return runDes<CryptoPP::DES::Encryption>(text, key, keyLength);
}

std::string CSSecurityCenter::decryptBlock_DES_ECB(const std::string& text, unsigned char* key, int keyLength) {
    return runDes<CryptoPP::DES::Decryption>(text, key, keyLength);
}
