#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Header texts as a reader gets them back whole: 7-bit, and in lines that can be folded.
namespace mail {

/// The text as it is when it is plain ASCII that survives folding, else as encoded words of UTF-8.
/// A plain text longer than `maxPlain` bytes is encoded too.
std::string toHeaderText(std::string_view text, size_t maxPlain = std::string_view::npos);

/// A display name as the writer takes it: plain, for the writer to quote, or as encoded words.
std::string toDisplayName(std::string_view name);

/// The text as B-encoded words of UTF-8 of at most `maxWordBytes` each (the first of at most
/// `maxFirstWordBytes`), cut between characters.
std::string toEncodedWords(std::string_view text, size_t maxWordBytes, size_t maxFirstWordBytes);

/// The value of a Content-Disposition field for an attachment of that name: a quoted file name when
/// that is short plain ASCII, else the name as UTF-8 in parameter continuations.
std::string toAttachmentDisposition(std::string_view name);

}  // namespace mail
