/*
 * Completes the data converter for Windows and supplies the factory methods that hand it out. Code
 * page conversion, normalisation and UUIDs are delegated to the platform layer, with failures
 * turned into a usable default. Each file operation is passed as a callable to reportFailure,
 * which runs it at once and maps the outcome to an int, so the operations themselves only throw.
 * Hashing files reuses the inherited hex encoder for the digest.
 */
#include "core/errors.h"
#include "core/log.h"
#include "platform/code_page.h"
#include "platform/normalization.h"
#include "platform/uuid.h"
#include "text/cs_data_converter.h"
#include "text/file_filters.h"

namespace {

using filters::Kind;
using platform::kUtf8CodePage;
using QZ::DataConverter::HMACAlgorithm;
using QZ::DataConverter::NormalizationForm;

std::string hmacOperationName(HMACAlgorithm algorithm) {
    switch (algorithm) {
        case HMACAlgorithm::SHA1: return "hash_file_with_hmac:sha";
        case HMACAlgorithm::SHA256: return "hash_file_with_hmac:sha256";
        case HMACAlgorithm::MD5: return "hash_file_with_hmac:md5";
    }
    // Reached for a value outside the enumerators; the name is needed for the log even though the
    // work then rejects the algorithm.
    return "hash_file_with_hmac";
}

/// Adds what needs the operating system: code pages, normalisation, files and UUIDs.
class CSDataConverter_WIN final : public CSDataConverter {
public:
    explicit CSDataConverter_WIN(QZ::ICSAppFactory* app) : app_(app) {}

    bool isCodePageValid(int codePage) override { return platform::isCodePageKnown(codePage); }

    std::string convertCodePage(const std::string& text, int fromCodePage, int toCodePage) override {
        // Zero means UTF-8 on either side, not the system's ANSI page as in the Windows API.
        // Converting from 0 to 65001 therefore counts as the same page and returns the text
        // untouched.
        const int from = fromCodePage == 0 ? kUtf8CodePage : fromCodePage;
        const int to = toCodePage == 0 ? kUtf8CodePage : toCodePage;
        if (from == to || text.empty()) return text;
        if (auto converted = platform::convertCodePage(text, from, to)) return std::move(*converted);
        // The text comes back as it was, which for known code pages the log tells.
        if (platform::isCodePageKnown(from) && platform::isCodePageKnown(to)) {
            logNormal("data_converter_win:convert_code_page:" + std::to_string(from) + ':' + std::to_string(to) +
                      ": not converted");
        }
        return text;
    }

    std::string convertFromUTF8(const std::string& text, int toCodePage) override {
        return convertCodePage(text, kUtf8CodePage, toCodePage);
    }

    std::string convertToUTF8(const std::string& text, int fromCodePage) override {
        return convertCodePage(text, fromCodePage, kUtf8CodePage);
    }

    bool isUnicodeEquivalent(const std::string& first, const std::string& second, NormalizationForm form) override {
        // Any other form gives false, even for two identical texts.
        if (form != NormalizationForm::NFC && form != NormalizationForm::NFKC) return false;
        // An empty text is equivalent to nothing here, not even to another empty one.
        if (first.empty() || second.empty()) return false;

        using enum platform::Composition;
        const auto composition = form == NormalizationForm::NFC ? Canonical : Compatible;
        // A comparison that yields no value counts as not equivalent.
        return platform::areEquivalent(first, second, composition).value_or(false);
    }

    int hashFileWithSHA(const std::string& path, std::string& digest) override {
        return hashFileToHex("hash_file_with_sha", HMACAlgorithm::SHA1, path, digest);
    }

    int hashFileWithSHA256(const std::string& path, std::string& digest) override {
        return hashFileToHex("hash_file_with_sha256", HMACAlgorithm::SHA256, path, digest);
    }

    int hashFileWithMD5(const std::string& path, std::string& digest) override {
        return hashFileToHex("hash_file_with_md5", HMACAlgorithm::MD5, path, digest);
    }

    int hashFileWithHMAC(HMACAlgorithm algorithm, const std::string& path, const std::string& key, bool hex,
                         std::string& digest) override {
        // Only the path is handed over for the log line; the key must stay out of these arguments,
        // since reportFailure writes them to the log.
        return reportFailure("hash", hmacOperationName(algorithm), path, [&] {
            const filters::Hash hmac = filters::makeHmac(algorithm, key);
            // Throwing sends an unknown algorithm down the same path as a file error, and as a
            // Crypto++ exception it keeps its text in the message.
            if (!hmac) throw CryptoPP::InvalidArgument("Unknown HMAC algorithm");
            const std::string raw = filters::digestFile(*hmac, path);
            // The output is assigned only after the whole file has been read, so a failure leaves
            // the caller's string as it was.
            digest = hex ? encodeToHex(raw) : raw;
        });
    }

    int hashFileWithHMACHex(HMACAlgorithm algorithm, const std::string& path, const std::string& key,
                            std::string& digest) override {
        return hashFileWithHMAC(algorithm, path, key, true, digest);
    }

    int gzipFile(const std::string& source, const std::string& destination) override {
        return convertFile("gzip", Kind::Gzip, source, destination);
    }

    int ungzipFile(const std::string& source, const std::string& destination) override {
        return convertFile("ungzip", Kind::Gunzip, source, destination);
    }

    int zipFile(const std::string& source, const std::string& destination) override {
        return convertFile("zip", Kind::Zip, source, destination);
    }

    int unzipFile(const std::string& source, const std::string& destination) override {
        return convertFile("unzip", Kind::Unzip, source, destination);
    }

    std::string createUUID() override { return platform::createUuid(); }

private:
    int hashFileToHex(const std::string& operation, HMACAlgorithm algorithm, const std::string& path,
                      std::string& digest) {
        // The right side is evaluated before the assignment, so here too a throw leaves the digest
        // unchanged. The algorithm must be known, as makeHash's result is dereferenced untested.
        return reportFailure("hash", operation, path,
                             [&] { digest = encodeToHex(filters::digestFile(*filters::makeHash(algorithm), path)); });
    }

    int convertFile(const std::string& verb, Kind kind, const std::string& source, const std::string& destination) {
        // The verb serves both texts: "gzip" with files a and b logs
        // "data_converter_win:gzip_file:a:b" and reports "Not able to gzip the file."
        return reportFailure(verb, verb + "_file", source + ':' + destination,
                             [&] { filters::runOnFile(kind, source, destination); });
    }

    /// Does the work of a file operation, and turns what it throws into a log line and an error id.
    template <class Work>
    int reportFailure(const std::string& verb, const std::string& operation, const std::string& paths, Work work) {
        const std::string logLine = "data_converter_win:" + operation + ':' + paths;
        const std::string message = "Not able to " + verb + " the file.";
        // The Crypto++ handler has to stand first, because its exceptions derive from
        // std::exception and the general handler would drop their text. Zero means success; a
        // failure returns what logAndFail gives.
        try {
            work();
            return 0;
        } catch (const CryptoPP::Exception& failure) {
            return logAndFail(app_, logLine + ':' + failure.what(), message + ' ' + failure.what());
        } catch (const std::exception&) {
            return logAndFail(app_, logLine, message);
        }
    }

    // Used for reporting errors and not released here, so the application factory must outlive the
    // converter.
    QZ::ICSAppFactory* const app_;
};

}  // namespace

ICSDataConverter* CSDataConverterFactory::createCSDataConverter() {
    // Each call makes a separate converter.
    return new CSDataConverter_WIN(app_);
}

ICSDataConverter* CSDataConverterFactory::obtainCSDataConverter() {
    return obtainInstance(&ICSDataConverterFactory::createCSDataConverter);
}
