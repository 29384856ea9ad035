#pragma once

#include <string>

#include <qz/core/co_buffer.h>
#include <qz/core/ics_factory.h>

namespace QZ::DataConverter {

enum class NormalizationForm : int { NFC, NFKC };
enum class HMACAlgorithm : int { SHA1, SHA256, MD5 };

}  // namespace QZ::DataConverter

/// Converts, encodes, hashes and compresses. Holds no state; any thread may call any operation.
///
/// A returned buffer is new, and the caller deletes it. A file operation returns 0 or an error id,
/// and writes its output argument only on success.
class QZ_API ICSDataConverter {
public:
    virtual ~ICSDataConverter() = default;

    /// Whether texts can be converted from and to this Windows code page.
    virtual bool isCodePageValid(int codePage) = 0;

    /// Re-encodes between Windows code pages, of which 0 means UTF-8. The single-byte code pages read
    /// and write as Microsoft's tables say; 932, 20932, 51932 and 50220 also write the characters that
    /// Python's codecs for Japanese write, EUC-JP in JIS X 0212 where it holds them rather than in NEC's
    /// or IBM's rows; the Korean 50225, 51949 and 20949 write and read what Python and iconv do, so that
    /// ISO-2022-KR keeps the backslash, and all three the euro sign; HZ (52936) switches mode only where
    /// the text needs it. A result holds about its own size.
    /// What is ill-formed becomes U+FFFD, and a character that the target lacks "?", invisible ones
    /// such as U+200B and U+FEFF included; with an unknown code page the text comes back unchanged.
    /// Texts of any length are converted; should the conversion still fail, the text comes back
    /// unchanged and a log line says so.
    virtual std::string convertCodePage(const std::string& text, int fromCodePage, int toCodePage) = 0;
    virtual std::string convertFromUTF8(const std::string& text, int toCodePage) = 0;
    virtual std::string convertToUTF8(const std::string& text, int fromCodePage) = 0;

    /// Whether the texts are equal once normalised, each up to its first zero byte; texts of any length
    /// are compared. An empty text is equivalent to nothing, not even to another empty text.
    virtual bool isUnicodeEquivalent(const std::string& first, const std::string& second,
                                     QZ::DataConverter::NormalizationForm form) = 0;

    /// Writes the words that are long, or hold punctuation, control bytes or non-ASCII bytes, as RFC 2047
    /// "Q" words, in which every byte that RFC 2047 does not allow raw is escaped, tabs included. The
    /// white space between two such words goes inside them, since decoders drop it between encoded
    /// words. A word holds at most 19 bytes with "UTF-8", and ends between UTF-8 characters. `charset`
    /// is not checked.
    virtual std::string encodeMIMEHeader(const std::string& text, const std::string& charset) = 0;

    /// Percent-encodes, in lower case, all but ASCII letters, digits and ! ' ( ) * - . _ ~
    virtual std::string encodeToURLComponent(const std::string& text, bool spaceAsPlus) = 0;
    /// A "%" without two hexadecimal digits stays. The result need not be valid UTF-8.
    virtual std::string decodeFromURLComponent(const std::string& text, bool plusAsSpace) = 0;

    /// The native line ending is CR LF. A lone carriage return is never changed.
    virtual std::string convertToNativeLineEndings(const std::string& text) = 0;
    virtual std::string convertToLFLineEndings(const std::string& text) = 0;
    virtual std::string convertToCRLFLineEndings(const std::string& text) = 0;

    // The encodings of RFC 4648, without line breaks: hex in upper case, Base32 without padding.
    // A decoder skips what is not in its alphabet, and one that finds no whole byte returns its input.
    // No buffer is null.

    virtual std::string encodeToHex(const std::string& bytes) = 0;
    virtual COBuffer* encodeToHex(const CORangedBuffer& bytes) = 0;
    virtual COBuffer* encodeToHex(const COBuffer& bytes) = 0;
    virtual std::string decodeFromHex(const std::string& text) = 0;
    virtual COBuffer* decodeFromHex(const CORangedBuffer& text) = 0;
    virtual COBuffer* decodeFromHex(const COBuffer& text) = 0;

    virtual std::string encodeToBase32(const std::string& bytes) = 0;
    virtual COBuffer* encodeToBase32(const CORangedBuffer& bytes) = 0;
    virtual COBuffer* encodeToBase32(const COBuffer& bytes) = 0;
    virtual std::string decodeFromBase32(const std::string& text) = 0;
    virtual COBuffer* decodeFromBase32(const CORangedBuffer& text) = 0;
    virtual COBuffer* decodeFromBase32(const COBuffer& text) = 0;

    virtual std::string encodeToBase64(const std::string& bytes) = 0;
    virtual COBuffer* encodeToBase64(const CORangedBuffer& bytes) = 0;
    virtual COBuffer* encodeToBase64(const COBuffer& bytes) = 0;
    virtual std::string decodeFromBase64(const std::string& text) = 0;
    virtual COBuffer* decodeFromBase64(const CORangedBuffer& text) = 0;
    virtual COBuffer* decodeFromBase64(const COBuffer& text) = 0;

    // Digests are upper-case hexadecimal text. "SHA" is SHA-1.

    virtual std::string hashWithSHA(const std::string& bytes) = 0;
    virtual COBuffer* hashWithSHA(const COBuffer& bytes) = 0;
    virtual int hashFileWithSHA(const std::string& path, std::string& digest) = 0;

    virtual std::string hashWithSHA256(const std::string& bytes) = 0;
    virtual COBuffer* hashWithSHA256(const COBuffer& bytes) = 0;
    virtual int hashFileWithSHA256(const std::string& path, std::string& digest) = 0;

    virtual std::string hashWithMD5(const std::string& bytes) = 0;
    virtual COBuffer* hashWithMD5(const COBuffer& bytes) = 0;
    virtual int hashFileWithMD5(const std::string& path, std::string& digest) = 0;

    /// Raw bytes, or upper-case hexadecimal text. The key may have any length. An unknown algorithm
    /// gives an empty text, a null buffer or an error id.
    virtual std::string hashWithHMAC(QZ::DataConverter::HMACAlgorithm algorithm, const std::string& message,
                                     const std::string& key, bool hex) = 0;
    virtual std::string hashWithHMACHex(QZ::DataConverter::HMACAlgorithm algorithm, const std::string& message,
                                        const std::string& key) = 0;
    virtual COBuffer* hashWithHMAC(QZ::DataConverter::HMACAlgorithm algorithm, const COBuffer& message,
                                   const COBuffer& key, bool hex) = 0;
    virtual COBuffer* hashWithHMACHex(QZ::DataConverter::HMACAlgorithm algorithm, const COBuffer& message,
                                      const COBuffer& key) = 0;
    virtual int hashFileWithHMAC(QZ::DataConverter::HMACAlgorithm algorithm, const std::string& path,
                                 const std::string& key, bool hex, std::string& digest) = 0;
    virtual int hashFileWithHMACHex(QZ::DataConverter::HMACAlgorithm algorithm, const std::string& path,
                                    const std::string& key, std::string& digest) = 0;

    // "gzip" is the gzip format (RFC 1952), and "zip" a zlib stream (RFC 1950), not a ZIP archive.
    // Compressing writes one gzip member. Decompressing reads every member of a gzip file, whatever
    // optional header fields it has (FTEXT, FHCRC, which is checked, FEXTRA, FNAME, FCOMMENT), and
    // gives their contents one after the other; a zlib stream is one stream. Zero bytes may pad a gzip
    // file after its last member, as tapes leave them; anything else after the last member, and
    // anything at all after the zlib stream, is damaged data.
    //
    // Decompressing a buffer gives null for empty content, and throws a std::exception when the data
    // are damaged or incomplete. Deflate data may decode to about 1032 times their size, and a buffer
    // holds all of it: decompress what may come from others through the file forms, which stream.
    //
    // The file operations stream. They write a file beside the destination, which has no name until
    // the whole source has passed (or, where the system cannot do that, a hidden temporary name), and
    // put it in the destination's place in one step once its bytes are on disk, so that after any
    // failure, a killed process or a power cut included, the destination is as it was. The new file
    // has the permissions of the one it replaces (and its owner, where the system allows), and a file
    // that may not be written is not replaced. For a link, the file behind it is replaced, or made
    // where it does not exist yet, and the link stays; links in a loop are an error. A device or a
    // pipe is written where it stands instead, and after a failure holds what was written until then;
    // a pipe that nobody reads, or whose reader goes, is an error. A source that is a FIFO without a
    // writer reads as empty: nothing waits.

    virtual COBuffer* gzipBuffer(const COBuffer& bytes) = 0;
    virtual int gzipFile(const std::string& source, const std::string& destination) = 0;
    virtual COBuffer* ungzipBuffer(const COBuffer& bytes) = 0;
    virtual int ungzipFile(const std::string& source, const std::string& destination) = 0;
    virtual COBuffer* zipBuffer(const COBuffer& bytes) = 0;
    virtual int zipFile(const std::string& source, const std::string& destination) = 0;
    virtual COBuffer* unzipBuffer(const COBuffer& bytes) = 0;
    virtual int unzipFile(const std::string& source, const std::string& destination) = 0;

    /// A new random UUID, in lower case and without braces; empty on failure.
    virtual std::string createUUID() = 0;
};

class QZ_API ICSDataConverterFactory : public ICSFactory {
public:
    virtual ICSDataConverter* createCSDataConverter() = 0;
    virtual ICSDataConverter* obtainCSDataConverter() = 0;
};

class QZ_API CSDataConverterFactory : public QZ::CSSingleInstanceFactory<ICSDataConverterFactory, ICSDataConverter> {
public:
    using CSSingleInstanceFactory::CSSingleInstanceFactory;

    ICSDataConverter* createCSDataConverter() override;
    ICSDataConverter* obtainCSDataConverter() override;
};
