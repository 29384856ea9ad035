#include "mail/smtp_session.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <new>
#include <system_error>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <qz/security/ics_security_center.h>

#include "core/ascii.h"
#include "core/errors.h"
#include "mail/mail_log.h"
#include "mail/smtp_login.h"
#include "platform/file_system.h"
#include "platform/stdio_files.h"

// libetpan exports it, but its installed headers leave out the declaration.
extern "C" int mail_tcp_connect_timeout(const char* server, uint16_t port, time_t timeout);

namespace mail {
namespace {

using QZ::Mail::SecureMethod;

constexpr int kLoginAttempts = 3;

/// QUIT only closes the dialogue politely, and its reply changes nothing.
constexpr time_t kQuitWaitSeconds = 10;

int toError(QZ::ICSAppFactory* app, const SmtpDialogue& dialogue, int code) {
    if (code == MAILSMTP_NO_ERROR) return 0;
    if (dialogue.isReplyTooLong) {
        return fail(app, "SMTP server reply is longer than " + std::to_string(kMaxReplyLength) + " bytes");
    }
    if (dialogue.isCommandCut) return fail(app, "SMTP command is longer than 512 bytes");
    if (dialogue.isReplyLate) {
        return fail(app, "SMTP server reply did not arrive within " + std::to_string(dialogue.replyWait) + " seconds");
    }
    return fail(app, mailsmtp_strerror(code));
}

int logOutcome(const std::string& step, int code) {
    logStep("send:smtp:auth:" + step +
            ":end:" + (code == MAILSMTP_NO_ERROR ? "ok" : "error_code:" + std::to_string(code)));
    return code;
}

void logDialogue(mailsmtp*, int type, const char* bytes, size_t size, void* dialogue) noexcept {
    // libetpan marks as private only the first step of some logins; the answers to challenges would
    // show the password, or allow it to be guessed.
    if (!bytes || type == MAILSTREAM_LOG_TYPE_DATA_SENT_PRIVATE || static_cast<SmtpDialogue*>(dialogue)->isLoggingIn) {
        return;
    }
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

/// libetpan keeps what it reads until a line ends, and a reply until its last line, and waits anew for
/// each read: this low-level stream in front of the connection's own ends a reply at `kMaxReplyLength`
/// bytes and at its deadline.
struct BoundedStream {
    static mailstream_low_driver driver;

    mailstream_low* inner;
    SmtpDialogue* dialogue;

    static BoundedStream& of(mailstream_low* low) { return *static_cast<BoundedStream*>(low->data); }
    static mailstream_low_driver& innerDriver(mailstream_low* low) { return *of(low).inner->driver; }

    static ssize_t read(mailstream_low* low, void* buffer, size_t count) {
        BoundedStream& self = of(low);
        SmtpDialogue& dialogue = *self.dialogue;
        if (dialogue.replyLength >= kMaxReplyLength) {
            dialogue.isReplyTooLong = true;
            return -1;
        }
        // A server that is late once is not waited for again.
        const auto left = dialogue.replyDeadline - std::chrono::steady_clock::now();
        if (dialogue.isReplyLate || left <= left.zero()) {
            dialogue.isReplyLate = true;
            return -1;
        }
        // libetpan counts in whole seconds, and waits its own default for 0.
        self.inner->timeout = std::max<time_t>(1, std::chrono::ceil<std::chrono::seconds>(left).count());
        dialogue.watch.beginRead(self.inner, dialogue.replyDeadline);
        const ssize_t length = self.inner->driver->mailstream_read(
            self.inner, buffer, std::min(count, kMaxReplyLength - dialogue.replyLength));
        const bool isCancelled = dialogue.watch.endRead();
        if (length > 0) dialogue.replyLength += static_cast<size_t>(length);
        if (isCancelled || (length < 0 && std::chrono::steady_clock::now() >= dialogue.replyDeadline)) {
            dialogue.isReplyLate = true;
            return -1;
        }
        return length;
    }
    static ssize_t write(mailstream_low* low, const void* bytes, size_t count) {
        // A command has gone out, so what comes next is the reply to it.
        SmtpDialogue& dialogue = *of(low).dialogue;
        // libetpan writes a command into 512 bytes and drops what does not fit, its line end too. One
        // flush hands over a whole command, and in the login there is no message whose pieces could
        // end anywhere.
        const std::string_view text(static_cast<const char*>(bytes), count);
        if (dialogue.isLoggingIn && !text.ends_with("\r\n")) {
            dialogue.isCommandCut = true;
            return -1;
        }
        dialogue.replyLength = 0;
        dialogue.replyDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(dialogue.replyWait);
        of(low).inner->timeout = dialogue.replyWait;
        return innerDriver(low).mailstream_write(of(low).inner, bytes, count);
    }
    static int close(mailstream_low* low) { return innerDriver(low).mailstream_close(of(low).inner); }
    static int getFd(mailstream_low* low) { return innerDriver(low).mailstream_get_fd(of(low).inner); }
    static void free(mailstream_low* low) {
        mailstream_low_free(of(low).inner);
        delete &of(low);
        // mailstream_low_free leaves the stream itself to its driver.
        std::free(low);
    }
    static void cancel(mailstream_low* low) {
        if (innerDriver(low).mailstream_cancel) innerDriver(low).mailstream_cancel(of(low).inner);
    }
    static struct mailstream_cancel* getCancel(mailstream_low* low) {
        auto* get = innerDriver(low).mailstream_get_cancel;
        return get ? get(of(low).inner) : nullptr;
    }
    static carray* getCertificateChain(mailstream_low* low) {
        auto* get = innerDriver(low).mailstream_get_certificate_chain;
        return get ? get(of(low).inner) : nullptr;
    }
    static int setupIdle(mailstream_low* low) {
        auto* setup = innerDriver(low).mailstream_setup_idle;
        return setup ? setup(of(low).inner) : -1;
    }
    static int unsetupIdle(mailstream_low* low) {
        auto* unsetup = innerDriver(low).mailstream_unsetup_idle;
        return unsetup ? unsetup(of(low).inner) : -1;
    }
    static int interruptIdle(mailstream_low* low) {
        auto* interrupt = innerDriver(low).mailstream_interrupt_idle;
        return interrupt ? interrupt(of(low).inner) : -1;
    }
};

mailstream_low_driver BoundedStream::driver = {
    read, write, close, getFd, free, cancel, getCancel, getCertificateChain, setupIdle, unsetupIdle, interruptIdle,
};

/// Puts the bound in front of what `stream` reads, and reports whether that worked.
bool bound(mailstream* stream, SmtpDialogue& dialogue) {
    mailstream_low* inner = mailstream_get_low(stream);
    auto* state = new (std::nothrow) BoundedStream{inner, &dialogue};
    mailstream_low* outer = state ? mailstream_low_new(state, &BoundedStream::driver) : nullptr;
    if (!outer) {
        delete state;
        return false;
    }
    outer->timeout = inner->timeout;
    dialogue.replyLength = 0;
    mailstream_set_low(stream, outer);
    return true;
}

/// As libetpan's own connecting calls, but with the bound in place before the greeting is read.
int open(mailsmtp* session, SmtpDialogue& dialogue, const std::string& host, uint16_t port, SecureMethod method) {
    const bool isSecure = method == SecureMethod::SSL;
    if (port == 0) port = isSecure ? 465 : 25;
    // The greeting is due within the wait from the connect on.
    const time_t wait = dialogue.replyWait;
    dialogue.replyDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait);
    const int socket = mail_tcp_connect_timeout(host.c_str(), port, wait);
    if (socket < 0) return MAILSMTP_ERROR_CONNECTION_REFUSED;

    std::string name = host;
    mailstream* stream = isSecure ? mailstream_ssl_open_with_callback_timeout(socket, wait, announceHost, name.data())
                                  : mailstream_socket_open_timeout(socket, wait);
    if (!stream) {
        platform::closeDescriptor(socket);
        return isSecure ? MAILSMTP_ERROR_SSL : MAILSMTP_ERROR_MEMORY;
    }
    if (!bound(stream, dialogue)) {
        mailstream_close(stream);
        return MAILSMTP_ERROR_MEMORY;
    }
    // On failure libetpan closes the stream itself.
    return mailsmtp_connect(session, stream);
}

int connect(mailsmtp* session, SmtpDialogue& dialogue, std::string host, uint16_t port, SecureMethod method) {
    const int code = open(session, dialogue, host, port, method);
    if (code != MAILSMTP_NO_ERROR || method != SecureMethod::STARTTLS) return code;
    if (const int refusal = mailesmtp_ehlo(session)) return refusal;
    if (const int refusal = mailsmtp_socket_starttls_with_callback(session, announceHost, host.data())) return refusal;
    // The encrypted stream replaces the one that was bounded.
    return bound(session->stream, dialogue) ? MAILSMTP_NO_ERROR : MAILSMTP_ERROR_MEMORY;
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
    // OpenSSL opens the bundle as it stands, and would wait for a pipe's writer for good.
    const char* named = std::getenv(X509_get_default_cert_file_env());
    const platform::NativePath bundle(named ? named : X509_get_default_cert_file());
    if (platform::isFile(bundle) && !platform::holdsRegularFile(bundle)) {
        return fail(app, "SMTP certificate bundle is not a regular file: " + bundle.str());
    }
    // The host may use OpenSSL too, and must not find our failures in this thread's queue.
    ERR_set_mark();
    const int reason = checkPeer(session->stream, host);
    ERR_pop_to_mark();
    if (reason == X509_V_OK) return 0;
    return fail(app,
                std::string("SMTP server certificate cannot be verified: ") + X509_verify_cert_error_string(reason));
}

int logIn(QZ::ICSAppFactory* app, SmtpSession& smtp, const CMMailInfo& mail) {
    mailsmtp* session = smtp.get();
    const std::string password =
        app->obtainCSSecurityCenterFactory()->obtainCSSecurityCenter()->decryptFromHexWithDefaultKey(
            mail.getPassword());
    // libetpan would read them only up to it; in PLAIN it separates the user name from the password.
    if (mail.getUserName().find('\0') != std::string::npos || password.find('\0') != std::string::npos) {
        return fail(app, "SMTP user name or password holds a zero byte");
    }
    for (int attempt = 1;; ++attempt) {
        logStep("send:smtp:auth:login:begin:authType:" + std::to_string(session->auth));
        smtp.dialogue.isLoggingIn = true;
        const int result = authenticate(app, session, mail.getUserName(), password);
        smtp.dialogue.isLoggingIn = false;
        const int code = logOutcome("login", result);
        if (code == MAILSMTP_NO_ERROR || attempt == kLoginAttempts || smtp.dialogue.isCommandCut) {
            return toError(app, smtp.dialogue, code);
        }

        // Some servers offer CRAM-MD5 and cannot serve it; over TLS the simpler mechanisms are safe.
        if (mail.getSecureMethod() != SecureMethod::None && (session->auth & MAILSMTP_AUTH_CRAM_MD5) != 0) {
            session->auth &= ~MAILSMTP_AUTH_CRAM_MD5;
            logStep("send:smtp:auth:authType:remove CRAM-MD5");
        }
    }
}

}  // namespace

ReplyWatch::ReplyWatch() {
    try {
        thread_ = std::thread(&ReplyWatch::watch, this);
    } catch (const std::system_error&) {
        // Without a thread, each of libetpan's waits is still bounded by the time left.
    }
}

ReplyWatch::~ReplyWatch() {
    {
        const std::lock_guard lock(mutex_);
        isStopping_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void ReplyWatch::beginRead(mailstream_low* low, std::chrono::steady_clock::time_point deadline) {
    {
        const std::lock_guard lock(mutex_);
        reading_ = low;
        deadline_ = deadline;
        isCancelled_ = false;
    }
    changed_.notify_one();
}

bool ReplyWatch::endRead() {
    const std::lock_guard lock(mutex_);
    reading_ = nullptr;
    return isCancelled_;
}

void ReplyWatch::watch() {
    std::unique_lock lock(mutex_);
    while (!isStopping_) {
        if (!reading_) {
            changed_.wait(lock);
        } else if (changed_.wait_until(lock, deadline_) == std::cv_status::timeout && reading_ &&
                   std::chrono::steady_clock::now() >= deadline_) {
            // The stream lives at least while it is read, and endRead waits for this lock.
            mailstream_low_cancel(reading_);
            isCancelled_ = true;
            reading_ = nullptr;
        }
    }
}

void releaseSmtpSession(mailsmtp* session) {
    mailstream_low* low = session->stream ? mailstream_get_low(session->stream) : nullptr;
    SmtpDialogue* dialogue = low && low->driver == &BoundedStream::driver ? BoundedStream::of(low).dialogue : nullptr;
    if (dialogue) dialogue->replyWait = std::min(dialogue->replyWait, kQuitWaitSeconds);
    // A server that let a reply wait is not waited for once more; mailsmtp_free would say QUIT too.
    if (dialogue && dialogue->isReplyLate) {
        mailstream_close(session->stream);
        session->stream = nullptr;
    }
    if (session->stream) mailsmtp_quit(session);
    mailsmtp_free(session);
}

int createSmtpSession(QZ::ICSAppFactory* app, const CMMailInfo& mail, SmtpSession& session) {
    const std::string host = mail.getSMTP();
    if (host.empty()) return fail(app, "SMTP server hostname cannot be empty");
    // libetpan would read the name only up to it, and connect to another host.
    if (host.find('\0') != std::string::npos) return fail(app, "SMTP server hostname holds a zero byte");
    const SecureMethod method = mail.getUseAuth() ? mail.getSecureMethod() : SecureMethod::None;
    if (method < SecureMethod::None || method > SecureMethod::SSL) return fail(app, "SMTP secure method is unknown");

    SmtpDialogue& dialogue = session.dialogue;
    session.handle.reset(mailsmtp_new(0, nullptr));
    if (!session.handle) return toError(app, dialogue, MAILSMTP_ERROR_MEMORY);
    dialogue.replyWait = replyWaitSeconds;
    mailsmtp_set_timeout(session.get(), dialogue.replyWait);
    mailsmtp_set_logger(session.get(), logDialogue, &dialogue);

    logStep("send:smtp:auth:connect:begin");
    if (const int code =
            logOutcome("connect", connect(session.get(), dialogue, host, parsePort(mail.getSMTPPort()), method))) {
        return toError(app, dialogue, code);
    }
    if (method != SecureMethod::None) {
        if (const int error = verifyPeer(app, session.get(), host)) return error;
    }

    logStep("send:smtp:auth:init:begin");
    if (const int code = logOutcome("init", mailsmtp_init(session.get()))) return toError(app, dialogue, code);
    return mail.getUseAuth() ? logIn(app, session, mail) : 0;
}

int transmit(QZ::ICSAppFactory* app, SmtpSession& session, const std::string& sender,
             std::vector<std::string> recipients, std::string_view message) {
    const Handle<clist, smtp_address_list_free> list(smtp_address_list_new());
    if (!list) return toError(app, session.dialogue, MAILSMTP_ERROR_MEMORY);
    for (std::string& recipient : recipients) {
        if (const int code = smtp_address_list_add(list.get(), recipient.data())) {
            return toError(app, session.dialogue, code);
        }
    }
    constexpr int kReturnFullMessage = 1;
    return toError(app, session.dialogue,
                   mailesmtp_send(session.get(), sender.c_str(), kReturnFullMessage, "orlinde-mail", list.get(),
                                  message.data(), message.size()));
}

}  // namespace mail
