#include "mail/mail_message.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>

#include <qz/core/libqz_tools_file.h>
#include <qz/files/ics_file_service.h>
#include <qz/files/ics_file_stream.h>
#include <qz/time/ics_date_time_service.h>

#include "core/ascii.h"
#include "core/errors.h"
#include "mail/mail_header.h"
#include "platform/file_system.h"

// A constructor of libetpan takes over its arguments only when it succeeds. Each is therefore held
// in a handle until the call has returned, and then given up with `disown`.
namespace mail {
namespace {

using Part = Handle<mailmime, mailmime_free>;
using PartFields = Handle<mailmime_fields, mailmime_fields_free>;
using AddressList = Handle<mailimf_address_list, mailimf_address_list_free>;

/// A call of libetpan that failed, with its code.
struct Failure {
    int code;
};

void require(int code) {
    if (code != MAILIMF_NO_ERROR) throw Failure{code};
}

/// libetpan names the codes of its SMTP layer only; those of its message layer are named here.
std::string describe(int code) {
    switch (code) {
        case MAILIMF_ERROR_PARSE: return "Message cannot be written: a field cannot be parsed";
        case MAILIMF_ERROR_MEMORY: return mailsmtp_strerror(MAILSMTP_ERROR_MEMORY);
        case MAILIMF_ERROR_INVAL: return "Message cannot be written: a field is invalid";
        case MAILIMF_ERROR_FILE: return "Message cannot be written: file error";
    }
    return "Message cannot be written: error " + std::to_string(code);
}

template <auto release, class T>
Handle<T, release> hold(T* object) {
    if (!object) throw std::bad_alloc();
    return Handle<T, release>(object);
}

void disown(auto&... handles) {
    (static_cast<void>(handles.release()), ...);
}

auto copyOf(const std::string& text) {
    return hold<std::free>(strdup(text.c_str()));
}

std::string oneLine(std::string text) {
    const auto isBreak = [](char c) { return c == '\r' || c == '\n'; };
    std::ranges::replace_if(text, isBreak, ' ');
    return text;
}

char* nameOf(const std::string& name) {
    return name.empty() ? nullptr : copyOf(toDisplayName(name)).release();
}

/// Only the address is parsed, so that no name can change what it says. libetpan reads leniently ("<>"
/// as the address "<", "a b" as "ab"), so an address that does not read back as itself adds nothing,
/// as one that cannot be parsed. Returns the mailbox added, or null.
mailimf_mailbox* addMailbox(clist* list, const Mailbox& mailbox, bool isAddressList, mailimf_mailbox_list* mailboxes,
                            mailimf_address_list* addresses) {
    // An address with a parenthesis never reads back as itself: libetpan drops the comment it opens, or
    // ends the address there. It also reads comments within comments by recursion, one call a level, so
    // such an address is not handed to it at all.
    if (mailbox.second.empty() || mailbox.second.find('(') != std::string::npos) return nullptr;
    std::string entry = '<' + mailbox.second + '>';
    const int count = clist_count(list);
    const int result = isAddressList ? mailimf_address_list_add_parse(addresses, entry.data())
                                     : mailimf_mailbox_list_add_parse(mailboxes, entry.data());
    if (result == MAILIMF_ERROR_MEMORY) throw std::bad_alloc();
    if (result != MAILIMF_NO_ERROR || clist_count(list) == count) return nullptr;

    clistiter* last = clist_end(list);
    auto* address = isAddressList ? static_cast<mailimf_address*>(last->data) : nullptr;
    mailimf_mailbox* added = !address                                      ? static_cast<mailimf_mailbox*>(last->data)
                             : address->ad_type == MAILIMF_ADDRESS_MAILBOX ? address->ad_data.ad_mailbox
                                                                           : nullptr;
    if (added && mailbox.second == added->mb_addr_spec) return added;
    if (address) {
        mailimf_address_free(address);
    } else {
        mailimf_mailbox_free(added);
    }
    clist_delete(list, last);
    return nullptr;
}

void setName(mailimf_mailbox* mailbox, const std::string& name) {
    if (!mailbox || name.empty()) return;
    std::free(mailbox->mb_display_name);
    mailbox->mb_display_name = nameOf(name);
}

/// Leaves out what cannot be parsed.
AddressList parseAddresses(const std::vector<Mailbox>& entries) {
    AddressList list = hold<mailimf_address_list_free>(mailimf_address_list_new_empty());
    for (const Mailbox& entry : entries) {
        setName(addMailbox(list->ad_list, entry, true, nullptr, list.get()), entry.first);
    }
    return list;
}

auto parseMailboxes(const std::vector<Mailbox>& entries) {
    auto list = hold<mailimf_mailbox_list_free>(mailimf_mailbox_list_new_empty());
    for (const Mailbox& entry : entries) {
        setName(addMailbox(list->mb_list, entry, false, list.get(), nullptr), entry.first);
    }
    return list;
}

Part makePart(const char* contentType, PartFields fields) {
    mailmime* part = nullptr;
    require(mailmime_new_with_content(contentType, fields.get(), &part));
    disown(fields);
    return Part(part);
}

Part makeMultipart(const char* contentType) {
    return makePart(contentType, hold<mailmime_fields_free>(mailmime_fields_new_empty()));
}

/// The part refers to `body`, which must outlive it.
Part makeLeaf(const char* contentType, PartFields fields, std::string& body) {
    Part part = makePart(contentType, std::move(fields));
    require(mailmime_set_body_text(part.get(), body.data(), body.size()));
    return part;
}

void addChild(const Part& parent, Part child) {
    require(mailmime_smart_add_part(parent.get(), child.get()));
    disown(child);
}

/// libetpan would quote an extended parameter, which readers take for an error, so the type and the
/// file name are written as one text; the size follows as a parameter of its own.
PartFields makeAttachmentFields(const std::string& name, size_t size) {
    auto text = copyOf(toAttachmentDisposition(oneLine(name)));
    auto type = hold<mailmime_disposition_type_free>(
        mailmime_disposition_type_new(MAILMIME_DISPOSITION_TYPE_EXTENSION, text.get()));
    disown(text);
    auto sizeParameter = hold<mailmime_disposition_parm_free>(mailmime_disposition_parm_new(
        MAILMIME_DISPOSITION_PARM_SIZE, nullptr, nullptr, nullptr, nullptr, size, nullptr));
    auto parameters = hold<clist_free>(clist_new());
    require(clist_append(parameters.get(), sizeParameter.get()) == 0 ? MAILIMF_NO_ERROR : MAILIMF_ERROR_MEMORY);
    disown(sizeParameter);
    auto disposition = hold<mailmime_disposition_free>(mailmime_disposition_new(type.get(), parameters.get()));
    disown(type, parameters);
    auto encoding = hold<mailmime_mechanism_free>(mailmime_mechanism_new(MAILMIME_MECHANISM_BASE64, nullptr));
    auto fields = hold<mailmime_fields_free>(
        mailmime_fields_new_with_data(encoding.get(), nullptr, nullptr, disposition.get(), nullptr));
    disown(encoding, disposition);
    return fields;
}

int readAttachment(QZ::ICSAppFactory* app, const std::string& path, std::string& content) {
    if (!own(app->obtainCSFileServiceFactory()->create())->isFile(path)) return fail(app, path + " does not exist");
    // A pipe would give what its writer sends, maybe nothing, maybe without end; a device likewise.
    if (!platform::holdsRegularFile(platform::NativePath(path))) return fail(app, path + " is not a regular file");

    const auto file = own(app->obtainCSFileStreamFactory()->create());
    const bool isRead = succeeded(app, file->openFile(path, QZ::FileStream::OpenType::Read, /*binary=*/true,
                                                      /*detectByteOrderMark=*/false)) &&
                        succeeded(app, file->readAll(content));
    return isRead ? 0 : fail(app, "Failed to read " + path);
}

auto makeHeader(const CMMailInfo& mail, const Parties& parties, const CODateTime& now) {
    auto from = parseMailboxes(parties.from);
    Handle<char, std::free> name(nameOf(parties.sender.first));
    auto address = copyOf(parties.sender.second);
    auto sender = hold<mailimf_mailbox_free>(mailimf_mailbox_new(name.get(), address.get()));
    disown(name, address);

    // A field without an address would be ill-formed, so it is left out.
    const auto addressesOf = [](const std::vector<Mailbox>& entries) {
        AddressList list = parseAddresses(entries);
        return clist_count(list->ad_list) > 0 ? std::move(list) : nullptr;
    };
    auto to = addressesOf(parties.to);
    auto cc = addressesOf(parties.cc);
    auto date = hold<mailimf_date_time_free>(
        mailimf_date_time_new(now.day, now.month, now.year, now.hour, now.minute, now.second, 0));
    auto subject = copyOf(toHeaderText(oneLine(mail.getMailSubject())));
    auto header = hold<mailimf_fields_free>(mailimf_fields_new_with_data_all(date.get(), from.get(), sender.get(),
                                                                             nullptr, to.get(), cc.get(), nullptr,
                                                                             nullptr, nullptr, nullptr, subject.get()));
    disown(date, from, sender, to, cc, subject);
    return header;
}

/// `bodies` receives the bytes that the parts refer to.
int makeContent(QZ::ICSAppFactory* app, const CMMailInfo& mail, std::deque<std::string>& bodies, Part& content) {
    content = makeMultipart("multipart/alternative");
    addChild(content, makeLeaf("text/plain; charset=UTF-8",
                               hold<mailmime_fields_free>(mailmime_fields_new_encoding(MAILMIME_MECHANISM_BASE64)),
                               bodies.emplace_back(viewOf(mail.getMailBody().c_str()))));
    if (mail.getAttachments().empty()) return 0;

    Part text = std::exchange(content, makeMultipart("multipart/mixed"));
    addChild(content, std::move(text));
    for (const std::string& path : mail.getAttachments()) {
        std::string& bytes = bodies.emplace_back();
        if (const int error = readAttachment(app, path, bytes)) return error;
        addChild(content, makeLeaf("application/octet-stream",
                                   makeAttachmentFields(qzExtractFileName(path), bytes.size()), bytes));
    }
    return 0;
}

}  // namespace

Parties::Parties(const CMMailInfo& mail, std::vector<Mailbox> parsedFrom, std::vector<Mailbox> parsedTo,
                 std::vector<Mailbox> parsedCC) {
    const std::string fromText = mail.getMailFrom();
    if (parsedFrom.empty() && mail.getUseAuth() && !mail.getUserName().empty()) {
        parsedFrom.emplace_back(fromText, mail.getUserName());
    }

    // Blanks around an address are no part of it.
    const auto cleaned = [](const Mailbox& mailbox) {
        return Mailbox(oneLine(mailbox.first), std::string(ascii::trim(oneLine(mailbox.second))));
    };
    if (!parsedFrom.empty()) sender = cleaned(parsedFrom.front());
    std::ranges::transform(parsedFrom, std::back_inserter(from), cleaned);
    std::ranges::transform(parsedTo, std::back_inserter(to), cleaned);
    std::ranges::transform(parsedCC, std::back_inserter(cc), cleaned);
    for (const auto* list : {&parsedTo, &parsedCC}) {
        for (const Mailbox& mailbox : *list) addresses_.push_back(cleaned(mailbox).second);
    }
}

std::string Parties::findSenderProblem() const {
    const std::string& address = sender.second;
    if (address.empty()) return "Mail sender address cannot be empty";
    // The From field would leave it out, or name another address than the envelope.
    if (clist_count(parseMailboxes({{"", address}})->mb_list) == 0) return "Mail sender address is invalid: " + address;
    return {};
}

std::string findEnvelopeProblem(const std::string& sender, const std::vector<std::string>& recipients) {
    constexpr size_t kMaxAddress = 254;
    const auto isTooLong = [](const std::string& address) { return address.size() > kMaxAddress; };
    if (isTooLong(sender) || std::ranges::any_of(recipients, isTooLong)) {
        return "Mail address is longer than " + std::to_string(kMaxAddress) + " bytes";
    }
    return {};
}

std::vector<std::string> Parties::obtainRecipients() const {
    std::vector<Mailbox> bare;
    bare.reserve(addresses_.size());
    for (const std::string& address : addresses_) bare.emplace_back("", address);
    const AddressList list = parseAddresses(bare);
    std::vector<std::string> recipients;
    for (const clistiter* cell = clist_begin(list->ad_list); cell; cell = cell->next) {
        const auto* address = static_cast<const mailimf_address*>(cell->data);
        if (address->ad_type == MAILIMF_ADDRESS_MAILBOX) {
            recipients.emplace_back(address->ad_data.ad_mailbox->mb_addr_spec);
        }
    }
    return recipients;
}

int constructContent(QZ::ICSAppFactory* app, const CMMailInfo& mail, const Parties& parties, MessageText& text) {
    try {
        std::deque<std::string> bodies;
        Part content;
        if (const int error = makeContent(app, mail, bodies, content)) return error;

        const CODateTime now = own(app->obtainCSDateTimeServiceFactory()->create())->obtainCurrentUTCDateTime();
        const Part message = hold<mailmime_free>(mailmime_new_message_data(nullptr));
        mailmime_set_imf_fields(message.get(), makeHeader(mail, parties, now).release());
        addChild(message, std::move(content));

        text = hold<mmap_string_free>(mmap_string_new(""));
        int column = 0;
        require(mailmime_write_mem(text.get(), &column, message.get()));
        return 0;
    } catch (const Failure& failure) {
        return fail(app, describe(failure.code));
    } catch (const std::bad_alloc&) {
        return fail(app, describe(MAILIMF_ERROR_MEMORY));
    }
}

}  // namespace mail
