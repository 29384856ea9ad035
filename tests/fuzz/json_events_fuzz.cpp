#include <cstdlib>

#include <qz/qz.h>

#include "support/services.h"

// The first line is a schema for the rest. Event reading accepts exactly the containers that parse.
extern "C" int LLVMFuzzerTestOneInput(const char* data, size_t size) {
    const std::string input(data, size);
    const size_t lineEnd = input.find('\n');
    COJson schema(input.substr(0, lineEnd));
    const std::string text = input.substr(lineEnd + 1);

    const auto check = [](ICOJsonValue* target) {
        if (!COJson(target->obtainJsonString()).getIsValidJson()) std::abort();
    };
    const int error =
        test::own(test::app()->obtainCSJsonServiceFactory()->create())->readJsonStringWithSchema(text, check, &schema);
    test::takeError(error);

    const COJson whole(text);
    if ((error == 0) != (whole.isObject() || whole.isArray())) std::abort();
    return 0;
}
