#pragma once

#include <string>
#include <utility>
#include <vector>

#include <qz/core/ics_factory.h>
#include <qz/mail/cm_mail_info.h>

/// Sends mail over SMTP. Holds no state; several threads may send at once.
class QZ_API ICSMailSender {
public:
    virtual ~ICSMailSender() = default;

    /// Blocks until the server has accepted the mail, and returns 0 or an error id.
    ///
    /// A mail needs a sender address: from the sender text, or else the user name when logging in.
    /// Without one it fails with "Mail sender address cannot be empty" before any connection is made,
    /// and with "Mail sender address is invalid: " and the address when the From field could not carry
    /// it as the envelope does (a blank or a parenthesis inside, say). A recipient whose address is empty
    /// or cannot be read as written is left out, and so is a To or Cc field left without recipients.
    /// An envelope address longer than 254 bytes, which no SMTP path may hold, fails the send with
    /// "Mail address is longer than 254 bytes" before any connection is made.
    /// Header texts that are not plain ASCII (the subject, display names) go out as encoded words of
    /// UTF-8, and such attachment names as UTF-8 file name parameters, so readers get them back whole;
    /// long header lines are folded. A message that cannot be written fails with libetpan's reason. An
    /// attachment must be a regular file (a link to one will do): a pipe or a device fails the send
    /// with its path and " is not a regular file".
    ///
    /// Over TLS the server's certificate must name the host and lead to the system's trust store, which
    /// `SSL_CERT_FILE` can replace; a bundle there that is a pipe or a device fails the send. An enabled logger records
    /// the dialogue and the message, but no line of the login exchange, whatever the mechanism. PLAIN and LOGIN take a
    /// user name and a password of any length; a login line of another mechanism that would not fit 512 bytes fails the
    /// send with "SMTP command is longer than 512 bytes". A zero byte in the server's name, the user name or the
    /// password, where libetpan would end the text, fails the send.
    ///
    /// The sender waits at most 300 seconds for each whole reply of the server, from its command, or
    /// from the connect for the greeting, to its last line; a reply that takes longer fails the send
    /// with "SMTP server reply did not arrive within 300 seconds", and no QUIT follows it. Each connect
    /// and each write waits at most as long, and the reply to the closing QUIT 10 seconds. A reply of
    /// more than 65536 bytes, all its lines together, fails the send with
    /// "SMTP server reply is longer than 65536 bytes".
    virtual int send(CMMailInfo* mail) = 0;
};

/// The library's sender. Derive from it to change how address lists are read.
class QZ_API CSMailSender : public ICSMailSender {
public:
    explicit CSMailSender(QZ::ICSAppFactory* app) : app_(app) {}

    int send(CMMailInfo* mail) override;

protected:
    /// Whether the text is one line with an "@" between two other characters.
    virtual bool isEmailValid(const std::string& text);

    /// Splits into words, quoted texts (without their quotes) and addresses in angle brackets. Blanks,
    /// control bytes, "," and ";" separate; bytes from 0x80 up are part of the word they stand in.
    virtual std::vector<std::string> parseMailsToVector(const std::string& text);

    /// Pairs of display name and address: each address takes the words in front of it.
    virtual std::vector<std::pair<std::string, std::string>> parseMails(const std::string& text);

private:
    int deliver(const CMMailInfo& mail);

    QZ::ICSAppFactory* app_;
};

class QZ_API ICSMailSenderFactory : public ICSFactory {
public:
    virtual ICSMailSender* create() = 0;
};

class QZ_API CSMailSenderFactory : public QZ::CSBoundFactory<ICSMailSenderFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSMailSender* create() override;
};
