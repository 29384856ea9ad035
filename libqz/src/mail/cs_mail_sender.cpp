#include <qz/mail/ics_mail_sender.h>

#include "core/ascii.h"
#include "core/errors.h"
#include "mail/mail_log.h"
#include "mail/mail_message.h"
#include "mail/smtp_session.h"
#include "platform/broken_pipe_guard.h"

namespace {

using QZ::EventLogger::VerboseLevel;
using QZ::Mail::SecureMethod;

std::string nameOf(SecureMethod method) {
    if (method == SecureMethod::STARTTLS) return "TLS";
    return method == SecureMethod::SSL ? "SSL" : "";
}

/// Logs how a step ended, and passes its result on.
int logResult(QZ::ICSAppFactory* app, const std::string& tag, int result) {
    if (result == 0) {
        mail::logStep(tag);
    } else {
        const STError error = errorCenter(app).peekError(result);
        qzLogCritical(mail::kLogPrefix + tag + ":error_code=" + error.code + ":error_msg=" + error.message);
    }
    return result;
}

/// Whether the port is a well-known one for another secure method.
bool isPortSuspect(const CMMailInfo& mail) {
    const std::string port(ascii::trim(mail.getSMTPPort()));
    switch (mail.getSecureMethod()) {
        case SecureMethod::None: return port == "465" || port == "587";
        case SecureMethod::STARTTLS: return port == "465";
        case SecureMethod::SSL: return port == "587";
    }
    return false;
}

int addPortHint(QZ::ICSAppFactory* app, int result) {
    const STError error = errorCenter(app).retrieveError(result);
    return failWithCode(app, error.code, error.message + ". Please try to use TLS or SSL secure connection");
}

}  // namespace

int CSMailSender::send(CMMailInfo* mail) {
    if (!mail) return fail(app_, "Mail information cannot be null");

    const auto begin = qzLog(std::string(mail::kLogPrefix) + "send:begin", VerboseLevel::Normal);
    mail::logStep("send:smtp:server:" + mail->getSMTP());
    mail::logStep("send:smtp:port:" + mail->getSMTPPort());
    mail::logStep("send:smtp:secure:" + nameOf(mail->getSecureMethod()));

    int result = deliver(*mail);
    if (result != 0 && isPortSuspect(*mail)) result = addPortHint(app_, result);

    qzLog(std::string(mail::kLogPrefix) + "send:end", begin, VerboseLevel::Normal);
    return result;
}

int CSMailSender::deliver(const CMMailInfo& mail) {
    const mail::Parties parties(mail, parseMails(mail.getMailFrom()), parseMails(mail.getMailTo()),
                                parseMails(mail.getMailCC()));
    // A message needs a From address; without one no server need be bothered.
    if (const std::string problem = parties.findSenderProblem(); !problem.empty()) return fail(app_, problem);
    std::vector<std::string> recipients = parties.obtainRecipients();
    if (const std::string problem = mail::findEnvelopeProblem(parties.sender.second, recipients); !problem.empty()) {
        return fail(app_, problem);
    }

    const platform::BrokenPipeGuard guard;
    mail::SmtpSession session;
    if (const int error = logResult(app_, "send:create_smtp_session", mail::createSmtpSession(app_, mail, session))) {
        return error;
    }

    mail::MessageText message;
    if (const int error =
            logResult(app_, "send:construct_content", mail::constructContent(app_, mail, parties, message))) {
        return error;
    }
    return mail::transmit(app_, session, parties.sender.second, std::move(recipients), {message->str, message->len});
}

ICSMailSender* CSMailSenderFactory::create() {
    return new CSMailSender(app_);
}
