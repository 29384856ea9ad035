/*
 * Loads and releases RSA keys, and encrypts, decrypts, signs and verifies with them. The public
 * methods first check the key with isGiven, then let withEncryptionScheme or withSignatureScheme
 * turn the enumeration values into a Crypto++ scheme and run a lambda with it. PSS verification
 * takes its own path through isPssSignature, and decrypt_RSA_NON_STD applies the bare RSA
 * function. A signed text is the message followed by the signature, so signing and verifying must
 * agree on standard and hash. In these operations a failure shows as an empty text.
 */
#include <source_location>

#include <cryptopp/base64.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pssr.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <qz/core/libqz_log.h>

#include "platform/crypto.h"
#include "security/cs_security_center.h"

// Defined in this source file, so code elsewhere can only pass the pointer around. Deletion has to
// happen here too, where the type is complete.
struct STSecurityRSAPublicKey {
    CryptoPP::RSA::PublicKey rsa;
};

struct STSecurityRSAPrivateKey {
    CryptoPP::RSA::PrivateKey rsa;
};

namespace {

using namespace QZ::SecurityCenter;
using platform::bytesOf;
using platform::writableBytesOf;

// The three functions below turn the enumerations into Crypto++'s types: they call `use` with a
// `Type` of the scheme. An unknown value, or a failure in `use`, gives an empty text.
template <class T>
using Type = std::type_identity<T>;

// The lambda is compiled once for each hash, so it must accept both types.
std::string withHash(HashType hash, auto use) {
    if (hash == HashType::SHA1) return use(Type<CryptoPP::SHA1>());
    return hash == HashType::SHA256 ? use(Type<CryptoPP::SHA256>()) : "";
}

std::string withEncryptionScheme(PaddingStandard padding, HashType hash, auto use) {
    return orOnFailure("", [&]() -> std::string {
        // This padding involves no hash, so the value of `hash` is not looked at.
        if (padding == PaddingStandard::PKCS1v15) return use(Type<CryptoPP::RSAES<CryptoPP::PKCS1v15>>());
        if (padding != PaddingStandard::OAEP) return {};
        return withHash(hash,
                        [&]<class Hash>(Type<Hash>) { return use(Type<CryptoPP::RSAES<CryptoPP::OAEP<Hash>>>()); });
    });
}

// Picks the hash first and then the standard, because the scheme type needs both. Signing uses it
// for all three standards, verifying for all but PSS.
std::string withSignatureScheme(SignatureStandard standard, HashType hash, auto use) {
    return orOnFailure("", [&] {
        return withHash(hash, [&]<class Hash>(Type<Hash>) -> std::string {
            switch (standard) {
                case SignatureStandard::PKCS1v15: return use(Type<CryptoPP::RSASS<CryptoPP::PKCS1v15, Hash>>());
                case SignatureStandard::PSS: return use(Type<CryptoPP::RSASS<CryptoPP::PSS, Hash>>());
                case SignatureStandard::PSSR: return use(Type<CryptoPP::RSASS<CryptoPP::PSSR, Hash>>());
            }
            return {};
        });
    });
}

/// MGF1 of RFC 8017 over `seed`, `length` bytes of it.
template <class Hash>
std::string maskOf(std::string_view seed, size_t length) {
    // Appends digests of the seed and a running counter until there is enough. For 223 bytes with
    // SHA-256, seven rounds give 224, and the last byte is cut off.
    std::string mask;
    Hash hash;
    std::string block(Hash::DIGESTSIZE, '\0');
    for (uint32_t counter = 0; mask.size() < length; ++counter) {
        // The counter goes in as four bytes, high byte first; the standard fixes this order, and
        // another would give a different mask.
        const CryptoPP::byte count[] = {
            static_cast<CryptoPP::byte>(counter >> 24), static_cast<CryptoPP::byte>(counter >> 16),
            static_cast<CryptoPP::byte>(counter >> 8), static_cast<CryptoPP::byte>(counter)};
        hash.Update(bytesOf(seed), seed.size());
        hash.Update(count, sizeof count);
        // Final also resets the hash, so the next round starts afresh.
        hash.Final(writableBytesOf(block));
        mask += block;
    }
    mask.resize(length);
    return mask;
}

/// EMSA-PSS verification of RFC 8017, with MGF1 of the same hash and a salt of whatever length the
/// signature holds: signers choose it (the hash's length, the most that fits, none).
template <class Hash>
bool isPssSignature(const CryptoPP::RSA::PublicKey& key, std::string_view message, std::string_view signature) {
    const CryptoPP::Integer signed_(bytesOf(signature), signature.size());
    // RSA works on numbers below the modulus. Without this test, a signature plus the modulus
    // would pass as a second form of the same signature.
    if (signed_ >= key.GetModulus()) return false;
    // One bit less than the modulus, so that the encoded number stays below it. A modulus of 2048
    // bits gives 2047 bits in 256 bytes; one of 2049 bits gives 2048 bits, also in 256 bytes,
    // though its signature has 257.
    const size_t encodedBits = key.GetModulus().BitCount() - 1;
    const size_t encodedLength = (encodedBits + 7) / 8;
    const CryptoPP::Integer encodedNumber = key.ApplyFunction(signed_);
    constexpr size_t kHashLength = Hash::DIGESTSIZE;
    // The first test makes sure that Encode loses no high bytes. The second leaves room for the
    // digest, the trailer byte and at least one byte of data, 34 bytes with SHA-256, so dataLength
    // below is at least 1.
    if (encodedNumber.MinEncodedSize() > encodedLength || encodedLength < kHashLength + 2) return false;
    std::string encoded(encodedLength, '\0');
    // Encode fills up with leading zeros, which keeps the offsets below right for small numbers.
    encodedNumber.Encode(writableBytesOf(encoded), encoded.size());
    if (encoded.back() != '\xBC') return false;

    // The parts are masked data, digest and the trailer byte. With 256 bytes and SHA-256 that is
    // 223 + 32 + 1.
    const size_t dataLength = encodedLength - kHashLength - 1;
    const std::string_view digest = std::string_view(encoded).substr(dataLength, kHashLength);
    // For a 2048-bit modulus this is 8 * 256 - 2047 = 1, which makes the mask 0x7F. With no unused
    // bits it is 0xFF.
    const auto unusedBits = static_cast<unsigned>(8 * encodedLength - encodedBits);
    const auto topMask = static_cast<char>(0xFF >> unusedBits);
    if ((encoded[0] & ~topMask) != 0) return false;
    // The digest is the seed of the mask, so XOR with the same mask brings the data back.
    std::string data = maskOf<Hash>(digest, dataLength);
    for (size_t i = 0; i < dataLength; ++i) data[i] = static_cast<char>(data[i] ^ encoded[i]);
    // The mask also covers the unused top bits, which were zero in the encoding, so they have to
    // be cleared again after the XOR.
    data[0] = static_cast<char>(data[0] & topMask);
    // The data is zeros, a 0x01 and then the salt, so the position of the 0x01 gives the salt's
    // length. In 223 bytes, a separator at index 190 leaves 223 - 191 = 32 bytes of salt.
    const size_t separator = data.find_first_not_of('\0');
    if (separator == std::string::npos || data[separator] != '\x01') return false;

    Hash hash;
    std::string messageDigest(kHashLength, '\0');
    hash.CalculateDigest(writableBytesOf(messageDigest), bytesOf(message), message.size());
    // The signed digest covers eight zero bytes, the message's digest and the salt, in this order.
    const std::string salted = std::string(8, '\0') + messageDigest + data.substr(separator + 1);
    std::string expected(kHashLength, '\0');
    hash.CalculateDigest(writableBytesOf(expected), bytesOf(salted), salted.size());
    // The comparison takes the same time wherever the digests differ.
    return CryptoPP::VerifyBufsEqual(bytesOf(expected), bytesOf(digest), kHashLength);
}

// The default argument is evaluated where isGiven is called, so the assertion reports the public
// method and not this helper.
bool isGiven(const void* key, const std::source_location& operation = std::source_location::current()) {
    qzAssert(key, operation);
    return key != nullptr;
}

template <class Key>
Key* loadKey(const std::string& base64, auto decode) {
    return orOnFailure(nullptr, [&] {
        // With no target attached, the decoder keeps its output, and `decode` reads the key from
        // it.
        CryptoPP::Base64Decoder der;
        der.PutMessageEnd(bytesOf(base64), base64.size());
        // Until release, the unique_ptr frees the key if `decode` throws.
        auto key = std::make_unique<Key>();
        decode(key->rsa, der);
        return key.release();
    });
}

/// The data of a PKCS #1 block of type 1 that has lost its leading zero, or an empty text.
std::string stripSignatureBlock(const std::string& block) {
    constexpr size_t kMinPaddingSize = 8;
    // The search starts behind the type byte. Eight bytes of 0xFF at 1 to 8 put the separator at
    // 9, the lowest position that passes the test against 8. An empty block gives npos and is
    // refused.
    const size_t separator = block.find_first_not_of('\xFF', 1);
    const bool isValid = block.starts_with('\x01') && separator != std::string::npos && separator > kMinPaddingSize &&
                         block[separator] == '\0';
    return isValid ? block.substr(separator + 1) : "";
}

}  // namespace

STSecurityRSAPublicKey* CSSecurityCenter::loadRSAPublicKey(const std::string& base64) {
    // BERDecode expects the X.509 form, in which the key is wrapped together with its algorithm
    // identifier.
    return loadKey<STSecurityRSAPublicKey>(base64, [](auto& key, auto& der) { key.BERDecode(der); });
}

// Reads the bare PKCS #1 structure, without the PKCS #8 wrapper that BERDecode would expect.
STSecurityRSAPrivateKey* CSSecurityCenter::loadRSAPrivateKey(const std::string& base64) {
    return loadKey<STSecurityRSAPrivateKey>(
        base64, [](auto& key, auto& der) { key.BERDecodePrivateKey(der, false, der.MaxRetrievable()); });
}

STSecurityRSAPublicKey* CSSecurityCenter::generateRSAPublicKey(const char* modulus, int modulusLength,
                                                               const char* exponent, int exponentLength) {
    qzAssert(modulus && modulusLength != 0);
    qzAssert(exponent && exponentLength != 0);
    // A negative length must stop here, as the cast to size_t below would make it huge.
    if (!modulus || !exponent || modulusLength < 0 || exponentLength < 0) return nullptr;

    const auto toInteger = [](const char* bytes, int length) {
        // The bytes are read as an unsigned number, high byte first: 01 00 01 is 65537.
        return CryptoPP::Integer(reinterpret_cast<const CryptoPP::byte*>(bytes), static_cast<size_t>(length));
    };
    auto key = std::make_unique<STSecurityRSAPublicKey>();
    key->rsa.Initialize(toInteger(modulus, modulusLength), toInteger(exponent, exponentLength));
    return key.release();
}

void CSSecurityCenter::releaseRSAPublicKey(STSecurityRSAPublicKey* key) {
    // A null key is allowed, since delete ignores it.
    delete key;
}

void CSSecurityCenter::releaseRSAPrivateKey(STSecurityRSAPrivateKey* key) {
    delete key;
}

std::string CSSecurityCenter::encrypt_RSA(const std::string& text, STSecurityRSAPublicKey* key, PaddingStandard padding,
                                          HashType hash) {
    if (!isGiven(key)) return {};
    return withEncryptionScheme(padding, hash, [&]<class Scheme>(Type<Scheme>) -> std::string {
        // The padding limits the text: a 2048-bit key takes 256 - 11 = 245 bytes with PKCS #1 v1.5
        // and 256 - 42 = 214 with OAEP and SHA-1. A longer text is not split but gives an empty
        // result.
        const typename Scheme::Encryptor encryptor(key->rsa);
        // A key too small for the padding would pass the next test with an empty text.
        if (encryptor.FixedMaxPlaintextLength() == 0 || text.size() > encryptor.FixedMaxPlaintextLength()) return {};
        CryptoPP::AutoSeededRandomPool random;
        std::string block(encryptor.FixedCiphertextLength(), '\0');
        encryptor.Encrypt(random, bytesOf(text), text.size(), writableBytesOf(block));
        return block;
    });
}

std::string CSSecurityCenter::encrypt_RSA(const std::string& text, STSecurityRSAPublicKey* key) {
    return encrypt_RSA(text, key, PaddingStandard::PKCS1v15, HashType::SHA1);
}

std::string CSSecurityCenter::decrypt_RSA(const std::string& text, STSecurityRSAPrivateKey* key,
                                          PaddingStandard padding, HashType hash) {
    if (!isGiven(key)) return {};
    return withEncryptionScheme(padding, hash, [&]<class Scheme>(Type<Scheme>) -> std::string {
        const typename Scheme::Decryptor decryptor(key->rsa);
        CryptoPP::AutoSeededRandomPool random;
        // The message is shorter than the ciphertext, so this size is enough. The block wipes its
        // memory when it is released.
        CryptoPP::SecByteBlock message(text.size());
        const auto result = decryptor.Decrypt(random, bytesOf(text), text.size(), message.data());
        return result.isValidCoding ? std::string(platform::textOf(message).substr(0, result.messageLength)) : "";
    });
}

std::string CSSecurityCenter::decrypt_RSA(const std::string& text, STSecurityRSAPrivateKey* key) {
    return decrypt_RSA(text, key, PaddingStandard::PKCS1v15, HashType::SHA1);
}

std::string CSSecurityCenter::decrypt_RSA_NON_STD(const std::string& text, STSecurityRSAPublicKey* key, bool strip) {
    if (!isGiven(key)) return {};
    return orOnFailure("", [&]() -> std::string {
        const CryptoPP::Integer result = key->rsa.ApplyFunction(CryptoPP::Integer(bytesOf(text), text.size()));
        // The number has lost its leading zeros. A type 1 block of 256 bytes starts with 00 01, so
        // 255 bytes are left.
        std::string block(result.MinEncodedSize(), '\0');
        result.Encode(writableBytesOf(block), block.size());
        if (!strip) return block;
        // Exactly one byte may be missing, the leading zero. Any other difference means that this
        // is no type 1 block as long as the text.
        return text.size() == block.size() + 1 ? stripSignatureBlock(block) : "";
    });
}

std::string CSSecurityCenter::decrypt_RSA_NON_STD(const std::string& text, STSecurityRSAPublicKey* key) {
    return decrypt_RSA_NON_STD(text, key, true);
}

std::string CSSecurityCenter::signWithRecovery_RSA(const std::string& text, STSecurityRSAPrivateKey* key,
                                                   SignatureStandard standard, HashType hash) {
    if (!isGiven(key)) return {};
    return withSignatureScheme(standard, hash, [&]<class Scheme>(Type<Scheme>) {
        const typename Scheme::Signer signer(key->rsa);
        CryptoPP::AutoSeededRandomPool random;
        // A key too small for the hash and padding makes Crypto++ throw, which ends as an empty
        // text.
        std::string signature(signer.SignatureLength(), '\0');
        signer.SignMessage(random, bytesOf(text), text.size(), writableBytesOf(signature));
        return text + signature;
    });
}

std::string CSSecurityCenter::signWithRecovery_RSA(const std::string& text, STSecurityRSAPrivateKey* key) {
    return signWithRecovery_RSA(text, key, SignatureStandard::PKCS1v15, HashType::SHA1);
}

std::string CSSecurityCenter::verifySignatureWithRecovery_RSA(const std::string& signedText,
                                                              STSecurityRSAPublicKey* key, SignatureStandard standard,
                                                              HashType hash) {
    if (!isGiven(key)) return {};
    // Crypto++'s own PSS verifier expects a salt as long as the hash, while isPssSignature reads
    // the length from the signature.
    if (standard == SignatureStandard::PSS) {
        return orOnFailure("", [&] {
            return withHash(hash, [&]<class Hash>(Type<Hash>) -> std::string {
                // Taken from the modulus and not from the encoded block, which can be one byte
                // shorter.
                const size_t signatureLength = key->rsa.GetModulus().MinEncodedSize();
                if (signedText.size() < signatureLength) return {};
                const std::string_view text = signedText;
                const std::string_view message = text.substr(0, text.size() - signatureLength);
                return isPssSignature<Hash>(key->rsa, message, text.substr(message.size())) ? std::string(message) : "";
            });
        });
    }
    return withSignatureScheme(standard, hash, [&]<class Scheme>(Type<Scheme>) -> std::string {
        const typename Scheme::Verifier verifier(key->rsa);
        const size_t signatureLength = verifier.SignatureLength();
        // Without this test the subtraction below would wrap around to a huge length.
        if (signedText.size() < signatureLength) return {};
        // A signed text of 266 bytes under a 2048-bit key has a message of 10.
        const size_t length = signedText.size() - signatureLength;
        const CryptoPP::byte* message = bytesOf(signedText);
        return verifier.VerifyMessage(message, length, message + length, signatureLength) ? signedText.substr(0, length)
                                                                                          : "";
    });
}

std::string CSSecurityCenter::verifySignatureWithRecovery_RSA(const std::string& signedText,
                                                              STSecurityRSAPublicKey* key) {
    // Must use the same defaults as the short form of signWithRecovery_RSA, or the two would no
    // longer fit together.
    return verifySignatureWithRecovery_RSA(signedText, key, SignatureStandard::PKCS1v15, HashType::SHA1);
}
