#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <libetpan/libetpan.h>

#include <qz/core/ics_app_factory.h>
#include <qz/mail/cm_mail_info.h>

#include "core/own.h"

namespace mail {

/// Says QUIT, then frees the session.
void releaseSmtpSession(mailsmtp* session);

using SmtpSession = Handle<mailsmtp, releaseSmtpSession>;

/// Connects, greets and, where the mail asks for it, secures the connection and logs in.
int createSmtpSession(QZ::ICSAppFactory* app, const CMMailInfo& mail, SmtpSession& session);

int transmit(QZ::ICSAppFactory* app, const SmtpSession& session, const std::string& sender,
             std::vector<std::string> recipients, std::string_view message);

}  // namespace mail
