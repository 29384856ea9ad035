/*
 * Checks the translation of a template document into a JSON Schema of draft 2020-12. The first
 * tests send an input through generate and compare the text it returns with an expected schema,
 * which schemaWith wraps in the fixed outer object. Both texts are printed by COJson, so the
 * spacing of a handwritten expectation does not matter. The last test does not compare text: it
 * gives the generated schema to Python's jsonschema package in a child process, together with one
 * document that must pass and one that must fail.
 */
#include <gtest/gtest.h>

#include <qz/qz.h>

#include "persistence/standard_schema_generator.h"
#include "support/process.h"

namespace {

using Generator = QZ::JsonForwardCompatible::COStandardJsonSchemaGenerator;

/// What every object schema with members lets a value hold besides them.
const std::string kReserved =
    R"("patternProperties": {"^(_VERSION_|_INTERNAL_|_TYPE_DEFINITION_|_TEMPLATE_DEFINITION_|_CRITICAL_|_REQUIRED_|)"
    R"(_KEY_|_VALUE_|_RESOURCES_)$": {}}, )";

// Reprints the text so that an expectation may be spread over lines and still equal generated
// output. The validity check makes a slip in a handwritten expectation fail here, with its text,
// before it can show up as a puzzling mismatch.
std::string compact(const std::string& text) {
    COJson json(text);
    EXPECT_TRUE(json.getIsValidJson()) << text;
    return json.obtainJsonString();
}

// The reusable documents are borrowed: the caller keeps them alive for the length of the call, and
// an entry may be null.
std::string generate(const std::string& input, const std::vector<ICOJsonValue*>& reusables = {},
                     const std::vector<Generator::STDescription>& descriptions = {}) {
    COJson pattern(input);
    COJson output;
    Generator::generate(pattern, output, reusables, descriptions);
    return output.obtainJsonString();
}

// Both arguments are the inside of a JSON object, without its braces, and may be empty. The three
// required names belong to the fixed outer object, so they are expected even when the input has
// none of them, as with an input that holds only "P".
std::string schemaWith(const std::string& definitions, const std::string& properties) {
    return compact(R"({"$schema": "https://json-schema.org/draft/2020-12/schema", "$defs": {)" + definitions +
                   R"(}, "type": "object", "required": ["RootObjectUUID", "MetaVersion", "ObjectJsons"],
                   "properties": {)" +
                   properties + "}}");
}

TEST(StandardSchema, TranslatesEachKindOfTemplate) {
    // Each template is tried as the member "P" of the whole document, outside any version block. A
    // type name has no version to be resolved in there, so it comes out as a plain string. An
    // array takes its item schema from its first element, so [0, true] asks for numbers only. With
    // _KEY_ present, its template applies to members of any other name, and the sibling "Ignored"
    // leaves no trace.
    const std::pair<std::string, std::string> cases[] = {
        {R"("_VALUE_")", "{}"},
        {R"("_TYPE_OutsideAnyVersion")", R"({"type": "string"})"},
        {"0", R"({"type": "number"})"},
        {"0.0", R"({"type": "number"})"},
        {"false", R"({"type": "boolean"})"},
        {"null", "{}"},
        {"[]", R"({"type": "array"})"},
        {"[0, true]", R"({"type": "array", "items": {"type": "number"}})"},
        {"{}", R"({"type": "object"})"},
        {R"({"_KEY_": 0, "Ignored": ""})",
         R"({"type": "object", )" + kReserved + R"("additionalProperties": {"type": "number"}})"},
        {R"({"A": {}})", R"({"type": "object", )" + kReserved +
                             R"("additionalProperties": false, "properties": {"A": {"type": "object"}}})"},
    };
    for (const auto& [pattern, schema] : cases) {
        EXPECT_EQ(generate(R"({"P":)" + pattern + '}'), schemaWith("", R"("P":)" + schema));
    }
}

TEST(StandardSchema, ListsTheObjectTypesUnderTheirFirstDescription) {
    // With no object types listed, additionalProperties is false, so content can hold no objects
    // at all. With two, each type becomes one branch of anyOf, in document order. "A" has no
    // description and stays bare, while "B" is described twice and keeps the first pair, "Box" and
    // "Holds".
    const std::string objects = R"("ObjectJsons": {"type": "object", "additionalProperties":)";
    EXPECT_EQ(generate(R"({"ObjectJsons": {}})"), schemaWith("", objects + "false}"));
    EXPECT_EQ(generate(R"({"ObjectJsons": {"A": [], "B": []}})", {}, {{"B", "Box", "Holds"}, {"B", "Late", "Unused"}}),
              schemaWith("", objects + R"({"anyOf": [{"type": "array"},
                                                     {"title": "Box", "description": "Holds", "type": "array"}]}})"));
}

TEST(StandardSchema, GivesEachBlockAnItemAndEachDefinitionItsVersion) {
    COJson shared(R"([{"_VERSION_": "1", "_INTERNAL_": {"_TYPE_DEFINITION_": {"_REUSE_TYPE_A": ["a", 1]}}}])");
    // Its only block stands alone instead of in an array, and the expected schema holds nothing
    // from it: there is no _REUSE_TYPE_A_2.
    COJson notAnArray(R"({"_VERSION_": "2", "_INTERNAL_": {"_TYPE_DEFINITION_": {"_REUSE_TYPE_A": []}}})");
    // The three blocks differ in kind: a meta block, a block with a version, and one without. The
    // last uses the same type name as the second, but has no version to look it up under, so its
    // "A" is expected as a plain string.
    const std::string input = R"({"ObjectJsons": {"Note": [
        {"_META_": true, "ObjectTypeID": "Note", "ObjectTypeDisplayName": "A note"},
        {"_VERSION_": "1", "_CRITICAL_": ["B"], "_REQUIRED_": ["A", "B"], "_RESOURCES_": {"Icon": ""},
         "A": "_REUSE_TYPE_A", "B": "_TEMPLATE_B",
         "_INTERNAL_": {"_TYPE_DEFINITION_": {"_REUSE_TYPE_A": ["late"]},
                        "_TEMPLATE_DEFINITION_": {"_TEMPLATE_B": {"Next": "_TEMPLATE_B"}}}},
        {"A": "_REUSE_TYPE_A"}]}})";

    // The block's own definition of a name adds its values to those of the reusable document, as the
    // check of the content combines them.
    const std::string definitions = R"(
        "_REUSE_TYPE_A_1": {"enum": ["a", 1, "late"]},
        "_TEMPLATE_B_1": {"type": "object", )" +
                                    kReserved + R"("additionalProperties": false,
                          "properties": {"Next": {"$ref": "#/$defs/_TEMPLATE_B_1"}}})";
    // Blocks are matched by position, and "items": false forbids a fourth. With minItems at 2,
    // content may stop before the third. The strings of the meta block become constants, whereas
    // in the second block they stand for types. Its required list starts with _VERSION_ and names
    // "B" once, although both _CRITICAL_ and _REQUIRED_ list it.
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
             "required": ["_VERSION_", "A", "B"]},
            {"type": "object", "additionalProperties": false, "properties": {"A": {"type": "string"}}}],
        "items": false,
        "minItems": 2}})";
    // The null entry between the two documents must be skipped without disturbing the definitions
    // taken from the first.
    EXPECT_EQ(generate(input, {&shared, nullptr, &notAnArray}), schemaWith(definitions, properties));
}

TEST(StandardSchema, ReferencesAreJsonPointersThatJsonSchemaResolves) {
    // The names are pasted between quotes, so they are already escaped as JSON text. They carry
    // characters that mean something in a JSON pointer (/ and ~), in a URI fragment (%, # and
    // space) or in JSON itself. A pointer writes ~ as ~0 and / as ~1, so a name that already
    // contains ~1 must be escaped once more, to ~01, or it would resolve to a name with a slash.
    const std::string names[] = {"_TEMPLATE_a/b",      "_TEMPLATE_c~d",           "_TEMPLATE_e %f#",
                                 "_TEMPLATE_\u00e9",   "_TEMPLATE_\\\"",          "_TEMPLATE_?[]{}|^`<>",
                                 "_TEMPLATE_~1/~0%25", "_TEMPLATE_\\u0001\\t\\n", "_REUSE_TEMPLATE_x",
                                 "_TEMPLATE_",         "_TEMPLATE_!$&'()*+,;=:@", "_TEMPLATE_\xf0\x9f\x98\x80"};
    std::string definitions, members, good, bad;
    // Each name defines a template with one number, "X", and the member M0, M1 and so on refers to
    // it. The good document uses every member, because a validator follows a reference only when
    // the property is present. The bad one differs in its last member alone, so it is refused only
    // if that reference leads to a real constraint.
    for (size_t index = 0; index < std::size(names); ++index) {
        const std::string member = "M" + std::to_string(index);
        definitions += (index ? ",\"" : "\"") + names[index] + "\":{\"X\":0}";
        // Unlike the definitions, these lists follow other members of their block, so each entry
        // starts with a comma.
        members += ",\"" + member + "\":\"" + names[index] + '"';
        good += ",\"" + member + "\":{\"X\":1}";
        bad += ",\"" + member + (index + 1 == std::size(names) ? "\":{\"X\":\"text\"}" : "\":{\"X\":1}");
    }
    const std::string meta = R"({"_META_":true,"_VERSION_":"","ObjectTypeID":"Page","ObjectTypeDisplayName":"Page"})";
    const std::string input = R"({"RootObjectUUID":"","MetaVersion":"","ObjectJsons":{"Page":[)" + meta +
                              R"(,{"_VERSION_":"1.0","_INTERNAL_":{"_TEMPLATE_DEFINITION_":{)" + definitions + "}}" +
                              members + "}]}}";
    // Content keys ObjectJsons by the id of an object, here "r", which is also the root, while the
    // input keys it by type. The meta block is the same text in both, since the schema turns its
    // type id and display name into constants.
    const auto graph = [&](const std::string& elements) {
        return R"({"RootObjectUUID":"r","MetaVersion":"1.0","ObjectJsons":{"r":[)" + meta + R"(,{"_VERSION_":"1.0")" +
               elements + "}]}}";
    };
    // With -c, the arguments after the script start at argv[1]. An invalid schema, a reference
    // that does not resolve, a refused good document or an accepted bad one each raise an
    // exception, which ends Python with a nonzero exit code.
    const char* script =
        "import json, sys\nfrom jsonschema import Draft202012Validator as V\n"
        "schema, good, bad = map(json.loads, sys.argv[1:])\nV.check_schema(schema)\n"
        "V(schema).validate(good)\nassert not V(schema).is_valid(bad)";
    const test::Outcome outcome =
        test::run({"/usr/bin/python3", "-c", script, generate(input), graph(good), graph(bad)});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
}

}  // namespace
