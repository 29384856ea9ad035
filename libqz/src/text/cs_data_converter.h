/*
 * Declares the portable layer of the data converter, which a system-specific subclass extends with
 * code pages, files and UUIDs. It has no data members, so calls depend on their arguments alone
 * and the subclass can use the inherited conversions freely, as it does when it turns file digests
 * into hex. Most conversions come in overloads for strings and for buffers that run the same steps
 * and differ in how the result is handed over.
 */
#pragma once

#include <qz/text/ics_data_converter.h>

/// The operations of the data converter that need nothing of the operating system.
class CSDataConverter : public ICSDataConverter {
public:
    using HMACAlgorithm = QZ::DataConverter::HMACAlgorithm;

    std::string encodeMIMEHeader(const std::string& text, const std::string& charset) override;
    std::string encodeToURLComponent(const std::string& text, bool spaceAsPlus) override;
    std::string decodeFromURLComponent(const std::string& text, bool plusAsSpace) override;

    std::string convertToNativeLineEndings(const std::string& text) override;
    std::string convertToLFLineEndings(const std::string& text) override;
    std::string convertToCRLFLineEndings(const std::string& text) override;

    // For the hex, Base32 and Base64 groups, the buffer overloads return a newly allocated buffer
    // and not null, even when the input is empty.
    std::string encodeToHex(const std::string& bytes) override;
    COBuffer* encodeToHex(const CORangedBuffer& bytes) override;
    COBuffer* encodeToHex(const COBuffer& bytes) override;
    std::string decodeFromHex(const std::string& text) override;
    COBuffer* decodeFromHex(const CORangedBuffer& text) override;
    COBuffer* decodeFromHex(const COBuffer& text) override;
    std::string encodeToBase32(const std::string& bytes) override;
    COBuffer* encodeToBase32(const CORangedBuffer& bytes) override;
    COBuffer* encodeToBase32(const COBuffer& bytes) override;
    std::string decodeFromBase32(const std::string& text) override;
    COBuffer* decodeFromBase32(const CORangedBuffer& text) override;
    COBuffer* decodeFromBase32(const COBuffer& text) override;
    std::string encodeToBase64(const std::string& bytes) override;
    COBuffer* encodeToBase64(const CORangedBuffer& bytes) override;
    COBuffer* encodeToBase64(const COBuffer& bytes) override;
    std::string decodeFromBase64(const std::string& text) override;
    COBuffer* decodeFromBase64(const CORangedBuffer& text) override;
    COBuffer* decodeFromBase64(const COBuffer& text) override;

    // Both overloads of these three hashes give hex text; only the HMAC methods below let the
    // caller ask for raw bytes.
    std::string hashWithSHA(const std::string& bytes) override;
    COBuffer* hashWithSHA(const COBuffer& bytes) override;
    std::string hashWithSHA256(const std::string& bytes) override;
    COBuffer* hashWithSHA256(const COBuffer& bytes) override;
    std::string hashWithMD5(const std::string& bytes) override;
    COBuffer* hashWithMD5(const COBuffer& bytes) override;
    std::string hashWithHMAC(HMACAlgorithm algorithm, const std::string& message, const std::string& key,
                             bool hex) override;
    std::string hashWithHMACHex(HMACAlgorithm algorithm, const std::string& message, const std::string& key) override;
    // The result can be null, so test it before use: an unknown algorithm has no digest to put
    // into a buffer.
    COBuffer* hashWithHMAC(HMACAlgorithm algorithm, const COBuffer& message, const COBuffer& key, bool hex) override;
    COBuffer* hashWithHMACHex(HMACAlgorithm algorithm, const COBuffer& message, const COBuffer& key) override;

    // The in-memory counterparts of the subclass's file conversions, which use the same four
    // filter kinds.
    COBuffer* gzipBuffer(const COBuffer& bytes) override;
    COBuffer* ungzipBuffer(const COBuffer& bytes) override;
    COBuffer* zipBuffer(const COBuffer& bytes) override;
    COBuffer* unzipBuffer(const COBuffer& bytes) override;
};
