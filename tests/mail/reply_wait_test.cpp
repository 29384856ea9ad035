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
