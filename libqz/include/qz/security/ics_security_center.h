#pragma once

#include <string>
#include <utility>

#include <qz/core/ics_factory.h>

namespace QZ::SecurityCenter {

enum class PaddingStandard : int { PKCS1v15, OAEP };
enum class HashType : int { SHA1, SHA256 };
enum class SignatureStandard : int { PKCS1v15, PSS, PSSR };

/// The status that `decryptSecret_AES256_GCM` returns.
enum SecretStatus : int {
    Success = 0,
    TagMismatch = 1,  ///< The text was changed, or sealed under another key.
    Malformed = 2,
};

}  // namespace QZ::SecurityCenter

/// Opaque. One key may serve any number of calls and threads at once.
struct STSecurityRSAPublicKey;
struct STSecurityRSAPrivateKey;

/// Cryptography and the user's secrets. Any thread may call any operation.
///
/// Texts are bytes. No error is registered: unless an operation says otherwise, it fails with an
/// empty result, which cannot be told from an empty message.
///
/// The first AES operation sets up the master key: it reads the user's stored key, or makes and
/// stores one. When neither is possible, it logs "sc:init:key fallback" and this object uses the
/// key that was built into the library.
class QZ_API ICSSecurityCenter {
public:
    virtual ~ICSSecurityCenter() = default;

    /// Makes the form in which the HTTP, REST and mail services take passwords. The key and the IV are
    /// built into the library, so this only hides a text from a casual reader.
    virtual std::string encryptToHexWithDefaultKey(const std::string& text) = 0;
    /// Returns `hexText` itself when it cannot be deciphered.
    virtual std::string decryptFromHexWithDefaultKey(const std::string& hexText) = 0;

    /// Seals up to 65535 bytes under the master key, as hexadecimal text. A longer secret is refused.
    virtual std::string encryptSecret_AES256_GCM(const std::string& secret) = 0;
    /// The secret and 0, or `secretText` itself and another `SecretStatus`.
    virtual std::pair<std::string, int> decryptSecret_AES256_GCM(const std::string& secretText) = 0;

    /// Makes two arrays of 16 random bytes. Only `releaseKeyIV`, which zeroes them, may free them.
    virtual void generateRandomKeyIV(unsigned char** key, int* keyLength, unsigned char** iv, int* ivLength) = 0;
    virtual void releaseKeyIV(unsigned char* key, unsigned char* iv) = 0;

    /// AES-CBC with PKCS #7 padding, under a key of 16, 24 or 32 bytes and an IV of 16. It does not
    /// detect changes. Both decrypting forms return their input when they fail.
    virtual std::string encrypt(const std::string& text, unsigned char* key, int keyLength, unsigned char* iv,
                                int ivLength) = 0;
    virtual std::string decrypt(const std::string& text, unsigned char* key, int keyLength, unsigned char* iv,
                                int ivLength) = 0;
    virtual std::string encryptToHex(const std::string& text, unsigned char* key, int keyLength, unsigned char* iv,
                                     int ivLength) = 0;
    virtual std::string decryptFromHex(const std::string& hexText, unsigned char* key, int keyLength, unsigned char* iv,
                                       int ivLength) = 0;

    /// One block of 8 bytes under a key of 8. A longer text is cut and a shorter one filled with zeros.
    virtual std::string encryptBlock_DES_ECB(const std::string& text, unsigned char* key, int keyLength) = 0;
    virtual std::string decryptBlock_DES_ECB(const std::string& text, unsigned char* key, int keyLength) = 0;

    /// From the Base64 of an X.509 SubjectPublicKeyInfo, or null. The caller releases the key.
    virtual STSecurityRSAPublicKey* loadRSAPublicKey(const std::string& base64) = 0;
    /// From the Base64 of a PKCS #1 RSAPrivateKey, or null; PKCS #8 is refused. The caller releases the key.
    virtual STSecurityRSAPrivateKey* loadRSAPrivateKey(const std::string& base64) = 0;
    /// From two big-endian numbers, which are not checked. The caller releases the key.
    virtual STSecurityRSAPublicKey* generateRSAPublicKey(const char* modulus, int modulusLength, const char* exponent,
                                                         int exponentLength) = 0;
    /// Null is ignored.
    virtual void releaseRSAPublicKey(STSecurityRSAPublicKey* key) = 0;
    virtual void releaseRSAPrivateKey(STSecurityRSAPrivateKey* key) = 0;

    /// One message that fits one block. The padding is PKCS #1 v1.5 unless given; only OAEP uses the hash.
    virtual std::string encrypt_RSA(const std::string& text, STSecurityRSAPublicKey* key,
                                    QZ::SecurityCenter::PaddingStandard padding, QZ::SecurityCenter::HashType hash) = 0;
    virtual std::string encrypt_RSA(const std::string& text, STSecurityRSAPublicKey* key) = 0;
    virtual std::string decrypt_RSA(const std::string& text, STSecurityRSAPrivateKey* key,
                                    QZ::SecurityCenter::PaddingStandard padding, QZ::SecurityCenter::HashType hash) = 0;
    virtual std::string decrypt_RSA(const std::string& text, STSecurityRSAPrivateKey* key) = 0;

    /// The raw public-key operation, without leading zero bytes. With `strip`, which holds unless given,
    /// the result must be a PKCS #1 block of type 1, and only its data is returned.
    virtual std::string decrypt_RSA_NON_STD(const std::string& text, STSecurityRSAPublicKey* key, bool strip) = 0;
    virtual std::string decrypt_RSA_NON_STD(const std::string& text, STSecurityRSAPublicKey* key) = 0;

    /// The text followed by its signature; PKCS #1 v1.5 with SHA-1 unless given.
    virtual std::string signWithRecovery_RSA(const std::string& text, STSecurityRSAPrivateKey* key,
                                             QZ::SecurityCenter::SignatureStandard standard,
                                             QZ::SecurityCenter::HashType hash) = 0;
    virtual std::string signWithRecovery_RSA(const std::string& text, STSecurityRSAPrivateKey* key) = 0;
    /// The text in front of the signature, if that is valid. A PSS signature may hold a salt of any
    /// length, as signers choose it; signing uses the hash's length.
    virtual std::string verifySignatureWithRecovery_RSA(const std::string& signedText, STSecurityRSAPublicKey* key,
                                                        QZ::SecurityCenter::SignatureStandard standard,
                                                        QZ::SecurityCenter::HashType hash) = 0;
    virtual std::string verifySignatureWithRecovery_RSA(const std::string& signedText, STSecurityRSAPublicKey* key) = 0;

    /// Named secrets outlive the process, and every program of the user can read them. They lie sealed
    /// under the user's data folder, guarded by its file permissions. A failure is logged. A user key
    /// that cannot be a key is replaced first, with a critical log line; what it sealed is lost.
    /// What a save that was killed left behind goes with the next save or removal of that name.
    virtual bool saveSecret(const std::string& name, const std::string& value) = 0;
    /// True and the value, or false and an empty text.
    virtual std::pair<bool, std::string> loadSecret(const std::string& name) = 0;
    /// False also when there is no such secret.
    virtual bool removeSecret(const std::string& name) = 0;
};

class QZ_API ICSSecurityCenterFactory : public ICSFactory {
public:
    virtual ICSSecurityCenter* createCSSecurityCenter() = 0;
    virtual ICSSecurityCenter* obtainCSSecurityCenter() = 0;
};

class QZ_API CSSecurityCenterFactory : public QZ::CSSingleInstanceFactory<ICSSecurityCenterFactory, ICSSecurityCenter> {
public:
    using CSSingleInstanceFactory::CSSingleInstanceFactory;

    ICSSecurityCenter* createCSSecurityCenter() override;
    ICSSecurityCenter* obtainCSSecurityCenter() override;
};
