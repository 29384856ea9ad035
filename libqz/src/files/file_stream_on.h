#pragma once

#include <memory>
#include <string>

#include <qz/files/ics_file_stream.h>

#include "platform/file.h"

/// A new binary file stream on `file`, which the caller opened for `type`, left as `openFile` of `path`
/// would leave it without looking for a byte-order mark. So a service may check what it opened before
/// it reads or writes. `error` is 0, or what `openFile` gives for a file that cannot be opened, as for
/// an empty `file`.
std::unique_ptr<ICSFileStream> createFileStreamOn(QZ::ICSAppFactory* app, platform::File file, std::string path,
                                                  QZ::FileStream::OpenType type, int& error);
