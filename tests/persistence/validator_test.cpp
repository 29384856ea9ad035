#include <cmath>

#include <gtest/gtest.h>

#include <qz/qz.h>

#include "support/services.h"

namespace {

using QZ::JsonSchemaValidator::ValidateMode;

constexpr char kSchema[] = R"([
    {"_VERSION_":"16.1.0000","Title":"","Mode":"_TYPE_Mode","_REQUIRED_":["Title"],"_RESOURCES_":{"a":""},
     "_INTERNAL_":{"_TYPE_DEFINITION_":{"_TYPE_Mode":["plain"]},"_TEMPLATE_DEFINITION_":{"_TEMPLATE_Box":{"W":0}}}},
    {"_VERSION_":"16.2.0000","Scale":"_REUSE_TEMPLATE_Double","Tags":[""],"Map":{"_KEY_":true},"Box":"_TEMPLATE_Box",
     "Mode":"_TYPE_Mode","Other":"_TYPE_Mode",
     "_INTERNAL_":{"_TYPE_DEFINITION_":{"_TYPE_Mode":["bold"]},"_TEMPLATE_DEFINITION_":{"_TEMPLATE_Box":{"H":0}}}}])";

std::string content(const std::string& first, const std::string& second) {
    return R"([{"_VERSION_":"16.1.0000")" + first + R"(},{"_VERSION_":"16.2.0000")" + second + "}]";
}

struct Validator : testing::Test {
    std::unique_ptr<ICSJsonSchemaValidator> validator{test::app()->obtainCSJsonSchemaValidatorFactory()->create()};
    std::unique_ptr<ICSJsonForwardCompatibleSaveLoadHelper> helper{
        test::app()->obtainCSJsonForwardCompatibleSaveLoadHelperFactory()->create()};
};

TEST_F(Validator, NamesEachRefusalWithItsPlace) {
    const std::string title = R"(,"Title":"t")";
    const std::tuple<std::string, int, std::string> cases[] = {
        {content(title, R"(,"Scale":{"Value":2.5},"Box":{"W":1,"H":2},"Mode":"bold","Other":"plain")"), 0, ""},
        {"{", 2, "Content json parses failed."},
        {"1", 3, "Content json structure is invalid."},
        {"[]", 4, "Content json vesrion block is missing (version: 16.1.0000)"},
        {content(title, R"(},{"_VERSION_":"17.0")"), 5, "undefined. (version: 17.0)"},
        {content(title + R"(,"_RESOURCES_":{"b":""})", ""), 6, "property: b)"},
        {content(title, R"(,"_CRITICAL_":[])"), 7, "unmatched (version: 16.2.0000)"},
        {content("", ""), 8, "property: Title)"},
        {content(title, R"(,"Box":{"D":1})"), 9, "property: Box.D)"},
        {content(title, R"(,"Tags":["a","b",3])"), 10, "property: Tags[2])"},
        {content(title, R"(,"Scale":{"Value":2})"), 10, "property: Scale.Value)"},
        {content(title, R"(,"Map":{"x":false,"y":1})"), 10, "property: Map.y)"},
        {content(title, R"(,"Mode":"plain")"), 11, "property: Mode)"},
    };
    for (const auto& [text, detail, ending] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(validator->validateContent(kSchema, helper->obtainReusableJsonSchemas(), text, ValidateMode::Save),
                  detail == 0);
        EXPECT_EQ(static_cast<int>(validator->obtainValidateContentResultDetail()), detail);
        EXPECT_TRUE(validator->obtainValidateContentResultMessage().ends_with(ending));
    }
    EXPECT_FALSE(validator->validateContent("", {}, "[]", ValidateMode::Save));
    EXPECT_EQ(validator->obtainValidateContentResultMessage(), "Json schema parses failed.");
}

TEST_F(Validator, LoadingAllowsAnEarlyEndButNoGap) {
    EXPECT_TRUE(validator->validateContent(kSchema, {}, R"({"_VERSION_":"16.1.0000","Title":""})", ValidateMode::Load));
    EXPECT_FALSE(validator->validateContent(kSchema, {}, R"({"_VERSION_":"16.2.0000"})", ValidateMode::Load));
}

TEST_F(Validator, ChecksTheStructureOfSchemas) {
    EXPECT_TRUE(validator->validateSchema(kSchema, helper->obtainReusableJsonSchemas()));
    for (const char* schema : {"", "[1]", R"({"_VERSION_":1})", R"({"_VERSION_":"","_TYPE_DEFINITION_":{}})",
                               R"({"_VERSION_":"","_REQUIRED_":{}})",
                               R"({"_VERSION_":"","_INTERNAL_":{"_TYPE_DEFINITION_":{"Color":[]}}})"}) {
        EXPECT_FALSE(validator->validateSchema(schema, {})) << schema;
    }
    std::string version;
    EXPECT_TRUE(validator->obtainInitialSchemaVersion(R"([{"_VERSION_":""},{"_VERSION_":"1.0"}])", version));
    EXPECT_EQ(version, "1.0");
}

TEST_F(Validator, TheHelperOrdersVersionsAndStoresAnyDouble) {
    EXPECT_EQ(helper->compareVersions("16.10.0000", "16.9.0000"), 1);
    EXPECT_EQ(helper->compareVersions("16.1.0000", "16.1.0"), 0);
    EXPECT_EQ(helper->compareVersions("16.1", "16.1.0000"), -1);
    COJson json;
    for (const double value : {2.0, HUGE_VAL, -HUGE_VAL}) {
        helper->writeDouble(value, &json);
        EXPECT_EQ(helper->readDouble(&json), value);
    }
    helper->writeDouble(std::nan(""), &json);
    EXPECT_EQ(json.obtainJsonString(), R"({"IsNan":true})");
}

}  // namespace
