#include "support/files.h"
#include "support/notebook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const test::TempDirectory folder;
    test::writeFile(folder / "package", input);
    notebook::App app{1, folder / "resources"};
    test::takeError(notebook::loadPackage(app, folder / "package", folder / "work"));
    return 0;
}
