// The input is a text and, behind a line feed, a format.

#include <qz/qz.h>

#include "support/services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(data, data + size);
    // Without a line feed, find gives npos: the text is the whole input, and npos + 1 wraps to 0,
    // so the format is the whole input too.
    const std::string text = input.substr(0, input.find('\n'));
    const std::string format = input.substr(input.find('\n') + 1);

    CODateTime value;
    bool hasDate = false;
    bool hasTime = false;
    // Smart parsing runs only when the format does not fit the text.
    if (!value.parseDateTimeFromString(text, format)) value.smartParseDateTimeFromString(text, hasDate, hasTime);
    value.formatDateTime(format);
    test::own(test::app()->obtainCSDateTimeServiceFactory()->create())->convertDateTimeToOffset(value, format);
    return 0;
}
