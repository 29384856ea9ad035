#include "mail/smtp_login.h"

#include <qz/text/ics_data_converter.h>

// libetpan exports them, but its installed headers leave out the declarations.
extern "C" int mailsmtp_send_command_private(mailsmtp* session, char* command);
extern "C" int mailsmtp_read_response(mailsmtp* session);

namespace mail {
namespace {

/// A reply of the server to a step of a login, as libetpan's own mechanisms read it.
int toCode(int reply) {
    switch (reply) {
        case 0: return MAILSMTP_ERROR_STREAM;
        case 235: return MAILSMTP_NO_ERROR;
        case 432: return MAILSMTP_ERROR_AUTH_TRANSITION_NEEDED;
        case 454: return MAILSMTP_ERROR_AUTH_TEMPORARY_FAILTURE;
        case 504: return MAILSMTP_ERROR_AUTH_NOT_SUPPORTED;
        case 530: return MAILSMTP_ERROR_AUTH_REQUIRED;
        case 534: return MAILSMTP_ERROR_AUTH_TOO_WEAK;
        case 535: return MAILSMTP_ERROR_AUTH_LOGIN;
        case 538: return MAILSMTP_ERROR_AUTH_ENCRYPTION_REQUIRED;
        default: return MAILSMTP_ERROR_UNEXPECTED_CODE;
    }
}

constexpr int kContinue = 334;

class Login {
public:
    Login(QZ::ICSAppFactory* app, mailsmtp* session)
        : session_(session), converter_(*app->obtainCSDataConverterFactory()->obtainCSDataConverter()) {}

    /// Sends `line` and its line end, and returns the code of the reply, or 0 when none came.
    int say(std::string line) {
        line += "\r\n";
        // Kept from libetpan's own log: every line of a login may show or betray the password.
        if (mailsmtp_send_command_private(session_, line.data()) != 0) return 0;
        return mailsmtp_read_response(session_);
    }

    std::string encode(const std::string& text) { return converter_.encodeToBase64(text); }

    int plain(const std::string& user, const std::string& password) {
        const std::string response = encode(std::string(1, '\0') + user + '\0' + password);
        // A response too long for the command line follows on a line of its own.
        if (response.size() + 13 <= kMaxAuthLine) return toCode(say("AUTH PLAIN " + response));
        const int reply = say("AUTH PLAIN");
        return toCode(reply == kContinue ? say(response) : reply);
    }

    int login(const std::string& user, const std::string& password) {
        int reply = say("AUTH LOGIN");
        if (reply == kContinue) reply = say(encode(user));
        if (reply == kContinue) reply = say(encode(password));
        return toCode(reply);
    }

private:
    mailsmtp* const session_;
    ICSDataConverter& converter_;
};

}  // namespace

int authenticate(QZ::ICSAppFactory* app, mailsmtp* session, const std::string& user, const std::string& password) {
    const int offered = session->auth;
    // Those that libetpan prefers answer a challenge with a digest, whose line does not grow with the password.
    if (offered == MAILSMTP_AUTH_NOT_CHECKED || (offered & (MAILSMTP_AUTH_DIGEST_MD5 | MAILSMTP_AUTH_CRAM_MD5)) != 0) {
        return mailsmtp_auth(session, user.c_str(), password.c_str());
    }
    Login login(app, session);
    if ((offered & MAILSMTP_AUTH_PLAIN) != 0) return login.plain(user, password);
    if ((offered & MAILSMTP_AUTH_LOGIN) != 0) return login.login(user, password);
    return MAILSMTP_ERROR_AUTH_NOT_SUPPORTED;
}

}  // namespace mail
