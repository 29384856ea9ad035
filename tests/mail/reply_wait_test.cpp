#include <future>
#include <optional>

#include <gmock/gmock.h>

#include <qz/mail/ics_mail_sender.h>

#include "mail/smtp_wait.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/process.h"
#include "support/services.h"

namespace {

using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using namespace std::chrono_literals;
using namespace std::string_literals;

/// The sender with its wait for a reply shortened to two seconds.
class MailWait : public testing::Test {
protected:
    MailWait() {
        mail::replyWaitSeconds = 2;
        mail.setSMTP("localhost");
        mail.setMailFrom("ann@example.org");
        mail.setMailTo("bob@example.org");
    }
    ~MailWait() override { mail::replyWaitSeconds = mail::kWaitSeconds; }

    std::string send() {
        return test::takeError(test::own(test::app()->obtainCSMailSenderFactory()->create())->send(&mail)).message;
    }

    const test::TempDirectory folder;
    CMMailInfo mail;
};

TEST_F(MailWait, AReplyThatTricklesInFailsOnceTheWholeWaitIsOver) {
    // The server's certificate for STARTTLS, which the sender is told to trust.
    const std::string certificate = folder / "server.pem";
    test::run({"openssl", "req", "-x509", "-newkey", "ed25519", "-nodes", "-subj", "/CN=localhost", "-addext",
               "subjectAltName=DNS:localhost", "-keyout", certificate, "-out", certificate});
    setenv("SSL_CERT_FILE", certificate.c_str(), 1);

    const test::LogCapture log;
    for (const char* mode : {"slow-greeting", "slow-ehlo", "slow-starttls", "slow-record"}) {
        // Declared before the server, so that a send still stuck at the end sees it hang up.
        std::future<std::string> result;
        test::ChildProcess peer({QZ_TEST_PYTHON, QZ_TEST_SOURCE_DIR "/mail/misbehaving_smtp.py", mode, certificate});
        mail.setSMTPPort(peer.readLine());
        mail.setUseAuth(mode == "slow-starttls"s || mode == "slow-record"s);
        mail.setSecureMethod(QZ::Mail::SecureMethod::STARTTLS);
        result = std::async(std::launch::async, [this] { return send(); });
        // Each byte comes well within the wait, but the reply never ends; over TLS libetpan would wait
        // for the rest of a record as long as its pieces come.
        ASSERT_EQ(result.wait_for(20s), std::future_status::ready) << mode;
        EXPECT_EQ(result.get(), "SMTP server reply did not arrive within 2 seconds") << mode;
    }
    // A server that lets a reply wait is not asked to answer QUIT as well.
    EXPECT_THAT(log.messages(), Not(Contains(HasSubstr("QUIT"))));
}

TEST_F(MailWait, AServerThatAnswersInTimeGetsTheMail) {
    test::ChildProcess server({QZ_TEST_PYTHON, QZ_TEST_SOURCE_DIR "/mail/smtp_server.py", "none", folder.path()});
    mail.setSMTPPort(server.readLine());
    mail.setMailSubject("Report");
    const test::LogCapture log;
    ASSERT_EQ(send(), "");
    EXPECT_THAT(test::readFile(folder / "summary"), HasSubstr("\nSubject: Report\n"));
    EXPECT_THAT(log.messages(), Contains(HasSubstr("send:content_log:QUIT")));
}

}  // namespace
