#include <qz/qz.h>

#include "support/files.h"
#include "support/services.h"

// Reads an archive every way the tar service can, extracting into a fresh folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const test::TempDirectory folder;
    const std::string path = folder / "archive.tar";
    test::writeFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const auto tar = test::own(test::app()->obtainCSArchiveServiceFactory()->create());
    const auto stream = test::own(test::app()->obtainCSFileStreamFactory()->create());
    if (stream->openFile(path, QZ::FileStream::OpenType::Read, true, false) != 0) return 0;

    std::vector<std::string> names;
    test::takeError(tar->listFiles(stream.get(), names));
    test::takeError(tar->listDirectories(stream.get(), names));
    test::takeError(tar->extractAll(stream.get(), folder / "all"));
    if (!names.empty()) {
        test::takeError(tar->extractFile(stream.get(), names.front(), folder.path(), "one"));
        test::takeError(tar->extractDirectory(stream.get(), names.back(), folder / "part", true, ""));
    }
    return 0;
}
