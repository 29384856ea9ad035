#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <libetpan/libetpan.h>

#include <qz/core/ics_app_factory.h>
#include <qz/mail/cm_mail_info.h>

#include "core/own.h"
#include "mail/smtp_wait.h"

namespace mail {

/// Says QUIT, then frees the session.
void releaseSmtpSession(mailsmtp* session);

/// What the sender knows of one SMTP dialogue while libetpan holds it.
struct SmtpDialogue {
    bool isLoggingIn = false;  ///< Nothing of the login exchange is logged, whatever the mechanism.
    size_t replyLength = 0;    ///< The bytes read since the last command.
    bool isReplyTooLong = false;
    time_t replyWait = kWaitSeconds;                      ///< How long a whole reply may take.
    std::chrono::steady_clock::time_point replyDeadline;  ///< When the reply now awaited is late.
    bool isReplyLate = false;                             ///< Then nothing more is read.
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
