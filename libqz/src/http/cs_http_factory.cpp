// The two transfers that use files, and the factory of all three.
#include <algorithm>
#include <deque>
#include <memory>

#include <qz/files/ics_file_service.h>
#include <qz/files/ics_file_stream.h>

#include "core/errors.h"
#include "http/cs_http_curl.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"

namespace {

using QZ::FileStream::OpenType;

/// Writes beside the target, which the file takes the place of only once a successful answer has
/// arrived whole: a failure leaves the target as it was.
class CSHTTPDownload_CURL final : public CSHTTP_CURL {
public:
    using CSHTTP_CURL::CSHTTP_CURL;

private:
    /// An answer with another status explains a refusal, and is kept in memory up to this length.
    static constexpr size_t kMaxRefusalLength = 1 << 20;

    bool sendsContentType() const override { return false; }
    int buildForm() override { return 0; }

    std::string target() const { return static_cast<const CMHTTPRequestDownload*>(request_)->getTargetFilePath(); }

    int beginTransfer() override {
        file_ = std::make_unique<platform::ReplacingFile>(target());
        if (*file_) return 0;
        file_.reset();
        return logAndFailWithCode(app_, "file_stream_win:_open_file", "9001", "Cannot open file.\r\n" + target());
    }

    bool storeBody(std::string_view bytes) override {
        if (!isSuccess()) return appendToBody(bytes, kMaxRefusalLength);
        return file_->write({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    }

    int endTransfer(bool isComplete) override {
        // Without a commit the file beside the target goes again.
        const auto file = std::move(file_);
        if (!isComplete || !isSuccess()) return 0;
        if (!file->close()) return failWithCode(app_, "9006", "Cannot write file.\r\n" + target());
        if (platform::failed(file->commit())) {
            return failWithCode(app_, "9006", "Cannot replace file.\r\n" + target());
        }
        return 0;
    }

    bool isSuccess() const {
        if (!speaksHTTP()) return true;
        const long status = obtainStatus();
        return status >= 200 && status <= 299;
    }

    std::unique_ptr<platform::ReplacingFile> file_;
};

/// A file that is open only while its part of the form is being sent.
class FilePart {
public:
    FilePart(QZ::ICSAppFactory* app, std::string path, uint64_t size)
        : app_(app), path_(std::move(path)), size_(size) {}

    /// Fails unless the file still has exactly as many bytes as the form has announced.
    static size_t readCallback(char* buffer, size_t, size_t room, void* part) {
        return withoutThrowing(kFailed, [&] { return static_cast<FilePart*>(part)->read(buffer, room); });
    }

    /// libcurl goes back to the start whenever it sends the form again: after a demand for a login, or
    /// on a new connection when the one it reused was dead. It seeks nowhere else.
    static int seekCallback(void* part, curl_off_t offset, int origin) {
        if (origin != SEEK_SET || offset != 0) return CURL_SEEKFUNC_CANTSEEK;
        static_cast<FilePart*>(part)->rewind();
        return CURL_SEEKFUNC_OK;
    }

    void rewind() {
        file_.reset();
        sent_ = 0;
    }

private:
    static constexpr size_t kFailed = CURL_READFUNC_ABORT;

    size_t read(char* buffer, size_t room) {
        const size_t count = std::min<uint64_t>(room, size_ - sent_);
        if (count == 0) return 0;
        if (!file_) {
            file_.reset(app_->obtainCSFileStreamFactory()->create());
            if (!succeeded(app_,
                           file_->openFile(path_, OpenType::Read, /*binary=*/true, /*detectByteOrderMark=*/false))) {
                return kFailed;
            }
        }
        if (!succeeded(app_, file_->read(buffer, count))) return kFailed;
        sent_ += count;
        if (sent_ < size_) return count;
        // A file that has grown would be sent cut short.
        char more = 0;
        ignoreError(app_, file_->peek(more));
        const bool hasGrown = !file_->isEOF();
        file_.reset();
        return hasGrown ? kFailed : count;
    }

    QZ::ICSAppFactory* app_;
    std::string path_;
    uint64_t size_;
    uint64_t sent_ = 0;
    std::unique_ptr<ICSFileStream> file_;
};

/// Sends a MIME form, not the classic one: libcurl 8 keeps the classic form that it converts between
/// sends, and can rewind a streamed part of it only through a seek function, which that form cannot name.
class CSHTTPUpload_CURL final : public CSHTTP_CURL {
public:
    using CSHTTP_CURL::CSHTTP_CURL;

private:
    static void releaseMime(curl_mime* mime) {
        if (curl().isLoaded()) curl().mimeFree(mime);
    }

    int buildForm() override {
        // The form points at the parts.
        mime_.reset();
        parts_.clear();
        partCount_ = 0;
        mime_.reset(curl().mimeInit(nullptr));
        if (!mime_) return toError(CURLE_OUT_OF_MEMORY, "http_add_contents");
        for (const auto& file : static_cast<const CMHTTPRequestUpload*>(request_)->getFileParams()) {
            if (const int error = file.getFilePath().empty() ? 0 : addFile(file)) return error;
        }
        for (const auto& [name, value] : request_->getFieldParams()) {
            if (const int error = addPart(name, nullptr, nullptr, [&](curl_mimepart* part) {
                    return curl().mimeData(part, value.data(), value.size());
                })) {
                return error;
            }
        }
        return 0;
    }

    void attachForm(CurlOptions& options) override {
        // Without parts the request has no body at all, as with the classic form.
        if (partCount_ == 0) return CSHTTP_CURL::attachForm(options);
        options.set(CURLOPT_MIMEPOST, mime_.get());
    }

    void setupBody(CurlOptions&) override {}

    int endTransfer(bool) override {
        // A transfer that failed in the middle of a file closes it here.
        for (FilePart& part : parts_) part.rewind();
        return 0;
    }

    int addFile(const CMHTTPRequestUploadFileParam& file) {
        const std::string type =
            file.getFileContentType().empty() ? "application/octet-stream" : file.getFileContentType();
        if (const int error = checkSingleLine(type)) return error;

        int64_t time = 0;
        uint64_t size = 0;
        const auto files = own(app_->obtainCSFileServiceFactory()->create());
        if (const int error = files->obtainFileTimes(file.getFilePath(), time, time, time, size)) return error;
        // A pipe or a device states no length, and would be sent as an empty part that reports success.
        if (!platform::holdsRegularFile(platform::NativePath(file.getFilePath()))) {
            return failHttp("600 Not a regular file: " + file.getFilePath());
        }

        if (const int error = checkFormPartName(file.getFileName())) return error;
        const std::string fileName = toFormPartName(file.getFileName());
        return addPart(file.getName(), fileName.c_str(), type.c_str(), [&](curl_mimepart* part) {
            // To libcurl, a stream of length 0 is one of unknown length.
            if (size == 0) return curl().mimeData(part, "", 0);
            FilePart& source = parts_.emplace_back(app_, file.getFilePath(), size);
            return curl().mimeDataCb(part, static_cast<curl_off_t>(size), FilePart::readCallback,
                                     FilePart::seekCallback, nullptr, &source);
        });
    }

    /// Adds a part with its name, and its file name and type where given, and then fills it.
    int addPart(const std::string& name, const char* fileName, const char* type, auto fill) {
        if (const int error = checkFormPartName(name)) return error;
        curl_mimepart* part = curl().mimeAddpart(mime_.get());
        CURLcode code = part ? curl().mimeName(part, toFormPartName(name).c_str()) : CURLE_OUT_OF_MEMORY;
        if (code == CURLE_OK && fileName) code = curl().mimeFilename(part, fileName);
        if (code == CURLE_OK && type) code = curl().mimeType(part, type);
        if (code == CURLE_OK) code = fill(part);
        ++partCount_;
        return toError(code, "http_add_contents");
    }

    std::deque<FilePart> parts_;  ///< The form points at them.
    Handle<curl_mime, releaseMime> mime_;
    size_t partCount_ = 0;
};

}  // namespace

ICSHTTP* CSHTTPFactory::createHTTP(CMHTTPSession* session) {
    return new CSHTTP_CURL(app_, session);
}

ICSHTTP* CSHTTPFactory::createHTTPForDownload(CMHTTPSession* session) {
    return new CSHTTPDownload_CURL(app_, session);
}

ICSHTTP* CSHTTPFactory::createHTTPForUpload(CMHTTPSession* session) {
    return new CSHTTPUpload_CURL(app_, session);
}

CMHTTPSession* CSHTTPFactory::createHTTPSession(CMHTTPSessionSharedData* sharedData) {
    return new CMHTTPSession_CURL(sharedData);
}

CMHTTPSession* CSHTTPFactory::createHTTPSession() {
    return createHTTPSession(nullptr);
}

CMHTTPSessionSharedData* CSHTTPFactory::createHTTPSessionSharedData() {
    return new CMHTTPSessionSharedData_CURL;
}
