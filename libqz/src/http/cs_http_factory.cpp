// The two transfers that use files, and the factory of all three.
#include <algorithm>
#include <deque>

#include <qz/files/ics_file_service.h>
#include <qz/files/ics_file_stream.h>

#include "core/errors.h"
#include "http/cs_http_curl.h"

namespace {

using QZ::FileStream::OpenType;

class CSHTTPDownload_CURL final : public CSHTTP_CURL {
public:
    using CSHTTP_CURL::CSHTTP_CURL;

private:
    bool sendsContentType() const override { return false; }
    int buildForm() override { return 0; }

    int beginTransfer() override {
        return file_->openFile(static_cast<const CMHTTPRequestDownload*>(request_)->getTargetFilePath(),
                               OpenType::Write, true);
    }
    bool storeBody(std::string_view bytes) override {
        return succeeded(app_, file_->write(bytes.data(), bytes.size()));
    }
    int endTransfer() override { return file_->closeFile(); }

    const std::unique_ptr<ICSFileStream> file_{app_->obtainCSFileStreamFactory()->create()};
};

/// A file that is open only while its part of the form is being sent.
class FilePart {
public:
    FilePart(QZ::ICSAppFactory* app, std::string path, uint64_t size)
        : app_(app), path_(std::move(path)), size_(size) {}

    /// Fails unless the file still has as many bytes as the form has announced.
    static size_t readCallback(char* buffer, size_t, size_t room, void* part) {
        return withoutThrowing(kFailed, [&] { return static_cast<FilePart*>(part)->read(buffer, room); });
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
        if (sent_ == size_) file_.reset();
        return count;
    }

    QZ::ICSAppFactory* app_;
    std::string path_;
    uint64_t size_;
    uint64_t sent_ = 0;
    std::unique_ptr<ICSFileStream> file_;
};

class CSHTTPUpload_CURL final : public CSHTTP_CURL {
public:
    using CSHTTP_CURL::CSHTTP_CURL;

private:
    int buildForm() override {
        parts_.clear();
        for (const auto& file : static_cast<const CMHTTPRequestUpload*>(request_)->getFileParams()) {
            if (const int error = file.getFilePath().empty() ? 0 : addFile(file)) return error;
        }
        return CSHTTP_CURL::buildForm();
    }

    void setupBody(CurlOptions& options) override {
        options.set(CURLOPT_READFUNCTION, FilePart::readCallback);
        // After a demand for a login, or on a connection that was dead, libcurl reads the form anew.
        options.set(CURLOPT_PREREQDATA, this);
        options.set(
            CURLOPT_PREREQFUNCTION, +[](void* self, char*, char*, int, int) {
                static_cast<CSHTTPUpload_CURL*>(self)->rewindFiles();
                return CURL_PREREQFUNC_OK;
            });
    }

    int endTransfer() override {
        rewindFiles();
        return 0;
    }

    void rewindFiles() {
        for (FilePart& part : parts_) part.rewind();
    }

    int addFile(const CMHTTPRequestUploadFileParam& file) {
        const std::string type =
            file.getFileContentType().empty() ? "application/octet-stream" : file.getFileContentType();
        if (const int error = checkSingleLine(type)) return error;

        int64_t time = 0;
        uint64_t size = 0;
        const auto files = own(app_->obtainCSFileServiceFactory()->create());
        if (const int error = files->obtainFileTimes(file.getFilePath(), time, time, time, size)) return error;

        const std::string name = toFormPartName(file.getName());
        const std::string fileName = toFormPartName(file.getFileName());
        const auto addPart = [&](auto... content) {
            return addFormPart(CURLFORM_COPYNAME, name.c_str(), CURLFORM_FILENAME, fileName.c_str(),
                               CURLFORM_CONTENTTYPE, type.c_str(), content...);
        };
        // To libcurl, a stream of length 0 is one of unknown length.
        if (size == 0) return addPart(CURLFORM_BUFFERPTR, "");
        return addPart(CURLFORM_STREAM, &parts_.emplace_back(app_, file.getFilePath(), size), CURLFORM_CONTENTLEN,
                       static_cast<curl_off_t>(size));
    }

    std::deque<FilePart> parts_;  ///< The form points at them.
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
