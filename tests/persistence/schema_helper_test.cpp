/*
 * Checks the save and load helper in two roles: ordering version strings, and storing a double as
 * a small JSON object that can also express the values a JSON number cannot. The tests write a
 * value, compare the text, read it back and validate that text against the helper's own reusable
 * schemas.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <qz/qz.h>

#include "support/services.h"

namespace {

using Limits = std::numeric_limits<double>;

auto makeHelper() {
    return test::own(test::app()->obtainCSJsonForwardCompatibleSaveLoadHelperFactory()->create());
}

TEST(SaveLoadHelper, OrdersVersions) {
    // Parts compare as numbers, so 10 is above 9 and "0000" equals "0". When the shared parts are
    // equal, the version with more parts is later, as "16.1.0000" is after "16.1". Parts that are
    // words do not tell versions apart. Each pair is also compared the other way round, which must
    // negate the result.
    const std::tuple<std::string, std::string, int> cases[] = {
        {"16.1.0000", "16.2.0000", -1},
        {"16.10.0000", "16.9.0000", 1},
        {"16.1.0000", "16.1.0", 0},
        {"16.1", "16.1.0000", -1},
        {"1.2.3.4", "1.2.3.10", -1},
        {"16.1.beta", "16.1.gamma", 0},
        {"", "16.1.0000", -1},
        {"Beta", "beta", 0},
        {"", "", 0},
    };
    const auto helper = makeHelper();
    for (const auto& [first, second, order] : cases) {
        EXPECT_EQ(helper->compareVersions(first, second), order) << first << " and " << second;
        EXPECT_EQ(helper->compareVersions(second, first), -order) << second << " and " << first;
    }
}

TEST(SaveLoadHelper, EveryDoubleSurvivesAsTextThatTheBuiltInTemplateAccepts) {
    const std::pair<double, std::string> cases[] = {
        {2.0, R"({"Value":2.0})"},
        {Limits::quiet_NaN(), R"({"IsNan":true})"},
        {Limits::infinity(), R"({"IsInf":true})"},
        {-Limits::infinity(), R"({"IsNegativeInf":true})"},
    };
    const auto helper = makeHelper();
    const auto validator = test::own(test::app()->obtainCSJsonSchemaValidatorFactory()->create());
    for (const auto& [value, text] : cases) {
        // The target starts as a filled array, so the test also shows that writing replaces what
        // was there.
        COJson written("[1]");
        helper->writeDouble(value, &written);
        EXPECT_EQ(written.obtainJsonString(), text);

        COJson stored(text);
        const double read = helper->readDouble(&stored);
        // NaN is unequal to itself and needs its own test.
        EXPECT_TRUE(std::isnan(value) ? std::isnan(read) : read == value) << text;
        EXPECT_TRUE(validator->validateContent(
            R"({"_VERSION_":"16.2.0000","Scale":"_REUSE_TEMPLATE_Double"})", helper->obtainReusableJsonSchemas(),
            R"({"_VERSION_":"16.2.0000","Scale":)" + text + '}', QZ::JsonSchemaValidator::ValidateMode::Save));
    }
}

TEST(SaveLoadHelper, ReadsAnythingElseAsZero) {
    const auto helper = makeHelper();
    // Only the exact form counts: a bare number, an integer in "Value" or a 1 in place of true all
    // read as zero.
    for (const char* text : {"{}", "2.5", R"({"Value":3})", R"({"IsInf":1,"IsNan":false})"}) {
        COJson json(text);
        EXPECT_EQ(helper->readDouble(&json), 0.0) << text;
    }
    // A null target or source must be tolerated, and reading from null gives zero.
    helper->writeDouble(1.0, nullptr);
    EXPECT_EQ(helper->readDouble(nullptr), 0.0);
}

}  // namespace
