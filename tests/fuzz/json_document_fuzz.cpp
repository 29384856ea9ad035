#include <cstdlib>

#include <qz/qz.h>

// Whatever parses prints, in both forms, as text that parses to the same document.
extern "C" int LLVMFuzzerTestOneInput(const char* data, size_t size) {
    COJson json(data, size, false);
    if (!json.getIsValidJson()) return 0;

    const std::string compact = json.obtainJsonString();
    for (const std::string& text : {compact, json.obtainJsonStringPretty()}) {
        COJson again(text);
        if (!again.getIsValidJson() || again.obtainJsonString() != compact) std::abort();
    }
    qzCOJsonValueToCMVariant(json, nullptr);
    return 0;
}
