#pragma once

#include <string>

#include "platform/native_path.h"
#include "text/filters.h"

// Both read block by block, and report a failure by throwing CryptoPP::Exception.
namespace filters {

/// The raw digest of a file.
std::string digestFile(CryptoPP::HashTransformation& hash, const platform::NativePath& path);

/// Writes what the filter makes of `source`. The destination is replaced only once the whole source
/// has passed; on failure it is as it was.
void runOnFile(Kind kind, const platform::NativePath& source, const platform::NativePath& destination);

}  // namespace filters
