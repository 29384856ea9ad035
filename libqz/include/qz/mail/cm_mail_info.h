#pragma once

#include <string>
#include <utility>
#include <vector>

#include <qz/core/api.h>

namespace QZ::Mail {

enum class SecureMethod : int { None, STARTTLS, SSL };

}  // namespace QZ::Mail

/// One mail, and the SMTP settings to send it with. Nothing is checked before it is sent.
class QZ_API CMMailInfo {
public:
    virtual ~CMMailInfo() = default;

    /// The sender, such as `Ann Lee <ann@example.org>`. A name with other than ASCII letters needs double quotes.
    std::string getMailFrom() const { return from_; }
    void setMailFrom(std::string text) { from_ = std::move(text); }

    /// Recipients in the same form, separated by commas, semicolons or blanks.
    std::string getMailTo() const { return to_; }
    void setMailTo(std::string text) { to_ = std::move(text); }

    std::string getMailCC() const { return cc_; }
    void setMailCC(std::string text) { cc_ = std::move(text); }

    /// Sent as it stands, except that a line break becomes a space.
    std::string getMailSubject() const { return subject_; }
    void setMailSubject(std::string text) { subject_ = std::move(text); }

    /// Plain text, sent up to its first zero byte.
    std::string getMailBody() const { return body_; }
    void setMailBody(std::string text) { body_ = std::move(text); }

    /// The server's name or address.
    std::string getSMTP() const { return host_; }
    void setSMTP(std::string text) { host_ = std::move(text); }

    /// Decimal text.
    std::string getSMTPPort() const { return port_; }
    void setSMTPPort(std::string text) { port_ = std::move(text); }

    /// Also the sender's address when `getMailFrom` holds none.
    std::string getUserName() const { return userName_; }
    void setUserName(std::string text) { userName_ = std::move(text); }

    /// As `ICSSecurityCenter::encryptToHexWithDefaultKey` makes it; any other text is used as it stands.
    std::string getPassword() const { return password_; }
    void setPassword(std::string text) { password_ = std::move(text); }

    bool getUseAuth() const { return useAuth_; }
    void setUseAuth(bool useAuth) { useAuth_ = useAuth; }

    /// Counts only with authentication: without it the connection is always plain.
    QZ::Mail::SecureMethod getSecureMethod() const { return secureMethod_; }
    void setSecureMethod(QZ::Mail::SecureMethod method) { secureMethod_ = method; }

    /// The paths of the files to attach, in order.
    std::vector<std::string>& getAttachments() { return attachments_; }
    const std::vector<std::string>& getAttachments() const { return attachments_; }

private:
    std::string from_;
    std::string to_;
    std::string cc_;
    std::string subject_;
    std::string body_;
    std::string host_;
    std::string port_;
    std::string userName_;
    std::string password_;
    bool useAuth_ = false;
    QZ::Mail::SecureMethod secureMethod_ = QZ::Mail::SecureMethod::None;
    std::vector<std::string> attachments_;
};
