#include <cstdlib>

#include <qz/qz.h>

#include "support/services.h"

// The first line is a schema for the rest, which is read once with it and once with a schema that
// makes every element and member a target. Event reading accepts exactly the containers that parse.
extern "C" int LLVMFuzzerTestOneInput(const char* data, size_t size) {
    const std::string input(data, size);
    const size_t lineEnd = input.find('\n');
    const std::string text = input.substr(lineEnd + 1);
    COJson given(input.substr(0, lineEnd));
    COJson everything(R"({"items":{"x-target":true},"properties":{"":{"isTarget":true}},"x":{"target":true}})");

    const auto check = [](ICOJsonValue* target) {
        if (!COJson(target->obtainJsonString()).getIsValidJson()) std::abort();
    };
    const auto service = test::own(test::app()->obtainCSJsonServiceFactory()->create());
    const COJson whole(text);
    for (COJson* schema : {&given, &everything}) {
        const int error = service->readJsonStringWithSchema(text, check, schema);
        test::takeError(error);
        if ((error == 0) != (whole.isObject() || whole.isArray())) std::abort();
    }
    return 0;
}
