#pragma once

#include <string>
#include <string_view>

// The entries of a tar archive as the archive service writes them, for an area that holds a file's
// bytes already and would otherwise write them out only to have the service read them back. Declared
// here, among the internals that every area may include, and built by the files area, which alone
// knows the layout; nothing here is exported.
namespace QZ::Archive {

/// Appends to `archive` the header, the bytes and the padding that `ICSArchiveService::addFile` writes
/// for a regular file of these bytes under `name`. False, appending nothing, for a name or a size
/// that `addFile` refuses.
[[gnu::visibility("hidden")]] bool appendFileEntry(std::string& archive, std::string_view name, std::string_view bytes);

}  // namespace QZ::Archive
