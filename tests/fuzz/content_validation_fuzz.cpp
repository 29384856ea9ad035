#include <cstdlib>

#include <qz/qz.h>

#include "support/services.h"

// The first line is a schema, well formed or not, for the rest. A refusal always has a message, and
// whatever may be saved may be loaded.
extern "C" int LLVMFuzzerTestOneInput(const char* data, size_t size) {
    using QZ::JsonSchemaValidator::ValidateMode;
    const std::string input(data, size);
    const size_t lineEnd = input.find('\n');
    const std::string schema = input.substr(0, lineEnd);
    const std::string content = input.substr(lineEnd + 1);

    const auto helper = test::own(test::app()->obtainCSJsonForwardCompatibleSaveLoadHelperFactory()->create());
    const auto validator = test::own(test::app()->obtainCSJsonSchemaValidatorFactory()->create());
    const std::vector<std::string> reusables = helper->obtainReusableJsonSchemas();
    const auto accepts = [&](ValidateMode mode) {
        const bool accepted = validator->validateContent(schema, reusables, content, mode);
        if (accepted != validator->obtainValidateContentResultMessage().empty()) std::abort();
        return accepted;
    };

    validator->validateSchema(schema, reusables);
    const bool loads = accepts(ValidateMode::Load);
    if (accepts(ValidateMode::Save) && !loads) std::abort();
    return 0;
}
