#include <algorithm>

#include <qz/qz.h>

#include "support/services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // The first line is the schema, and the rest is the content.
    const size_t split = std::min(input.find('\n'), size);
    const auto validator = test::own(test::app()->obtainCSJsonSchemaValidatorFactory()->create());
    for (const auto mode : {QZ::JsonSchemaValidator::ValidateMode::Save, QZ::JsonSchemaValidator::ValidateMode::Load})
        validator->validateContent(input.substr(0, split), {}, input.substr(split), mode);
    return 0;
}
