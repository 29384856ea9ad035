#include <qz/qz.h>

#include "support/files.h"
#include "support/services.h"
#include "support/xml_counter.h"

// The first byte picks the code page and the chunk size. A reading that succeeds has closed a root.
extern "C" int LLVMFuzzerTestOneInput(const char* data, size_t size) {
    constexpr int kCodePages[] = {0, 65001, 1200, 936};
    static const test::TempDirectory folder;
    if (size == 0) return 0;
    test::writeFile(folder / "input", {data + 1, size - 1});

    const auto choice = static_cast<unsigned char>(data[0]);
    test::XmlCounter counter;
    counter.info.chunkSize = choice / 4;
    const auto service = test::own(test::app()->obtainCSXmlServiceFactory()->create());
    const int error = service->readXmlFileEvents(folder / "input", &counter, kCodePages[choice % 4]);
    test::takeError(error);
    if (error == 0 && (counter.started == 0 || counter.started != counter.ended)) std::abort();
    return 0;
}
