/*
 * Parses a pattern into a tree that is kept, then generates strings from it with the random engine
 * each caller passes in.
 */
#include <qz/text/ics_data_regular_expression_string.h>

#include "text/pattern.h"

namespace {

class CSDataRegularExpressionString final : public ICSDataRegularExpressionString {
public:
    void ParseRegx(const char* text) override {
        // Null leaves the tree of the previous call in place.
        if (text) tree_ = pattern::parse(text);
    }

    std::string RandString(std::mt19937_64& engine) override { return pattern::generate(tree_, engine); }

private:
    pattern::Tree tree_;
};

}  // namespace

ICSDataRegularExpressionString* CSDataRegularExpressionStringFactory::createCSDataRegularExpressionString() {
    return new CSDataRegularExpressionString;
}
