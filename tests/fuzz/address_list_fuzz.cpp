/*
 * Passes the raw input through a message's From field, parses what comes back into mailboxes and
 * builds the parties from those. Aborts if a recipient or the sender's address holds a carriage
 * return or a line feed.
 */
#include <cstdint>
#include <cstdlib>

#include <qz/mail/ics_mail_sender.h>

#include "mail/mail_message.h"

namespace {

struct Sender : CSMailSender {
    using CSMailSender::CSMailSender;
    using CSMailSender::parseMails;
};

}  // namespace

// Whatever the list holds, nothing that goes into an SMTP command has a line break.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMMailInfo info;
    info.setMailFrom({reinterpret_cast<const char*>(data), size});
    const auto mailboxes = Sender(QZ::obtainAppFactory()).parseMails(info.getMailFrom());
    const mail::Parties parties(info, mailboxes, mailboxes, {});

    std::vector<std::string> envelope = parties.obtainRecipients();
    // The sender's address joins the recipients so that the loop below checks both.
    envelope.push_back(parties.sender.second);
    for (const std::string& address : envelope) {
        if (address.find_first_of("\r\n") != std::string::npos) std::abort();
    }
    return 0;
}
