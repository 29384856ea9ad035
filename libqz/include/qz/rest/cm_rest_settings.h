#pragma once

#include <cstdint>
#include <string>

#include <qz/http/cm_http_request.h>
#include <qz/rest/rest_values.h>

class ICSHTTPPoolCenter;

/// How a REST client reaches servers. The client reads it anew for each request, on the sending thread.
class QZ_API ICMRestGlobalSettings {
public:
    virtual ~ICMRestGlobalSettings() = default;

    /// The cookie file of a client without a session; empty for none.
    virtual std::string getCookieKeyRoot() = 0;
    /// Read only once, when the client is created.
    virtual bool getVerifyServerCertificate() = 0;
    /// The bundle of authorities to trust. Empty means "cacert.pem" beside the executable.
    virtual std::string getCACertificatePath() = 0;

    virtual bool getUseProxy() = 0;
    virtual QZ::HTTP::ProxyType getProxyType() = 0;
    virtual std::string getProxyHost() = 0;
    virtual uint32_t getProxyPort() = 0;
    virtual std::string getProxyUserName() = 0;
    /// As `ICSSecurityCenter::encryptToHexWithDefaultKey` writes it.
    virtual std::string getProxyPasswordEncrypted() = 0;

    /// In seconds; 0 means 10.
    virtual int getConnectTimeout() = 0;
    /// In seconds, for the whole request, a streamed answer included; 0 means no limit.
    virtual int getRequestTimeout() = 0;
};

/// Settings held as plain values. By default certificates are verified and there is no proxy.
class QZ_API CMRestGlobalSettings : public ICMRestGlobalSettings {
public:
    std::string getCookieKeyRoot() override { return cookieKeyRoot_; }
    bool getVerifyServerCertificate() override { return verifyServerCertificate_; }
    std::string getCACertificatePath() override { return caCertificatePath_; }
    bool getUseProxy() override { return useProxy_; }
    QZ::HTTP::ProxyType getProxyType() override { return proxyType_; }
    std::string getProxyHost() override { return proxyHost_; }
    uint32_t getProxyPort() override { return proxyPort_; }
    std::string getProxyUserName() override { return proxyUserName_; }
    std::string getProxyPasswordEncrypted() override { return proxyPasswordEncrypted_; }
    int getConnectTimeout() override { return connectTimeout_; }
    int getRequestTimeout() override { return requestTimeout_; }

    void setCookieKeyRoot(std::string value) { cookieKeyRoot_ = std::move(value); }
    void setVerifyServerCertificate(bool value) { verifyServerCertificate_ = value; }
    void setCACertificatePath(std::string value) { caCertificatePath_ = std::move(value); }
    void setUseProxy(bool value) { useProxy_ = value; }
    void setProxyType(QZ::HTTP::ProxyType value) { proxyType_ = value; }
    void setProxyHost(std::string value) { proxyHost_ = std::move(value); }
    void setProxyPort(uint32_t value) { proxyPort_ = value; }
    void setProxyUserName(std::string value) { proxyUserName_ = std::move(value); }
    void setProxyPasswordEncrypted(std::string value) { proxyPasswordEncrypted_ = std::move(value); }
    void setConnectTimeout(int value) { connectTimeout_ = value; }
    void setRequestTimeout(int value) { requestTimeout_ = value; }

private:
    std::string cookieKeyRoot_;
    bool verifyServerCertificate_ = true;
    std::string caCertificatePath_;
    bool useProxy_ = false;
    QZ::HTTP::ProxyType proxyType_ = QZ::HTTP::ProxyType::HTTP;
    std::string proxyHost_;
    uint32_t proxyPort_ = 0;
    std::string proxyUserName_;
    std::string proxyPasswordEncrypted_;
    int connectTimeout_ = 0;
    int requestTimeout_ = 0;
};

/// The account or service that a REST client works for. Clients on several threads may share one,
/// as long as nobody changes it while one of them sends.
class QZ_API CMRestSession {
public:
    virtual ~CMRestSession() = default;

    /// Headers that every verb sender sends, after "Authorization" and before the request's own.
    virtual void addHeaderParam(const std::string& name, const std::string& value) {
        headerParams_.emplace_back(name, value);
    }
    virtual void addHeaderParams(QZ::Rest::Params params) { QZ::Rest::append(headerParams_, std::move(params)); }
    virtual QZ::Rest::Params& getHeaderParams() { return headerParams_; }

    /// The cookie file. It overrides the settings' even when it is empty.
    std::string getCookieKey() const { return cookieKey_; }
    void setCookieKey(std::string path) { cookieKey_ = std::move(path); }

    /// Unless empty, the verb senders send it as "Authorization". It is never logged.
    std::string getAuthorizationHeaderValue() const { return authorizationHeaderValue_; }
    void setAuthorizationHeaderValue(std::string value) { authorizationHeaderValue_ = std::move(value); }

    /// Not owned. Without one, every request opens a connection of its own.
    ICSHTTPPoolCenter* getHTTPPoolCenter() const { return poolCenter_; }
    void setHTTPPoolCenter(ICSHTTPPoolCenter* poolCenter) { poolCenter_ = poolCenter; }

private:
    std::string cookieKey_;
    ICSHTTPPoolCenter* poolCenter_ = nullptr;
    std::string authorizationHeaderValue_;
    QZ::Rest::Params headerParams_;
};
