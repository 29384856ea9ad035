#pragma once

#include <string>

#include "support/files.h"
#include "support/process.h"

namespace test {

/// The file parts of a multipart/form-data request as werkzeug and then python's email read them: a
/// line of name, tab and file name for each, and "--" between the two readers.
inline std::string readFileParts(const std::string& request) {
    const TempDirectory folder;
    writeFile(folder / "request", request);
    return run({QZ_TEST_PYTHON, QZ_TEST_SOURCE_DIR "/support/multipart.py", folder / "request"}).output;
}

}  // namespace test
