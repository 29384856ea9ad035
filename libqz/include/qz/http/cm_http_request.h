#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <qz/core/api.h>

namespace QZ::HTTP {

/// Any other number counts as `HTTP`.
enum class ProxyType : int32_t { HTTP, SOCKS5 };

/// Names and values in the order of the wire. A name may repeat.
using Params = std::vector<std::pair<std::string, std::string>>;

}  // namespace QZ::HTTP

/// What a transfer is to send.
///
/// The two passwords and the pass phrase are held as the security center's
/// `encryptToHexWithDefaultKey` writes them; the transfer deciphers them.
class QZ_API CMHTTPRequest {
public:
    /// Absolute, with its query.
    std::string getURL() const { return url_; }
    void setURL(std::string url) { url_ = std::move(url); }

    /// Compared without regard to case.
    std::string getMethod() const { return method_; }
    void setMethod(std::string method) { method_ = std::move(method); }

    /// Sent as "Content-Type" unless empty.
    std::string getContentType() const { return contentType_; }
    void setContentType(std::string contentType) { contentType_ = std::move(contentType); }

    /// Any bytes. Not sent when there are field parameters.
    std::string getHTTPBody() const { return httpBody_; }
    void setHTTPBody(std::string httpBody) { httpBody_ = std::move(httpBody); }

    /// In seconds, for connecting and for the whole transfer. 0 leaves libcurl's own limit.
    int32_t getConnectTimeout() const { return connectTimeout_; }
    void setConnectTimeout(int32_t connectTimeout) { connectTimeout_ = connectTimeout; }
    int32_t getRequestTimeout() const { return requestTimeout_; }
    void setRequestTimeout(int32_t requestTimeout) { requestTimeout_ = requestTimeout; }

    QZ::HTTP::Params& getHeaderParams() { return headerParams_; }
    const QZ::HTTP::Params& getHeaderParams() const { return headerParams_; }
    void addHeaderParams(const std::string& name, const std::string& value) { headerParams_.emplace_back(name, value); }

    /// The fields of a multipart form, which POST, PUT and PATCH send.
    QZ::HTTP::Params& getFieldParams() { return fieldParams_; }
    const QZ::HTTP::Params& getFieldParams() const { return fieldParams_; }
    void addFieldParams(const std::string& name, const std::string& value) { fieldParams_.emplace_back(name, value); }
    /// Keeps the order of the others. An index beyond the last does nothing.
    void removeFieldParams(uint64_t index);

    /// The path of a file that cookies are read from before the transfer and written to after it.
    std::string getCookieKey() const { return cookieKey_; }
    void setCookieKey(std::string cookieKey) { cookieKey_ = std::move(cookieKey); }

    /// Logs in at the server, by whichever method it asks for.
    bool getUseAuthPassword() const { return useAuthPassword_; }
    void setUseAuthPassword(bool useAuthPassword) { useAuthPassword_ = useAuthPassword; }
    std::string getAuthUserName() const { return authUserName_; }
    void setAuthUserName(std::string authUserName) { authUserName_ = std::move(authUserName); }
    std::string getAuthPassword() const { return authPassword_; }
    void setAuthPassword(std::string authPassword) { authPassword_ = std::move(authPassword); }

    bool getUseProxy() const { return useProxy_; }
    void setUseProxy(bool useProxy) { useProxy_ = useProxy; }
    QZ::HTTP::ProxyType getProxyType() const { return proxyType_; }
    void setProxyType(QZ::HTTP::ProxyType proxyType) { proxyType_ = proxyType; }
    std::string getProxyHost() const { return proxyHost_; }
    void setProxyHost(std::string proxyHost) { proxyHost_ = std::move(proxyHost); }
    uint32_t getProxyPort() const { return proxyPort_; }
    void setProxyPort(uint32_t proxyPort) { proxyPort_ = proxyPort; }
    std::string getProxyUserName() const { return proxyUserName_; }
    void setProxyUserName(std::string proxyUserName) { proxyUserName_ = std::move(proxyUserName); }
    std::string getProxyPassword() const { return proxyPassword_; }
    void setProxyPassword(std::string proxyPassword) { proxyPassword_ = std::move(proxyPassword); }

    /// Off at first: any certificate is then accepted, for any host name.
    bool getVerifyCACertificate() const { return verifyCACertificate_; }
    void setVerifyCACertificate(bool verifyCACertificate) { verifyCACertificate_ = verifyCACertificate; }

    /// The authorities to verify with. Empty means "cacert.pem" beside the executable.
    std::string getCertCAPath() const { return certCAPath_; }
    void setCertCAPath(std::string certCAPath) { certCAPath_ = std::move(certCAPath); }

    /// Presents a client certificate.
    bool getUseCertificate() const { return useCertificate_; }
    void setUseCertificate(bool useCertificate) { useCertificate_ = useCertificate; }
    std::string getCertPath() const { return certPath_; }
    void setCertPath(std::string certPath) { certPath_ = std::move(certPath); }
    std::string getCertKeyPath() const { return certKeyPath_; }
    void setCertKeyPath(std::string certKeyPath) { certKeyPath_ = std::move(certKeyPath); }
    std::string getCertPassphrase() const { return certPassphrase_; }
    void setCertPassphrase(std::string certPassphrase) { certPassphrase_ = std::move(certPassphrase); }

private:
    std::string url_;
    std::string method_;
    std::string contentType_;
    std::string httpBody_;
    int32_t connectTimeout_ = 0;
    int32_t requestTimeout_ = 0;
    QZ::HTTP::Params headerParams_;
    QZ::HTTP::Params fieldParams_;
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
};

/// A request whose answer goes into a file. Its content type and field parameters are not sent.
class QZ_API CMHTTPRequestDownload : public CMHTTPRequest {
public:
    std::string getTargetFilePath() const { return targetFilePath_; }
    void setTargetFilePath(std::string targetFilePath) { targetFilePath_ = std::move(targetFilePath); }

private:
    std::string targetFilePath_;
};

/// One file of an upload.
class QZ_API CMHTTPRequestUploadFileParam {
public:
    std::string getFileContentType() const { return fileContentType_; }
    void setFileContentType(std::string fileContentType) { fileContentType_ = std::move(fileContentType); }

    /// The name of the form field.
    std::string getName() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    /// The file to send. A parameter without one is skipped.
    std::string getFilePath() const { return filePath_; }
    void setFilePath(std::string filePath) { filePath_ = std::move(filePath); }

    /// The name that the server is told.
    std::string getFileName() const { return fileName_; }
    void setFileName(std::string fileName) { fileName_ = std::move(fileName); }

private:
    std::string fileContentType_;
    std::string name_;
    std::string filePath_;
    std::string fileName_;
};

/// A multipart form of files, followed by the field parameters. Its body is not sent.
class QZ_API CMHTTPRequestUpload : public CMHTTPRequest {
public:
    std::vector<CMHTTPRequestUploadFileParam>& getFileParams() { return fileParams_; }
    const std::vector<CMHTTPRequestUploadFileParam>& getFileParams() const { return fileParams_; }

private:
    std::vector<CMHTTPRequestUploadFileParam> fileParams_;
};
