/*
 * Declares the shared base of the security centers: it works with keys that callers pass in and
 * with three keys of its own. initializeKeys fills those three once, and gets the master key from
 * the subclass through loadKey_AES256 and saveKey_AES256. RSA keys travel as pointers that the
 * load and generate methods hand out and the release methods take back. orOnFailure turns Crypto++
 * exceptions into plain return values for the code that wraps its work in it.
 */
#pragma once

#include <mutex>
#include <optional>
#include <type_traits>

#include <cryptopp/cryptlib.h>
#include <cryptopp/secblock.h>

#include <qz/security/ics_security_center.h>

#include "platform/user_store.h"

/// The cryptography of the security center. Where secrets are kept is left to a subclass.
class CSSecurityCenter : public ICSSecurityCenter {
public:
    using HashType = QZ::SecurityCenter::HashType;
    using PaddingStandard = QZ::SecurityCenter::PaddingStandard;
    using SignatureStandard = QZ::SecurityCenter::SignatureStandard;

    std::string encryptToHexWithDefaultKey(const std::string& text) override;
    std::string decryptFromHexWithDefaultKey(const std::string& hexText) override;
    std::string encryptSecret_AES256_GCM(const std::string& secret) override;
    // The number is a SecretStatus. With any status but Success the text is the input, unchanged.
    std::pair<std::string, int> decryptSecret_AES256_GCM(const std::string& secretText) override;
    // On success both arrays are 16 bytes long and belong to the caller, who returns them through
    // releaseKeyIV. If making them fails, the pointers are null and the lengths zero.
    void generateRandomKeyIV(unsigned char** key, int* keyLength, unsigned char** iv, int* ivLength) override;
    void releaseKeyIV(unsigned char* key, unsigned char* iv) override;
    std::string encrypt(const std::string& text, unsigned char* key, int keyLength, unsigned char* iv,
                        int ivLength) override;
    std::string decrypt(const std::string& text, unsigned char* key, int keyLength, unsigned char* iv,
                        int ivLength) override;
    std::string encryptToHex(const std::string& text, unsigned char* key, int keyLength, unsigned char* iv,
                             int ivLength) override;
    std::string decryptFromHex(const std::string& hexText, unsigned char* key, int keyLength, unsigned char* iv,
                               int ivLength) override;
    std::string encryptBlock_DES_ECB(const std::string& text, unsigned char* key, int keyLength) override;
    std::string decryptBlock_DES_ECB(const std::string& text, unsigned char* key, int keyLength) override;
    // The caller owns the key. Null means that the text could not be decoded.
    STSecurityRSAPublicKey* loadRSAPublicKey(const std::string& base64) override;
    STSecurityRSAPrivateKey* loadRSAPrivateKey(const std::string& base64) override;
    STSecurityRSAPublicKey* generateRSAPublicKey(const char* modulus, int modulusLength, const char* exponent,
                                                 int exponentLength) override;
    void releaseRSAPublicKey(STSecurityRSAPublicKey* key) override;
    void releaseRSAPrivateKey(STSecurityRSAPrivateKey* key) override;
    // `hash` counts only for OAEP; PKCS #1 v1.5 ignores it.
    std::string encrypt_RSA(const std::string& text, STSecurityRSAPublicKey* key, PaddingStandard padding,
                            HashType hash) override;
    std::string encrypt_RSA(const std::string& text, STSecurityRSAPublicKey* key) override;
    std::string decrypt_RSA(const std::string& text, STSecurityRSAPrivateKey* key, PaddingStandard padding,
                            HashType hash) override;
    std::string decrypt_RSA(const std::string& text, STSecurityRSAPrivateKey* key) override;
    // Undoes the private key's operation. With `strip`, the type 1 padding must be intact and is
    // taken off.
    std::string decrypt_RSA_NON_STD(const std::string& text, STSecurityRSAPublicKey* key, bool strip) override;
    std::string decrypt_RSA_NON_STD(const std::string& text, STSecurityRSAPublicKey* key) override;
    // Returns the text with the signature appended, the form that verifySignatureWithRecovery_RSA
    // expects.
    std::string signWithRecovery_RSA(const std::string& text, STSecurityRSAPrivateKey* key, SignatureStandard standard,
                                     HashType hash) override;
    std::string signWithRecovery_RSA(const std::string& text, STSecurityRSAPrivateKey* key) override;
    std::string verifySignatureWithRecovery_RSA(const std::string& signedText, STSecurityRSAPublicKey* key,
                                                SignatureStandard standard, HashType hash) override;
    std::string verifySignatureWithRecovery_RSA(const std::string& signedText, STSecurityRSAPublicKey* key) override;

protected:
    // Gets 64 hex digits in which the bytes that come from the fallback key are replaced by noise.
    // After a false result the new key is dropped.
    virtual bool saveKey_AES256(const std::string& keyText) = 0;
    // Must tell Missing from Unavailable: a new key may be made after the first, but not after the
    // second, as it would replace a key that still exists.
    virtual platform::StoredValue loadKey_AES256() = 0;

private:
    void initializeKeys();
    /// Nothing when no key can be read and none can, or may, be stored.
    std::optional<CryptoPP::SecByteBlock> loadOrCreateMasterKey();

    // Threads that arrive during the first initialization wait for it to end, so none sees
    // half-filled keys.
    std::once_flag keysInitialized_;
    CryptoPP::SecByteBlock defaultKey_;
    CryptoPP::SecByteBlock defaultIV_;
    // The stored key with its built-in bytes put back, or the whole fallback key when none could
    // be loaded or stored.
    CryptoPP::SecByteBlock masterKey_;
};

/// What `operation` returns, or `fallback` when Crypto++ refuses its arguments.
template <class Operation, class Result = std::invoke_result_t<Operation>>
Result orOnFailure(const std::type_identity_t<Result>& fallback, Operation operation) {
    // Only Crypto++'s own exceptions end here; others, such as std::bad_alloc, pass through.
    // `fallback` already has the operation's result type, so callers can write "" or std::nullopt.
    try {
        return operation();
    } catch (const CryptoPP::Exception&) {
        return fallback;
    }
}
