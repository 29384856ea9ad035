#include "mail/smtp_session.h"

#include <charconv>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <qz/security/ics_security_center.h>

#include "core/ascii.h"
#include "core/errors.h"
#include "mail/mail_log.h"

namespace mail {
namespace {

using QZ::Mail::SecureMethod;

constexpr int kLoginAttempts = 3;

int toError(QZ::ICSAppFactory* app, int code) {
    return code == MAILSMTP_NO_ERROR ? 0 : fail(app, mailsmtp_strerror(code));
}

int logOutcome(const std::string& step, int code) {
    logStep("send:smtp:auth:" + step +
            ":end:" + (code == MAILSMTP_NO_ERROR ? "ok" : "error_code:" + std::to_string(code)));
    return code;
}

void logDialogue(mailsmtp*, int type, const char* bytes, size_t size, void*) noexcept {
    if (!bytes || type == MAILSTREAM_LOG_TYPE_DATA_SENT_PRIVATE) return;
    try {
        const std::string text(ascii::trim({bytes, size}));
        if (!text.empty()) logStep("send:content_log:" + text);
    } catch (...) {
        // A lost line is better than an exception that unwinds through libetpan.
    }
}

uint16_t parsePort(std::string_view text) {
    text = ascii::trimLeft(text, ascii::kWhiteSpace);
    if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
    int32_t port = 0;
    std::from_chars(text.data(), text.data() + text.size(), port);
    return static_cast<uint16_t>(port);
}

bool isNumericAddress(const char* host) {
    return Handle<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>(a2i_IPADDRESS(host)) != nullptr;
}

/// A server with several names shows the right certificate only when the handshake says which is meant.
void announceHost(mailstream_ssl_context* handshake, void* host) noexcept {
    auto* name = static_cast<char*>(host);
    // TLS forbids a numeric address here.
    if (!isNumericAddress(name)) mailstream_ssl_set_server_name(handshake, name);
}

int connect(mailsmtp* session, std::string host, uint16_t port, SecureMethod method) {
    if (method == SecureMethod::SSL) {
        return mailsmtp_ssl_connect_with_callback(session, host.c_str(), port, announceHost, host.data());
    }
    const int code = mailsmtp_socket_connect(session, host.c_str(), port);
    if (code != MAILSMTP_NO_ERROR || method == SecureMethod::None) return code;
    if (const int refusal = mailesmtp_ehlo(session)) return refusal;
    return mailsmtp_socket_starttls_with_callback(session, announceHost, host.data());
}

void freeCertificates(STACK_OF(X509) * certificates) {
    sk_X509_pop_free(certificates, X509_free);
}

/// The server's own certificate first.
Handle<STACK_OF(X509), freeCertificates> readCertificates(mailstream* stream) {
    Handle<STACK_OF(X509), freeCertificates> certificates(sk_X509_new_null());
    const Handle<carray, mailstream_certificate_chain_free> chain(mailstream_get_certificate_chain(stream));
    for (unsigned int i = 0; certificates && chain && i < carray_count(chain.get()); ++i) {
        const auto* encoded = static_cast<const MMAPString*>(carray_get(chain.get(), i));
        const auto* bytes = reinterpret_cast<const unsigned char*>(encoded->str);
        X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(encoded->len));
        if (!certificate || sk_X509_push(certificates.get(), certificate) == 0) {
            X509_free(certificate);
            return nullptr;
        }
    }
    return certificates;
}

/// X509_V_OK, or why the peer is not to be trusted as `host`.
int checkPeer(mailstream* stream, const std::string& host) {
    const auto certificates = readCertificates(stream);
    const Handle<X509_STORE, X509_STORE_free> authorities(X509_STORE_new());
    const Handle<X509_STORE_CTX, X509_STORE_CTX_free> check(X509_STORE_CTX_new());
    X509* own = certificates ? sk_X509_value(certificates.get(), 0) : nullptr;
    if (!own || !authorities || !check || X509_STORE_set_default_paths(authorities.get()) != 1 ||
        X509_STORE_CTX_init(check.get(), authorities.get(), own, certificates.get()) != 1 ||
        X509_STORE_CTX_set_default(check.get(), "ssl_server") != 1) {
        return X509_V_ERR_UNSPECIFIED;
    }

    X509_VERIFY_PARAM* expected = X509_STORE_CTX_get0_param(check.get());
    if (X509_VERIFY_PARAM_set1_ip_asc(expected, host.c_str()) != 1 &&
        X509_VERIFY_PARAM_set1_host(expected, host.data(), host.size()) != 1) {
        return X509_V_ERR_HOSTNAME_MISMATCH;
    }
    if (X509_verify_cert(check.get()) == 1) return X509_V_OK;
    const int reason = X509_STORE_CTX_get_error(check.get());
    return reason == X509_V_OK ? X509_V_ERR_UNSPECIFIED : reason;
}

// libetpan encrypts the connection, but accepts any certificate.
int verifyPeer(QZ::ICSAppFactory* app, mailsmtp* session, const std::string& host) {
    // The host may use OpenSSL too, and must not find our failures in this thread's queue.
    ERR_set_mark();
    const int reason = checkPeer(session->stream, host);
    ERR_pop_to_mark();
    if (reason == X509_V_OK) return 0;
    return fail(app,
                std::string("SMTP server certificate cannot be verified: ") + X509_verify_cert_error_string(reason));
}

int logIn(QZ::ICSAppFactory* app, mailsmtp* session, const CMMailInfo& mail) {
    const std::string password =
        app->obtainCSSecurityCenterFactory()->obtainCSSecurityCenter()->decryptFromHexWithDefaultKey(
            mail.getPassword());
    for (int attempt = 1;; ++attempt) {
        logStep("send:smtp:auth:login:begin:authType:" + std::to_string(session->auth));
        const int code = logOutcome("login", mailsmtp_auth(session, mail.getUserName().c_str(), password.c_str()));
        if (code == MAILSMTP_NO_ERROR || attempt == kLoginAttempts) return toError(app, code);

        // Some servers offer CRAM-MD5 and cannot serve it; over TLS the simpler mechanisms are safe.
        if (mail.getSecureMethod() != SecureMethod::None && (session->auth & MAILSMTP_AUTH_CRAM_MD5) != 0) {
            session->auth &= ~MAILSMTP_AUTH_CRAM_MD5;
            logStep("send:smtp:auth:authType:remove CRAM-MD5");
        }
    }
}

}  // namespace

void releaseSmtpSession(mailsmtp* session) {
    if (session->stream) mailsmtp_quit(session);
    mailsmtp_free(session);
}

int createSmtpSession(QZ::ICSAppFactory* app, const CMMailInfo& mail, SmtpSession& session) {
    const std::string host = mail.getSMTP();
    if (host.empty()) return fail(app, "SMTP server hostname cannot be empty");
    const SecureMethod method = mail.getUseAuth() ? mail.getSecureMethod() : SecureMethod::None;
    if (method < SecureMethod::None || method > SecureMethod::SSL) return fail(app, "SMTP secure method is unknown");

    session.reset(mailsmtp_new(0, nullptr));
    if (!session) return toError(app, MAILSMTP_ERROR_MEMORY);
    mailsmtp_set_logger(session.get(), logDialogue, nullptr);

    logStep("send:smtp:auth:connect:begin");
    if (const int code = logOutcome("connect", connect(session.get(), host, parsePort(mail.getSMTPPort()), method))) {
        return toError(app, code);
    }
    if (method != SecureMethod::None) {
        if (const int error = verifyPeer(app, session.get(), host)) return error;
    }

    logStep("send:smtp:auth:init:begin");
    if (const int code = logOutcome("init", mailsmtp_init(session.get()))) return toError(app, code);
    return mail.getUseAuth() ? logIn(app, session.get(), mail) : 0;
}

int transmit(QZ::ICSAppFactory* app, const SmtpSession& session, const std::string& sender,
             std::vector<std::string> recipients, std::string_view message) {
    const Handle<clist, smtp_address_list_free> list(smtp_address_list_new());
    if (!list) return toError(app, MAILSMTP_ERROR_MEMORY);
    for (std::string& recipient : recipients) {
        if (const int code = smtp_address_list_add(list.get(), recipient.data())) return toError(app, code);
    }
    constexpr int kReturnFullMessage = 1;
    return toError(app, mailesmtp_send(session.get(), sender.c_str(), kReturnFullMessage, "orlinde-mail", list.get(),
                                       message.data(), message.size()));
}

}  // namespace mail
