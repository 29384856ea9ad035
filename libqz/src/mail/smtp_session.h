#pragma once

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <libetpan/libetpan.h>

#include <qz/core/ics_app_factory.h>
#include <qz/mail/cm_mail_info.h>

#include "core/own.h"
#include "mail/smtp_wait.h"

namespace mail {

/// Says QUIT, then frees the session.
void releaseSmtpSession(mailsmtp* session);

/// Ends a read that runs past the deadline of its reply. libetpan's own wait starts anew for each piece
/// that arrives, and over TLS one read waits for a whole encrypted record, however slowly it comes.
class ReplyWatch {
public:
    ReplyWatch();
    ReplyWatch(const ReplyWatch&) = delete;
    ReplyWatch& operator=(const ReplyWatch&) = delete;
    ~ReplyWatch();

    /// `low` is read until `deadline`; past it, the read is cancelled.
    void beginRead(mailstream_low* low, std::chrono::steady_clock::time_point deadline);
    /// Whether the read was cancelled.
    bool endRead();

private:
    void watch();

    std::mutex mutex_;
    std::condition_variable changed_;
    mailstream_low* reading_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
    bool isCancelled_ = false;
    bool isStopping_ = false;
    std::thread thread_;  ///< Last, so that it starts once the rest is there.
};

/// What the sender knows of one SMTP dialogue while libetpan holds it.
struct SmtpDialogue {
    bool isLoggingIn = false;  ///< Nothing of the login exchange is logged, whatever the mechanism.
    size_t replyLength = 0;    ///< The bytes read since the last command.
    bool isReplyTooLong = false;
    bool isCommandCut = false;        ///< libetpan cut a command of the login, which then was not sent.
    time_t replyWait = kWaitSeconds;  ///< How long a whole reply may take.
    std::chrono::steady_clock::time_point replyDeadline;  ///< When the reply now awaited is late.
    bool isReplyLate = false;                             ///< Then nothing more is read.
    ReplyWatch watch;
};

/// One connection to a server. It is never moved: libetpan's stream refers to its dialogue.
struct SmtpSession {
    SmtpSession() = default;
    SmtpSession(const SmtpSession&) = delete;
    SmtpSession& operator=(const SmtpSession&) = delete;

    mailsmtp* get() const { return handle.get(); }

    SmtpDialogue dialogue;  ///< Before the handle, so that it outlives the QUIT.
    Handle<mailsmtp, releaseSmtpSession> handle;
};

/// The most that one reply may hold, all its lines together. RFC 5321 allows 512 bytes a line, and
/// a greeting or a list of extensions takes a few lines.
inline constexpr size_t kMaxReplyLength = 64 * 1024;

/// Connects, greets and, where the mail asks for it, secures the connection and logs in.
int createSmtpSession(QZ::ICSAppFactory* app, const CMMailInfo& mail, SmtpSession& session);

int transmit(QZ::ICSAppFactory* app, SmtpSession& session, const std::string& sender,
             std::vector<std::string> recipients, std::string_view message);

}  // namespace mail
