#pragma once

#include <string>
#include <utility>
#include <vector>

#include <libetpan/libetpan.h>

#include <qz/core/ics_app_factory.h>
#include <qz/mail/cm_mail_info.h>

#include "core/own.h"

namespace mail {

/// A display name and an address.
using Mailbox = std::pair<std::string, std::string>;

/// Who a mail is from and to. No text here holds a line break, so none can add a header or a command.
struct Parties {
    Parties(const CMMailInfo& mail, std::vector<Mailbox> parsedFrom, std::vector<Mailbox> parsedTo,
            std::vector<Mailbox> parsedCC);

    /// The addresses of the envelope: To, then CC, without those that cannot be parsed.
    std::vector<std::string> obtainRecipients() const;

    /// Why there is no sender address that the From field and the envelope both carry as it is; empty
    /// when there is one.
    std::string findSenderProblem() const;

    /// The first mailbox of the From field; empty when there is none.
    Mailbox sender;
    /// The mailboxes of the three header fields.
    std::vector<Mailbox> from, to, cc;

private:
    std::vector<std::string> addresses_;
};

/// Why an address of the envelope cannot be sent: RFC 5321 allows a path of 256 bytes, angle brackets
/// included, and a longer command would not reach the server whole. Empty when there is none.
std::string findEnvelopeProblem(const std::string& sender, const std::vector<std::string>& recipients);

using MessageText = Handle<MMAPString, mmap_string_free>;

/// Writes the whole MIME message.
int constructContent(QZ::ICSAppFactory* app, const CMMailInfo& mail, const Parties& parties, MessageText& text);

}  // namespace mail
