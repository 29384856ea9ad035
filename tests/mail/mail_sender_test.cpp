/*
 * Sends mail through the library to a Python SMTP server that runs as a child process, and checks
 * both the error message and what the server left in a shared temporary folder. The fixture holds
 * one mail description; a test changes it, starts a server, which also fills in the port and the
 * secure method, and then calls send(). An empty message means success. Files such as "summary",
 * "message" and "login" stay in the folder between sends, so a test that sends more than once has
 * to mind what an earlier send wrote. Captured log lines show how far a send got and what it gave
 * away.
 */
#include <algorithm>
#include <optional>
#include <sstream>

#include <gmock/gmock.h>
#include <sys/stat.h>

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
    // Gives a mail that is complete except for port and secure method, which depend on the server.
    // Authentication is not switched on here; tests that need a login do so themselves.
    Mail() {
        mail.setSMTP("localhost");
        mail.setMailFrom("Ann Lee <ann@example.org>");
        mail.setMailTo("bob@example.org");
        mail.setUserName("ann@example.org");
        // The mail description takes the password encrypted, as hex under the default key, not as
        // plain text.
        mail.setPassword(
            test::app()->obtainCSSecurityCenterFactory()->obtainCSSecurityCenter()->encryptToHexWithDefaultKey(
                "hunter2-secret"));
    }

    /// Over TLS the server shows a certificate for "localhost", which the sender is told to trust.
    void startServer(SecureMethod method, const std::string& mechanism = "") {
        // Must come before the server starts: the server is told only the folder, and over TLS it
        // needs the certificate from there.
        makeCertificate();

        // Indexed by the value of the secure method, so the order has to follow the enumeration: 0
        // is None, 1 is STARTTLS, 2 is SSL.
        const char* names[] = {"none", "starttls", "ssl"};
        std::vector<std::string> command{QZ_TEST_PYTHON, QZ_TEST_SOURCE_DIR "/mail/smtp_server.py",
                                         names[static_cast<int>(method)], folder.path()};
        if (!mechanism.empty()) command.push_back(mechanism);
        // Emplacing destroys the process of an earlier call first, so a test may call startServer
        // repeatedly, for example once for each login mechanism.
        server.emplace(std::move(command));
        // The server reports its port as its first line of output. Reading it here also makes the
        // test wait until the server has got that far.
        mail.setSMTPPort(server->readLine());
        mail.setSecureMethod(method);
    }

    /// server.pem in the folder, which the sender is told to trust.
    std::string makeCertificate() {
        const std::string certificate = folder / "server.pem";
        test::run({"openssl", "req", "-x509", "-newkey", "ed25519", "-nodes", "-subj", "/CN=localhost", "-addext",
                   "subjectAltName=DNS:localhost", "-keyout", certificate, "-out", certificate});
        // The variable holds for the whole process, hence the overwrite flag: each test has a
        // folder of its own and must replace the path that an earlier test set.
        setenv("SSL_CERT_FILE", certificate.c_str(), 1);
        return certificate;
    }

    // Creates a new sender for each call, so that only the mail description carries over from one
    // send to the next. Returns the message of the error, or an empty string on success.
    std::string send() {
        return takeError(test::own(test::app()->obtainCSMailSenderFactory()->create())->send(&mail)).message;
    }

    // Declared before the server, so that it is destroyed after it and the server never outlives
    // the folder it writes to.
    const test::TempDirectory folder;
    std::optional<test::ChildProcess> server;
    CMMailInfo mail;
};

TEST_F(Mail, BodyAndAttachmentsArriveByteForByte) {
    startServer(SecureMethod::None);
    // Holds what a text conversion would damage: a byte order mark, a zero byte, and a line with a
    // lone dot, which ends the data in SMTP unless it is escaped. The suffix keeps all 17 bytes;
    // as a plain C string the text would end after "mark".
    const std::string marked = "\xEF\xBB\xBFmark\0zero\r\n.\r\n"s;
    test::writeFile(folder / "files/a b.bin", marked);
    test::writeFile(folder / "files/empty", "");
    // One path has backslashes as separators, and the summary must still show the bare file name.
    // The empty file must arrive as a part of its own.
    mail.getAttachments() = {test::withBackslashes(folder / "files/a b.bin"), folder / "files/empty"};
    // Both separators occur here, and the comma inside the quotes is not one of them. The header
    // below joins the two entries with a comma in place of the semicolon.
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
    // Parts are numbered from 0 in the order of the types listed above: multipart/mixed is 0,
    // multipart/alternative 1, the text 2, and the attachments 3 and 4.
    EXPECT_EQ(readFile(folder / "part2"), mail.getMailBody());
    EXPECT_EQ(readFile(folder / "part3"), marked);
    EXPECT_EQ(readFile(folder / "part4"), "");
}

TEST_F(Mail, NamesAndSubjectsInAnyScriptReadBackWhole) {
    startServer(SecureMethod::None);
    const std::string longName = "Lee, " + std::string(450, 'a');
    // Each round adds 20 bytes, 12 of them for four characters of three bytes each, so 100 rounds
    // reach 2000 and the whole subject has 2003. It has to be split over many header lines, and no
    // cut may damage a character.
    const std::string longSubject = [] {
        std::string text;
        while (text.size() < 2000) text += "日本語とEnglish ";
        return text + "end";
    }();
    // 30 + 2 + 200 + 6 + 4 = 242 bytes, long enough to need splitting in a header, yet below the
    // 255 bytes that common file systems allow for a name.
    const std::string longFileName = std::string(30, 'x') + "ü" + std::string(200, 'y') + "漢字.txt";
    for (const std::string name : {"Grüße.txt", "日本語.pdf", "plain name.txt", longFileName.c_str()}) {
        // Each file holds its own name as content, so a part read back below also tells which file
        // it came from.
        test::writeFile(folder / ("files/" + name), name);
        mail.getAttachments().push_back(folder / ("files/" + name));
    }
    mail.setMailFrom("Jürgen Müller <jm@example.org>");
    mail.setMailTo(R"("Zoë, Q" <zq@example.org>, 山田 太郎 <yamada@example.org>, "Bob \"Z\" Roe" <bz@example.org>)");
    mail.setMailCC("\"" + longName + "\" <lee@example.org>");

    // Pairs of the subject set and the subject a reader must see. Repeated, leading and trailing
    // blanks have to survive, and text that looks like an encoded word must come back as written
    // instead of being decoded. The last two have words too long for a folded line, with no blank
    // to break them at.
    const std::pair<std::string, std::string> subjects[] = {
        {"Report", "Report"},
        {"Größe  and   spacing ", "Größe  and   spacing "},
        {"  two  blanks", "  two  blanks"},
        {"=?UTF-8?B?eA==?= stays", "=?UTF-8?B?eA==?= stays"},
        {longSubject, longSubject},
        {std::string(80, 'v') + " " + std::string(90, 'u'), std::string(80, 'v') + " " + std::string(90, 'u')},
        {std::string(2000, 'w'), std::string(2000, 'w')}};
    for (const auto& [subject, seen] : subjects) {
        mail.setMailSubject(subject);
        ASSERT_EQ(send(), "") << subject;
        const std::string summary = readFile(folder / "summary");
        EXPECT_THAT(summary, HasSubstr("\nSubject: " + seen + "\n"));
        EXPECT_THAT(summary, HasSubstr("\nFrom: Jürgen Müller <jm@example.org>\n"));
        EXPECT_THAT(summary, HasSubstr("\nSender: Jürgen Müller <jm@example.org>\n"));
        EXPECT_THAT(
            summary,
            HasSubstr(
                R"(To: "Zoë, Q" <zq@example.org>, 山田 太郎 <yamada@example.org>, "Bob \"Z\" Roe" <bz@example.org>)"));
        EXPECT_THAT(summary, HasSubstr("\nCc: \"" + longName + "\" <lee@example.org>\n"));
        EXPECT_THAT(summary, HasSubstr("\napplication/octet-stream Grüße.txt\napplication/octet-stream 日本語.pdf\n"
                                       "application/octet-stream plain name.txt\napplication/octet-stream " +
                                       longFileName + "\n"));
        // The fourth attachment: three parts come before the first one, so the attachments are
        // parts 3 to 6.
        EXPECT_EQ(readFile(folder / "part6"), longFileName);

        // What a strict reader demands: 7-bit text in lines of at most 998 bytes.
        std::istringstream message(readFile(folder / "message"));
        for (std::string line; std::getline(message, line);) {
            // Reading up to the line feed leaves the carriage return in the string, so 998 bytes
            // of text count as 999.
            EXPECT_LE(line.size(), 999U);
            // With a signed char, bytes from 128 up are negative and fail here together with the
            // zero byte.
            EXPECT_TRUE(std::ranges::all_of(line, [](char byte) { return byte > 0; })) << line;
        }
    }
    // Plain ASCII goes out as it is.
    mail.setMailSubject("Report");
    ASSERT_EQ(send(), "");
    EXPECT_THAT(readFile(folder / "message"), HasSubstr("\r\nSubject: Report\r\n"));
    EXPECT_THAT(readFile(folder / "message"), HasSubstr("filename=\"plain name.txt\""));
}

TEST_F(Mail, ASenderIsNeededBeforeAnyServerIsAsked) {
    startServer(SecureMethod::None);
    const test::LogCapture log;
    // None of these holds an address: blanks or a tab between the brackets count as nothing, and a
    // name alone is not enough while authentication is off.
    for (const char* sender : {"", "Ann", "Ann <>", "Ann < >", "Ann <\t>"}) {
        mail.setMailFrom(sender);
        EXPECT_EQ(send(), "Mail sender address cannot be empty") << sender;
    }
    // The From field and the envelope must name the same address; libetpan would read these otherwise.
    for (const char* sender : {"Ann <a b@example.org>", "ann@example.org>"}) {
        mail.setMailFrom(sender);
        EXPECT_THAT(send(), HasSubstr("Mail sender address is invalid")) << sender;
    }
    EXPECT_THAT(log.messages(), Not(Contains(HasSubstr("connect:begin"))));
    EXPECT_FALSE(std::filesystem::exists(folder / "summary"));

    // The same sender "Ann" that failed above now passes, because with authentication on the user
    // name stands in for the missing address.
    mail.setUseAuth(true);
    mail.setMailFrom("Ann");
    EXPECT_EQ(send(), "");
}

TEST_F(Mail, AnEntryWithoutAnAddressIsLeftOut) {
    startServer(SecureMethod::None);
    // libetpan would read "<>" as the address "<", and "a b" as "ab".
    mail.setMailTo("bob@example.org, Zoë <>, Roe < >, <a b@example.org>, Cy < cy@example.org >");
    mail.setMailCC("<>");
    mail.setMailSubject("Report");
    ASSERT_EQ(send(), "");
    const std::string summary = readFile(folder / "summary");
    EXPECT_THAT(summary, testing::StartsWith("envelope ann@example.org > bob@example.org cy@example.org\n"));
    // Only two of the five entries remain, and the blanks inside the brackets of the last are
    // gone. Cc is left with no address, so it gets no header at all: Subject follows To directly.
    EXPECT_THAT(summary, HasSubstr("\nTo: bob@example.org, Cy <cy@example.org>\nSubject: Report\n"));
}

TEST_F(Mail, AnAddressOfNestedCommentsIsLeftOutWhateverTheirDepth) {
    // libetpan reads a comment within a comment by recursion, and drops comments from an address.
    const std::string comments(1'000'000, '(');
    startServer(SecureMethod::None);
    mail.setMailFrom("Ann <ann@example.org" + comments + ">");
    EXPECT_THAT(send(), HasSubstr("Mail sender address is invalid"));

    mail.setMailFrom("Ann Lee <ann@example.org>");
    mail.setMailTo("bob@example.org, Eve <eve@example.org" + comments + ">, cy@example.org" + comments);
    mail.setMailCC("<(c)dan@example.org>");
    ASSERT_EQ(send(), "");
    EXPECT_THAT(readFile(folder / "summary"), testing::StartsWith("envelope ann@example.org > bob@example.org\n"));
}

TEST_F(Mail, LineBreaksAddNoHeaderAndNoCommand) {
    startServer(SecureMethod::None);
    // The line break is part of the file name itself. Copied unchanged into the header of the
    // attachment, it would start a header line "Bcc: x"; the subject and the display name below
    // try the same.
    test::writeFile(folder / "a\r\nBcc: x", "");
    mail.getAttachments() = {folder / "a\r\nBcc: x"};
    mail.setMailSubject("Hello\r\nBcc: x");
    mail.setMailTo("\"Bob\r\nBcc: x\" <bob@example.org>");
    const test::LogCapture log;
    ASSERT_EQ(send(), "");

    mail.setMailFrom("<ann@example.org\r\nRCPT TO:eve@example.org>");
    // The result does not matter here. Whether the send is refused or not, the log must show no
    // line break that is followed by a command.
    send();
    EXPECT_THAT(log.messages(), Not(Contains(AnyOf(HasSubstr("\nBcc"), HasSubstr("\nRCPT")))));
}

TEST_F(Mail, FailuresSayWhatWentWrong) {
    startServer(SecureMethod::None);
    mail.getAttachments() = {folder / "missing"};
    EXPECT_EQ(send(), folder / "missing" + " does not exist");
    // A pipe gives what its writer sends, maybe nothing, maybe without end; so does a device.
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    // Opening a pipe without a writer would block, so the kind of file has to be known before its
    // content is asked for.
    for (const std::string& path : {folder / "pipe", "/dev/zero"s}) {
        mail.getAttachments() = {path};
        EXPECT_EQ(send(), path + " is not a regular file");
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "summary"));

    // Without the missing or special attachment, the errors below can come only from the fields
    // set next.
    mail.getAttachments().clear();
    mail.setUseAuth(true);
    // libetpan would read these only up to the zero byte.
    mail.setUserName("ann@example.org\0eve"s);
    EXPECT_EQ(send(), "SMTP user name or password holds a zero byte");
    mail.setUserName("ann@example.org");
    mail.setSMTP("localhost\0.example.org"s);
    EXPECT_EQ(send(), "SMTP server hostname holds a zero byte");
    mail.setSMTP("localhost");

    // The known methods have the values 0 to 2, so 3 is the first one outside them.
    mail.setSecureMethod(static_cast<SecureMethod>(3));
    EXPECT_EQ(send(), "SMTP secure method is unknown");

    mail.setSMTP("");
    mail.setSMTPPort(" 465");
    mail.setSecureMethod(SecureMethod::STARTTLS);
    // The empty host is what gets reported, not the port with its leading blank.
    EXPECT_EQ(send(), "SMTP server hostname cannot be empty. Please try to use TLS or SSL secure connection");
}

TEST_F(Mail, AReplyThatNeverEndsFailsTheSend) {
    const test::LogCapture log;
    for (const char* mode : {"line", "greeting", "ehlo"}) {
        test::ChildProcess peer({QZ_TEST_PYTHON, QZ_TEST_SOURCE_DIR "/mail/misbehaving_smtp.py", mode});
        mail.setSMTPPort(peer.readLine());
        EXPECT_EQ(send(), "SMTP server reply is longer than 65536 bytes") << mode;
    }
    // Also on the encrypted stream that STARTTLS puts in place.
    test::ChildProcess peer(
        {QZ_TEST_PYTHON, QZ_TEST_SOURCE_DIR "/mail/misbehaving_smtp.py", "starttls", makeCertificate()});
    mail.setSMTPPort(peer.readLine());
    mail.setUseAuth(true);
    mail.setSecureMethod(SecureMethod::STARTTLS);
    EXPECT_EQ(send(), "SMTP server reply is longer than 65536 bytes");
    // What was read of the reply is logged, and no more.
    size_t logged = 0;
    // Four sends share this capture, three from the loop and the one over STARTTLS, so the bound
    // of 524,288 bytes leaves twice the reply limit for each.
    for (const std::string& message : log.messages()) logged += message.size();
    EXPECT_LT(logged, 8 * 65536U);
}

TEST_F(Mail, NoLineOfTheLoginExchangeIsLoggedWhateverTheMechanism) {
    for (const char* mechanism : {"LOGIN", "CRAM-MD5", "PLAIN"}) {
        SCOPED_TRACE(mechanism);
        // Removes what the round before left, so that the check below proves a login in this
        // round.
        std::filesystem::remove(folder / "login");
        startServer(SecureMethod::None, mechanism);
        mail.setUseAuth(true);
        const test::LogCapture log;
        ASSERT_EQ(send(), "");
        EXPECT_TRUE(std::filesystem::exists(folder / "login"));

        const std::vector<std::string> lines = log.messages();
        const auto begin = std::ranges::find_if(lines, [](const std::string& line) {
            return line.find("send:smtp:auth:login:begin") != std::string::npos;
        });
        const auto end = std::find_if(begin, lines.end(), [](const std::string& line) {
            return line.find("send:smtp:auth:login:end:ok") != std::string::npos;
        });
        // Also covers a missing begin line: the second search then starts at the end of the list
        // and returns it.
        ASSERT_NE(end, lines.end());
        // The parentheses matter: braces would make a vector of two iterators instead of one with
        // the lines between them.
        EXPECT_THAT(std::vector(begin, end), Not(Contains(HasSubstr("content_log"))));
        // The rest of the dialogue is still there.
        EXPECT_THAT(lines, Contains(HasSubstr("send:content_log:MAIL FROM:<ann@example.org>")));
    }
}

TEST_F(Mail, AnAddressLongerThanAPathMayBeIsRefusedBeforeAnyServerIsAsked) {
    startServer(SecureMethod::None);
    const std::string longest = std::string(242, 'a') + "@example.org";
    ASSERT_EQ(longest.size(), 254U);
    const test::LogCapture log;
    // First a sender one byte too long, 255, then a recipient of that length behind a valid one,
    // so the check has to go through the whole list. The limit follows from the 256 bytes of an
    // SMTP path, which include the angle brackets.
    for (const auto& [from, to] :
         {std::pair("a" + longest, longest), std::pair(longest, "bob@example.org, a" + longest)}) {
        mail.setMailFrom(from);
        mail.setMailTo(to);
        EXPECT_EQ(send(), "Mail address is longer than 254 bytes");
    }
    EXPECT_THAT(log.messages(), Not(Contains(HasSubstr("connect:begin"))));

    mail.setMailFrom(longest);
    mail.setMailTo(longest);
    ASSERT_EQ(send(), "");
    EXPECT_THAT(readFile(folder / "summary"), testing::StartsWith("envelope " + longest + " > " + longest + "\n"));
}

TEST_F(Mail, ALongPasswordGoesOutWholeWhateverTheMechanism) {
    // Past 12,288 bytes the answer of PLAIN follows on a line of its own.
    for (const size_t length : {400, 10'000}) {
        const std::string password(length, 'p');
        test::writeFile(folder / "password", password);
        mail.setPassword(
            test::app()->obtainCSSecurityCenterFactory()->obtainCSSecurityCenter()->encryptToHexWithDefaultKey(
                password));
        for (const char* mechanism : {"PLAIN", "LOGIN"}) {
            SCOPED_TRACE(mechanism + std::to_string(length));
            startServer(SecureMethod::None, mechanism);
            mail.setUseAuth(true);
            EXPECT_EQ(send(), "");
            EXPECT_TRUE(std::filesystem::exists(folder / "summary"));
            // Otherwise the summary of this round would satisfy the check of the next one.
            std::filesystem::remove(folder / "summary");
        }
    }
    // libetpan still answers the challenge of CRAM-MD5, and would cut a line that grows with the user name.
    startServer(SecureMethod::None, "CRAM-MD5");
    // The answer is the user name, a blank and a digest of 32 hex digits: 433 bytes, or 580 in
    // Base64. The length of the password has no part in it. Authentication is still on from the
    // loop.
    mail.setUserName(std::string(400, 'u'));
    EXPECT_EQ(send(), "SMTP command is longer than 512 bytes");
}

// Starts the server in its constructor, so the body of a test begins with a running server and
// authentication on, and may send at once.
class MailLogin : public Mail, public testing::WithParamInterface<SecureMethod> {
protected:
    MailLogin() {
        startServer(GetParam());
        mail.setUseAuth(true);
    }
};
// A type of its own, so that its tests can be instantiated for the two encrypted methods only.
class SecureMail : public MailLogin {};

INSTANTIATE_TEST_SUITE_P(, MailLogin, testing::Values(SecureMethod::None, SecureMethod::STARTTLS, SecureMethod::SSL));
INSTANTIATE_TEST_SUITE_P(, SecureMail, testing::Values(SecureMethod::STARTTLS, SecureMethod::SSL));

TEST_P(MailLogin, OnlyTheRightPasswordPassesAndItIsNeverLogged) {
    const test::LogCapture log;
    // A name without an address: the header checked below shows that the user name was added to
    // it.
    mail.setMailFrom("Ann");
    ASSERT_EQ(send(), "");
    EXPECT_THAT(readFile(folder / "summary"), HasSubstr("From: Ann <ann@example.org>"));
    // The password, and the middle of its Base64 at each of the three alignments.
    EXPECT_THAT(log.messages(), Not(Contains(AnyOf(HasSubstr("hunter2"), HasSubstr("aHVudGVyMi1z"),
                                                   HasSubstr("dW50ZXIyLXNl"), HasSubstr("bnRlcjItc2Vj")))));

    mail.setPassword("wrong");
    EXPECT_NE(send(), "");
    // The capture spans both sends of this test, so the count covers the accepted login as well as
    // the refused one.
    EXPECT_THAT(log.messages(), Contains(HasSubstr("Mail Sender | send:smtp:auth:login:end:error_code:")).Times(3));
}

TEST_P(SecureMail, ThePasswordNeverReachesAnUnverifiedServer) {
    // The server is the same one, but its certificate does not name this address.
    mail.setSMTP("127.0.0.1");
    EXPECT_THAT(send(), HasSubstr("cannot be verified: IP address mismatch"));
    mail.setSMTP("localhost");
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    setenv("SSL_CERT_FILE", (folder / "pipe").c_str(), 1);
    EXPECT_EQ(send(), "SMTP certificate bundle is not a regular file: " + folder / "pipe");
    // Without the variable the test's certificate is no longer among the trusted ones, and being
    // self-signed it has no other issuer to vouch for it.
    unsetenv("SSL_CERT_FILE");
    EXPECT_THAT(send(), HasSubstr("cannot be verified: self-signed certificate"));
    // The server writes this file when a login takes place, so its absence after three refused
    // sends shows that none of them got that far.
    EXPECT_FALSE(std::filesystem::exists(folder / "login"));
}

TEST_P(SecureMail, TheHandshakeNamesTheServerUnlessItIsNumeric) {
    ASSERT_EQ(send(), "");
    EXPECT_EQ(readFile(folder / "server-name"), "localhost");
    mail.setSMTP("127.0.0.1");
    // Fails, since the certificate does not cover the address, but the handshake has by then told
    // the server which name was asked for. TLS allows only host names there, not numeric
    // addresses.
    send();
    EXPECT_EQ(readFile(folder / "server-name"), "");
}

TEST(MailAddresses, EachAddressTakesTheWordsBeforeIt) {
    // The using declaration makes parseMails public in this struct, so that the test can call it
    // directly, without a mail or a server.
    struct Sender : CSMailSender {
        using CSMailSender::CSMailSender;
        using CSMailSender::parseMails;
    } sender(test::app());

    const std::string longAddress = std::string(1'000'000, 'a') + "@b";
    // Text to parse, and the pairs of name and address expected from it. Runs of blanks in a name
    // shrink to one, and words that no address follows are dropped, as "word" is in the first
    // case. "Zoë <>" does yield an entry with an empty address; leaving it out is up to the send.
    // The last address, of 1,000,002 bytes, comes back whole, so the limit of 254 is not applied
    // here.
    const std::pair<std::string, std::vector<std::pair<std::string, std::string>>> cases[] = {
        {" Ann  Lee<a@x>, b@x;c@x word ", {{"Ann Lee", "a@x"}, {"", "b@x"}, {"", "c@x"}}},
        {R"("Zoë \"Z\", Jr" <z@x>)", {{R"(Zoë "Z", Jr)", "z@x"}}},
        {R"("a@x" <b@x> Zoë <>)", {{"", "a@x"}, {"", "b@x"}, {"Zoë", ""}}},
        {"Jürgen Müller <jm@x>,山田\t太郎<y@x>", {{"Jürgen Müller", "jm@x"}, {"山田 太郎", "y@x"}}},
        {R"(<a"@x> b@x)", {{"", R"(<a"@x> b@x)"}}},
        // An escaped backslash before the closing quote escapes nothing.
        {R"("Roe \\" <r@x>, "a\\\"b" <s@x>)", {{R"(Roe \)", "r@x"}, {R"(a\"b)", "s@x"}}},
        {"@x x@", {}},
        {longAddress, {{"", longAddress}}}};
    for (const auto& [text, mailboxes] : cases) EXPECT_EQ(sender.parseMails(text), mailboxes);
}

}  // namespace
