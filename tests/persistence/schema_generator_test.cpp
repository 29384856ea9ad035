#include <gtest/gtest.h>

#include <qz/qz.h>

#include "persistence/standard_schema_generator.h"

namespace {

using Generator = QZ::JsonForwardCompatible::COStandardJsonSchemaGenerator;

std::string compact(const std::string& text) {
    COJson json(text);
    EXPECT_TRUE(json.getIsValidJson()) << text;
    return json.obtainJsonString();
}

std::string generate(const std::string& input, const std::vector<ICOJsonValue*>& reusables = {},
                     const std::vector<Generator::STDescription>& descriptions = {}) {
    COJson pattern(input);
    COJson output;
    Generator::generate(pattern, output, reusables, descriptions);
    return output.obtainJsonString();
}

std::string schemaWith(const std::string& definitions, const std::string& properties) {
    return compact(R"({"$schema": "https://json-schema.org/draft/2020-12/schema", "$defs": {)" + definitions +
                   R"(}, "type": "object", "required": ["RootObjectUUID", "MetaVersion", "ObjectJsons"],
                   "properties": {)" +
                   properties + "}}");
}

TEST(StandardSchema, TranslatesEachKindOfTemplate) {
    const std::pair<std::string, std::string> cases[] = {
        {R"("_VALUE_")", R"({"type": "string"})"},
        {R"("_TYPE_OutsideAnyVersion")", R"({"type": "string"})"},
        {"0", R"({"type": "number"})"},
        {"0.0", R"({"type": "number"})"},
        {"false", R"({"type": "boolean"})"},
        {"null", "{}"},
        {"[]", R"({"type": "array"})"},
        {"[0, true]", R"({"type": "array", "items": {"type": "number"}})"},
        {R"({"_KEY_": null})", R"({"type": "object", "additionalProperties": false, "properties": {"_KEY_": {}}})"},
    };
    for (const auto& [pattern, schema] : cases) {
        EXPECT_EQ(generate(R"({"P":)" + pattern + '}'), schemaWith("", R"("P":)" + schema));
    }
}

TEST(StandardSchema, ListsTheObjectTypesUnderTheirFirstDescription) {
    const std::string objects = R"("ObjectJsons": {"type": "object", "additionalProperties":)";
    EXPECT_EQ(generate(R"({"ObjectJsons": {}})"), schemaWith("", objects + "false}"));
    EXPECT_EQ(generate(R"({"ObjectJsons": {"A": [], "B": []}})", {}, {{"B", "Box", "Holds"}, {"B", "Late", "Unused"}}),
              schemaWith("", objects + R"({"anyOf": [{"type": "array"},
                                                     {"title": "Box", "description": "Holds", "type": "array"}]}})"));
}

TEST(StandardSchema, GivesEachBlockAnItemAndEachDefinitionItsVersion) {
    COJson shared(R"([{"_VERSION_": "1", "_INTERNAL_": {"_TYPE_DEFINITION_": {"_REUSE_TYPE_A": ["a", 1]}}}])");
    COJson notAnArray(R"({"_VERSION_": "2", "_INTERNAL_": {"_TYPE_DEFINITION_": {"_REUSE_TYPE_A": []}}})");
    const std::string input = R"({"ObjectJsons": {"Note": [
        {"_META_": true, "ObjectTypeID": "Note", "ObjectTypeDisplayName": "A note"},
        {"_VERSION_": "1", "_CRITICAL_": ["B"], "_REQUIRED_": ["A", "B"], "_RESOURCES_": {"Icon": ""},
         "A": "_REUSE_TYPE_A", "B": "_TEMPLATE_B",
         "_INTERNAL_": {"_TYPE_DEFINITION_": {"_REUSE_TYPE_A": ["late"]},
                        "_TEMPLATE_DEFINITION_": {"_TEMPLATE_B": {"Next": "_TEMPLATE_B"}}}},
        {"A": "_REUSE_TYPE_A"}]}})";

    const std::string definitions = R"(
        "_REUSE_TYPE_A_1": {"type": "string", "enum": ["a"]},
        "_TEMPLATE_B_1": {"type": "object", "additionalProperties": false,
                          "properties": {"Next": {"$ref": "#/$defs/_TEMPLATE_B_1"}}})";
    const std::string properties = R"("ObjectJsons": {"type": "object", "additionalProperties": {
        "type": "array",
        "prefixItems": [
            {"type": "object", "additionalProperties": false, "properties": {
                "_META_": {"type": "boolean"},
                "ObjectTypeID": {"const": "Note"},
                "ObjectTypeDisplayName": {"const": "A note"}}},
            {"type": "object", "additionalProperties": false, "properties": {
                "_VERSION_": {"type": "string"},
                "_CRITICAL_": {"type": "array", "items": {"type": "string"}},
                "_RESOURCES_": {"type": "object", "additionalProperties": {"type": "string"}},
                "A": {"$ref": "#/$defs/_REUSE_TYPE_A_1"},
                "B": {"$ref": "#/$defs/_TEMPLATE_B_1"}},
             "required": ["_VERSION_", "B", "A"]},
            {"type": "object", "additionalProperties": false, "properties": {"A": {"type": "string"}}}],
        "items": false,
        "minItems": 2}})";
    EXPECT_EQ(generate(input, {&shared, nullptr, &notAnArray}), schemaWith(definitions, properties));
}

}  // namespace
