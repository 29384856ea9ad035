#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <qz/core/api.h>

namespace QZ::HTTP {

enum class ProxyType : int32_t { HTTP, SOCKS5 };

/// Names and values, in order. A name may repeat.
using Params = std::vector<std::pair<std::string, std::string>>;

}  // namespace QZ::HTTP

/// What a transfer sends. The two passwords and the pass phrase are held as
/// `ICSSecurityCenter::encryptToHexWithDefaultKey` makes them; any other text is used as it stands.
class QZ_API CMHTTPRequest {
public:
    /// Absolute, with its query.
    std::string getURL() const { return url_; }
    void setURL(std::string text) { url_ = std::move(text); }

    /// Such as "POST". Empty means GET.
    std::string getMethod() const { return method_; }
    void setMethod(std::string text) { method_ = std::move(text); }

    /// Not sent by a download.
    std::string getContentType() const { return contentType_; }
    void setContentType(std::string text) { contentType_ = std::move(text); }

    /// Sent only without field parameters, and never by an upload. It turns a GET into a POST.
    std::string getHTTPBody() const { return httpBody_; }
    void setHTTPBody(std::string text) { httpBody_ = std::move(text); }

    /// Both in seconds; 0 leaves libcurl's own limit.
    int32_t getConnectTimeout() const { return connectTimeout_; }
    void setConnectTimeout(int32_t value) { connectTimeout_ = value; }
    int32_t getRequestTimeout() const { return requestTimeout_; }
    void setRequestTimeout(int32_t value) { requestTimeout_ = value; }

    /// The file that cookies are read from and written back to after each transfer; empty for none.
    /// This file, the bundle and the client's certificate and key are opened by their names; a pipe,
    /// a device or a socket at one of them fails `setupRequest` at once.
    std::string getCookieKey() const { return cookieKey_; }
    void setCookieKey(std::string text) { cookieKey_ = std::move(text); }

    /// Logs in by whichever method the server offers.
    bool getUseAuthPassword() const { return useAuthPassword_; }
    void setUseAuthPassword(bool value) { useAuthPassword_ = value; }
    std::string getAuthUserName() const { return authUserName_; }
    void setAuthUserName(std::string text) { authUserName_ = std::move(text); }
    std::string getAuthPassword() const { return authPassword_; }
    void setAuthPassword(std::string text) { authPassword_ = std::move(text); }

    /// Without this, libcurl's proxy variables in the environment apply.
    bool getUseProxy() const { return useProxy_; }
    void setUseProxy(bool value) { useProxy_ = value; }
    QZ::HTTP::ProxyType getProxyType() const { return proxyType_; }
    void setProxyType(QZ::HTTP::ProxyType value) { proxyType_ = value; }
    std::string getProxyHost() const { return proxyHost_; }
    void setProxyHost(std::string text) { proxyHost_ = std::move(text); }
    uint32_t getProxyPort() const { return proxyPort_; }
    void setProxyPort(uint32_t value) { proxyPort_ = value; }
    std::string getProxyUserName() const { return proxyUserName_; }
    void setProxyUserName(std::string text) { proxyUserName_ = std::move(text); }
    std::string getProxyPassword() const { return proxyPassword_; }
    void setProxyPassword(std::string text) { proxyPassword_ = std::move(text); }

    /// Off at first: the server's certificate and name are NOT checked unless this is set.
    bool getVerifyCACertificate() const { return verifyCACertificate_; }
    void setVerifyCACertificate(bool value) { verifyCACertificate_ = value; }

    /// The bundle to check against; empty for "cacert.pem" beside the executable.
    std::string getCertCAPath() const { return certCAPath_; }
    void setCertCAPath(std::string text) { certCAPath_ = std::move(text); }

    /// Presents a client certificate, from PEM files.
    bool getUseCertificate() const { return useCertificate_; }
    void setUseCertificate(bool value) { useCertificate_ = value; }
    std::string getCertPath() const { return certPath_; }
    void setCertPath(std::string text) { certPath_ = std::move(text); }
    std::string getCertKeyPath() const { return certKeyPath_; }
    void setCertKeyPath(std::string text) { certKeyPath_ = std::move(text); }
    std::string getCertPassphrase() const { return certPassphrase_; }
    void setCertPassphrase(std::string text) { certPassphrase_ = std::move(text); }

    /// Further request headers.
    QZ::HTTP::Params& getHeaderParams() { return headerParams_; }
    const QZ::HTTP::Params& getHeaderParams() const { return headerParams_; }
    void addHeaderParams(const std::string& name, const std::string& value) { headerParams_.emplace_back(name, value); }

    /// The fields of a multipart form, sent with POST, PUT and PATCH.
    QZ::HTTP::Params& getFieldParams() { return fieldParams_; }
    const QZ::HTTP::Params& getFieldParams() const { return fieldParams_; }
    void addFieldParams(const std::string& name, const std::string& value) { fieldParams_.emplace_back(name, value); }
    /// An index beyond the last field is ignored.
    void removeFieldParams(uint64_t index);

private:
    std::string url_;
    std::string method_;
    std::string contentType_;
    std::string httpBody_;
    int32_t connectTimeout_ = 0;
    int32_t requestTimeout_ = 0;
    std::string cookieKey_;
    bool useAuthPassword_ = false;
    std::string authUserName_;
    std::string authPassword_;
    bool useProxy_ = false;
    QZ::HTTP::ProxyType proxyType_ = QZ::HTTP::ProxyType::HTTP;
    std::string proxyHost_;
    uint32_t proxyPort_ = 0;
    std::string proxyUserName_;
    std::string proxyPassword_;
    bool verifyCACertificate_ = false;
    std::string certCAPath_;
    bool useCertificate_ = false;
    std::string certPath_;
    std::string certKeyPath_;
    std::string certPassphrase_;
    QZ::HTTP::Params headerParams_;
    QZ::HTTP::Params fieldParams_;
};

/// A request whose response body goes into a file.
class QZ_API CMHTTPRequestDownload : public CMHTTPRequest {
public:
    /// The body is written to a new file beside it, which takes its place, with its permissions and any
    /// link to it, only once an answer has arrived whole: over HTTP one with a status from 200 to 299.
    /// After a failure or any other status it stays as it was. A device or a pipe is written where it
    /// stands. Where the file system allows, the new file has no name until then, so that not even a
    /// killed process leaves it.
    std::string getTargetFilePath() const { return targetFilePath_; }
    void setTargetFilePath(std::string text) { targetFilePath_ = std::move(text); }

private:
    std::string targetFilePath_;
};

/// One file of a multipart upload.
class QZ_API CMHTTPRequestUploadFileParam {
public:
    std::string getFileContentType() const { return fileContentType_; }
    void setFileContentType(std::string text) { fileContentType_ = std::move(text); }

    /// The form field's name.
    std::string getName() const { return name_; }
    void setName(std::string text) { name_ = std::move(text); }

    /// A part without a path is left out.
    std::string getFilePath() const { return filePath_; }
    void setFilePath(std::string text) { filePath_ = std::move(text); }

    /// The name that the server is told, written as browsers write it: the UTF-8 text in quotes, with
    /// quotes and backslashes escaped by a backslash and line breaks as %0D and %0A. The form field's
    /// name is written the same way.
    std::string getFileName() const { return fileName_; }
    void setFileName(std::string text) { fileName_ = std::move(text); }

private:
    std::string fileContentType_;
    std::string name_;
    std::string filePath_;
    std::string fileName_;
};

/// A multipart form with files, which go before the fields and are streamed from disk.
class QZ_API CMHTTPRequestUpload : public CMHTTPRequest {
public:
    std::vector<CMHTTPRequestUploadFileParam>& getFileParams() { return fileParams_; }
    const std::vector<CMHTTPRequestUploadFileParam>& getFileParams() const { return fileParams_; }

private:
    std::vector<CMHTTPRequestUploadFileParam> fileParams_;
};
