#include <source_location>

#include <cryptopp/base64.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pssr.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <qz/core/libqz_log.h>

#include "platform/crypto.h"
#include "security/cs_security_center.h"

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

std::string withHash(HashType hash, auto use) {
    if (hash == HashType::SHA1) return use(Type<CryptoPP::SHA1>());
    return hash == HashType::SHA256 ? use(Type<CryptoPP::SHA256>()) : "";
}

std::string withEncryptionScheme(PaddingStandard padding, HashType hash, auto use) {
    return orOnFailure("", [&]() -> std::string {
        if (padding == PaddingStandard::PKCS1v15) return use(Type<CryptoPP::RSAES<CryptoPP::PKCS1v15>>());
        if (padding != PaddingStandard::OAEP) return {};
        return withHash(hash,
                        [&]<class Hash>(Type<Hash>) { return use(Type<CryptoPP::RSAES<CryptoPP::OAEP<Hash>>>()); });
    });
}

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

bool isGiven(const void* key, const std::source_location& operation = std::source_location::current()) {
    qzAssert(key, operation);
    return key != nullptr;
}

template <class Key>
Key* loadKey(const std::string& base64, auto decode) {
    return orOnFailure(nullptr, [&] {
        CryptoPP::Base64Decoder der;
        der.PutMessageEnd(bytesOf(base64), base64.size());
        auto key = std::make_unique<Key>();
        decode(key->rsa, der);
        return key.release();
    });
}

/// The data of a PKCS #1 block of type 1 that has lost its leading zero, or an empty text.
std::string stripSignatureBlock(const std::string& block) {
    constexpr size_t kMinPaddingSize = 8;
    const size_t separator = block.find_first_not_of('\xFF', 1);
    const bool isValid = block.starts_with('\x01') && separator != std::string::npos && separator > kMinPaddingSize &&
                         block[separator] == '\0';
    return isValid ? block.substr(separator + 1) : "";
}

}  // namespace

STSecurityRSAPublicKey* CSSecurityCenter::loadRSAPublicKey(const std::string& base64) {
    return loadKey<STSecurityRSAPublicKey>(base64, [](auto& key, auto& der) { key.BERDecode(der); });
}

STSecurityRSAPrivateKey* CSSecurityCenter::loadRSAPrivateKey(const std::string& base64) {
    return loadKey<STSecurityRSAPrivateKey>(
        base64, [](auto& key, auto& der) { key.BERDecodePrivateKey(der, false, der.MaxRetrievable()); });
}

STSecurityRSAPublicKey* CSSecurityCenter::generateRSAPublicKey(const char* modulus, int modulusLength,
                                                               const char* exponent, int exponentLength) {
    qzAssert(modulus && modulusLength != 0);
    qzAssert(exponent && exponentLength != 0);
    if (!modulus || !exponent || modulusLength < 0 || exponentLength < 0) return nullptr;

    const auto toInteger = [](const char* bytes, int length) {
        return CryptoPP::Integer(reinterpret_cast<const CryptoPP::byte*>(bytes), static_cast<size_t>(length));
    };
    auto key = std::make_unique<STSecurityRSAPublicKey>();
    key->rsa.Initialize(toInteger(modulus, modulusLength), toInteger(exponent, exponentLength));
    return key.release();
}

void CSSecurityCenter::releaseRSAPublicKey(STSecurityRSAPublicKey* key) {
    delete key;
}

void CSSecurityCenter::releaseRSAPrivateKey(STSecurityRSAPrivateKey* key) {
    delete key;
}

std::string CSSecurityCenter::encrypt_RSA(const std::string& text, STSecurityRSAPublicKey* key, PaddingStandard padding,
                                          HashType hash) {
    if (!isGiven(key)) return {};
    return withEncryptionScheme(padding, hash, [&]<class Scheme>(Type<Scheme>) -> std::string {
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
        std::string block(result.MinEncodedSize(), '\0');
        result.Encode(writableBytesOf(block), block.size());
        if (!strip) return block;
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
    return withSignatureScheme(standard, hash, [&]<class Scheme>(Type<Scheme>) -> std::string {
        const typename Scheme::Verifier verifier(key->rsa);
        const size_t signatureLength = verifier.SignatureLength();
        if (signedText.size() < signatureLength) return {};
        const size_t length = signedText.size() - signatureLength;
        const CryptoPP::byte* message = bytesOf(signedText);
        return verifier.VerifyMessage(message, length, message + length, signatureLength) ? signedText.substr(0, length)
                                                                                          : "";
    });
}

std::string CSSecurityCenter::verifySignatureWithRecovery_RSA(const std::string& signedText,
                                                              STSecurityRSAPublicKey* key) {
    return verifySignatureWithRecovery_RSA(signedText, key, SignatureStandard::PKCS1v15, HashType::SHA1);
}
