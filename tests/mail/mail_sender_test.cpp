#include <optional>

#include <gmock/gmock.h>

#include <qz/mail/ics_mail_sender.h>
#include <qz/security/ics_security_center.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/process.h"
#include "support/services.h"

namespace {

using QZ::Mail::SecureMethod;
using test::readFile;
using test::takeError;
using testing::AnyOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using namespace std::string_literals;

class Mail : public testing::Test {
protected:
    Mail() {
        mail.setSMTP("localhost");
        mail.setMailFrom("Ann Lee <ann@example.org>");
        mail.setMailTo("bob@example.org");
        mail.setUserName("ann@example.org");
        mail.setPassword(
            test::app()->obtainCSSecurityCenterFactory()->obtainCSSecurityCenter()->encryptToHexWithDefaultKey(
                "hunter2-secret"));
    }

    /// Over TLS the server shows a certificate for "localhost", which the sender is told to trust.
    void startServer(SecureMethod method) {
        const std::string certificate = folder / "server.pem";
        test::run({"openssl", "req", "-x509", "-newkey", "ed25519", "-nodes", "-subj", "/CN=localhost", "-addext",
                   "subjectAltName=DNS:localhost", "-keyout", certificate, "-out", certificate});
        setenv("SSL_CERT_FILE", certificate.c_str(), 1);

        const char* names[] = {"none", "starttls", "ssl"};
        server.emplace(std::vector<std::string>{QZ_TEST_PYTHON, QZ_TEST_SOURCE_DIR "/mail/smtp_server.py",
                                                names[static_cast<int>(method)], folder.path()});
        mail.setSMTPPort(server->readLine());
        mail.setSecureMethod(method);
    }

    std::string send() {
        return takeError(test::own(test::app()->obtainCSMailSenderFactory()->create())->send(&mail)).message;
    }

    const test::TempDirectory folder;
    std::optional<test::ChildProcess> server;
    CMMailInfo mail;
};

TEST_F(Mail, BodyAndAttachmentsArriveByteForByte) {
    startServer(SecureMethod::None);
    const std::string marked = "\xEF\xBB\xBFmark\0zero\r\n.\r\n"s;
    test::writeFile(folder / "files/a b.bin", marked);
    test::writeFile(folder / "files/empty", "");
    mail.getAttachments() = {test::withBackslashes(folder / "files/a b.bin"), folder / "files/empty"};
    mail.setMailTo(R"("Roe, Bob" <bob@example.org>; cy@example.org)");
    mail.setMailCC("di@example.org");
    mail.setMailSubject("Report");
    mail.setMailBody("Grüße\n.\nAnn");

    ASSERT_EQ(send(), "");
    EXPECT_EQ(readFile(folder / "summary"), R"(envelope ann@example.org > bob@example.org cy@example.org di@example.org
From: Ann Lee <ann@example.org>
Sender: Ann Lee <ann@example.org>
To: "Roe, Bob" <bob@example.org>, cy@example.org
Cc: di@example.org
Subject: Report
MIME-Version: 1.0
multipart/mixed
multipart/alternative
text/plain
application/octet-stream a b.bin
application/octet-stream empty
)");
    EXPECT_EQ(readFile(folder / "part2"), mail.getMailBody());
    EXPECT_EQ(readFile(folder / "part3"), marked);
    EXPECT_EQ(readFile(folder / "part4"), "");
}

TEST_F(Mail, LineBreaksAddNoHeaderAndNoCommand) {
    startServer(SecureMethod::None);
    test::writeFile(folder / "a\r\nBcc: x", "");
    mail.getAttachments() = {folder / "a\r\nBcc: x"};
    mail.setMailSubject("Hello\r\nBcc: x");
    mail.setMailTo("\"Bob\r\nBcc: x\" <bob@example.org>");
    const test::LogCapture log;
    ASSERT_EQ(send(), "");

    mail.setMailFrom("<ann@example.org\r\nRCPT TO:eve@example.org>");
    send();
    EXPECT_THAT(log.messages(), Not(Contains(AnyOf(HasSubstr("\nBcc"), HasSubstr("\nRCPT")))));
}

TEST_F(Mail, FailuresSayWhatWentWrong) {
    startServer(SecureMethod::None);
    mail.getAttachments() = {folder / "missing"};
    EXPECT_EQ(send(), folder / "missing" + " does not exist");

    mail.setUseAuth(true);
    mail.setSecureMethod(static_cast<SecureMethod>(3));
    EXPECT_EQ(send(), "SMTP secure method is unknown");

    mail.setSMTP("");
    mail.setSMTPPort(" 465");
    mail.setSecureMethod(SecureMethod::STARTTLS);
    EXPECT_EQ(send(), "SMTP server hostname cannot be empty. Please try to use TLS or SSL secure connection");
}

class MailLogin : public Mail, public testing::WithParamInterface<SecureMethod> {
protected:
    MailLogin() {
        startServer(GetParam());
        mail.setUseAuth(true);
    }
};
class SecureMail : public MailLogin {};

INSTANTIATE_TEST_SUITE_P(, MailLogin, testing::Values(SecureMethod::None, SecureMethod::STARTTLS, SecureMethod::SSL));
INSTANTIATE_TEST_SUITE_P(, SecureMail, testing::Values(SecureMethod::STARTTLS, SecureMethod::SSL));

TEST_P(MailLogin, OnlyTheRightPasswordPassesAndItIsNeverLogged) {
    const test::LogCapture log;
    mail.setMailFrom("Ann");
    ASSERT_EQ(send(), "");
    EXPECT_THAT(readFile(folder / "summary"), HasSubstr("From: Ann <ann@example.org>"));
    // The password, and the middle of its Base64 at each of the three alignments.
    EXPECT_THAT(log.messages(), Not(Contains(AnyOf(HasSubstr("hunter2"), HasSubstr("aHVudGVyMi1z"),
                                                   HasSubstr("dW50ZXIyLXNl"), HasSubstr("bnRlcjItc2Vj")))));

    mail.setPassword("wrong");
    EXPECT_NE(send(), "");
    EXPECT_THAT(log.messages(), Contains(HasSubstr("Mail Sender | send:smtp:auth:login:end:error_code:")).Times(3));
}

TEST_P(SecureMail, ThePasswordNeverReachesAnUnverifiedServer) {
    mail.setSMTP("127.0.0.1");
    EXPECT_THAT(send(), HasSubstr("cannot be verified: IP address mismatch"));
    mail.setSMTP("localhost");
    unsetenv("SSL_CERT_FILE");
    EXPECT_THAT(send(), HasSubstr("cannot be verified: self-signed certificate"));
    EXPECT_FALSE(std::filesystem::exists(folder / "login"));
}

TEST_P(SecureMail, TheHandshakeNamesTheServerUnlessItIsNumeric) {
    ASSERT_EQ(send(), "");
    EXPECT_EQ(readFile(folder / "server-name"), "localhost");
    mail.setSMTP("127.0.0.1");
    send();
    EXPECT_EQ(readFile(folder / "server-name"), "");
}

TEST(MailAddresses, EachAddressTakesTheWordsBeforeIt) {
    struct Sender : CSMailSender {
        using CSMailSender::CSMailSender;
        using CSMailSender::parseMails;
    } sender(test::app());

    const std::string longAddress = std::string(1'000'000, 'a') + "@b";
    const std::pair<std::string, std::vector<std::pair<std::string, std::string>>> cases[] = {
        {" Ann  Lee<a@x>, b@x;c@x word ", {{"Ann Lee", "a@x"}, {"", "b@x"}, {"", "c@x"}}},
        {R"("Zoë \"Z\", Jr" <z@x>)", {{R"(Zoë "Z", Jr)", "z@x"}}},
        {R"("a@x" <b@x> Zoë <>)", {{"", "a@x"}, {"", "b@x"}, {"Zo", ""}}},
        {R"(<a"@x> b@x)", {{"", R"(<a"@x> b@x)"}}},
        {"@x x@", {}},
        {longAddress, {{"", longAddress}}}};
    for (const auto& [text, mailboxes] : cases) EXPECT_EQ(sender.parseMails(text), mailboxes);
}

}  // namespace
