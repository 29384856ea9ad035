/*
 * Diffs two texts taken from the input and aborts, after printing the fault, if the result breaks
 * a property that brokenPromise checks.
 */
#include <cstdlib>
#include <iostream>

#include "support/services.h"
#include "text/diff_properties.h"

// The input is the two texts, with a zero byte between them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto service = test::own(test::app()->obtainCSDiffMatchPatchFactory()->create());
    const std::string input(data, data + size);
    const std::string text1 = input.substr(0, input.find('\0'));
    // Without a zero byte, text1 is the whole input and size + 1 would make substr throw; the
    // minimum leaves text2 empty instead.
    const std::string text2 = input.substr(std::min(text1.size() + 1, size));

    const std::string fault = test::brokenPromise(text1, text2, service->obtainDiffs(text1, text2));
    if (fault.empty()) return 0;
    std::cerr << "The diff gave " << fault << '\n';
    std::abort();
}
