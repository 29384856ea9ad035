/*
 * Checks the validator that compares versioned content with a versioned schema, and the messages
 * and log lines it leaves behind. Small helpers build the JSON text of version blocks and their
 * definitions, and the fixture's check runs one validation and returns its result detail. The
 * detail and the message stay in the validator after a call, so a test reads the message right
 * after the check it belongs to. Later tests cover how definitions from several versions combine,
 * how deep content may nest, and the order in which blocks are checked.
 */
#include <gmock/gmock.h>

#include <qz/qz.h>

#include "support/log_capture.h"
#include "support/services.h"

namespace {

using Detail = QZ::JsonSchemaValidator::ValidateContentResultDetail;
using enum QZ::JsonSchemaValidator::ValidateContentResultDetail;
using enum QZ::JsonSchemaValidator::ValidateMode;
using QZ::JsonSchemaValidator::ValidateMode;
using testing::Contains;
using testing::ElementsAre;
using testing::StartsWith;

std::string logLine(const std::string& text) {
    return "json | json_schema_validator:" + text;
}

// The members are pasted in as raw JSON without surrounding braces. When there are none, no comma
// is written, so block("1") gives {"_VERSION_":"1"}.
std::string block(const std::string& version, const std::string& members = "") {
    return R"({"_VERSION_":")" + version + '"' + (members.empty() ? "" : ',' + members) + '}';
}

/// Blocks of the versions 1.0, 2.0 and so on.
std::string blocks(const std::vector<std::string>& membersOfEach) {
    std::string text;
    int major = 0;
    for (const std::string& members : membersOfEach) {
        // An empty entry still produces a block and uses up a version, so tests pass "" to keep
        // later blocks at their number.
        text += (text.empty() ? "" : ",") + block(std::to_string(++major) + ".0", members);
    }
    return '[' + text + ']';
}

// Returns the complete _INTERNAL_ member. A block can therefore take the result of this or of
// templates, but joining both would repeat that name.
std::string types(const std::string& definitions) {
    return R"("_INTERNAL_":{"_TYPE_DEFINITION_":{)" + definitions + "}}";
}

std::string templates(const std::string& definitions) {
    return R"("_INTERNAL_":{"_TEMPLATE_DEFINITION_":{)" + definitions + "}}";
}

// GoogleTest builds a new fixture for each test, so no result detail or reusable document carries
// over from one test to another.
class Validator : public testing::Test {
protected:
    // Also asserts that the returned flag and the stored detail agree, on every call. The mode
    // defaults to Save, the stricter of the two about which versions content must have.
    Detail check(const std::string& schema, const std::string& content, ValidateMode mode = Save) {
        const bool accepted = validator->validateContent(schema, reusables, content, mode);
        const Detail detail = validator->obtainValidateContentResultDetail();
        EXPECT_EQ(accepted, detail == Success);
        return detail;
    }

    std::string message() const { return validator->obtainValidateContentResultMessage(); }

    std::unique_ptr<ICSJsonSchemaValidator> validator =
        test::own(test::app()->obtainCSJsonSchemaValidatorFactory()->create());
    // Passed along by every call of check. A test that needs reusable documents fills this first.
    std::vector<std::string> reusables;
};

TEST_F(Validator, AcceptsWellFormedSchemas) {
    // The accepted forms include an empty array, a single block outside an array, an empty
    // version, a type without values and a reference to an unknown type. Each text is also passed
    // as its own reusable document, so the same forms are shown to be accepted in both roles.
    for (const std::string& schema : {std::string("[]"), block(""), block("1", types(R"("_REUSE_TYPE_":[])")),
                                      blocks({R"("A":"_TYPE_Unknown")", templates(R"("_TEMPLATE_A":{})")})}) {
        EXPECT_TRUE(validator->validateSchema(schema, {schema})) << schema;
    }
}

TEST_F(Validator, RefusesEachBreachOfStructureInEveryKindOfDocument) {
    // Each text breaks the structure in one place: the document itself, the type of a reserved
    // member, the prefix of a defined name, or a definition list outside _INTERNAL_. The last text
    // has its fault in the second block, so looking at the first block alone would miss it.
    const std::string malformed[] = {
        R"("text")",
        "[1]",
        "[{}]",
        R"({"_VERSION_":1})",
        block("1", R"("_INTERNAL_":[])"),
        block("1", R"("_INTERNAL_":{"_TYPE_DEFINITION_":[]})"),
        block("1", types(R"("Color":[])")),
        block("1", types(R"("_TYPE_A":{})")),
        block("1", templates(R"("_TYPE_A":{})")),
        block("1", templates(R"("_TEMPLATE_A":[])")),
        block("1", R"("_INTERNAL_":{},"_TYPE_DEFINITION_":{})"),
        block("1", R"("_TEMPLATE_DEFINITION_":{})"),
        block("1", R"("_CRITICAL_":"A")"),
        block("1", R"("_RESOURCES_":[])"),
        blocks({"", R"("_REQUIRED_":{})"}),
    };
    for (const std::string& text : malformed) {
        // The capture is created anew for each text, so the list below is exact: one line for each
        // refused schema, and two for the content, first the cause and then the final message.
        const test::LogCapture log;
        EXPECT_FALSE(validator->validateSchema(text, {}));
        // An empty array is a well-formed document, so in this call and the next the refusal can
        // come only from the other argument.
        EXPECT_FALSE(validator->validateSchema("[]", {"[]", text}));
        EXPECT_EQ(check("[]", text), ContentJsonStructureInvalid);
        EXPECT_THAT(log.messages(),
                    ElementsAre(logLine("validate_schema:json_schema_structure_invalid:" + text),
                                logLine("validate_schema:reusable_json_schema_structure_invalid:" + text),
                                logLine("validate_content:content_json_structure_invalid"),
                                logLine("validate_content:fail; errorMessage= Content json structure is invalid.")));
    }
}

TEST_F(Validator, LogsTheTextThatDoesNotParse) {
    const test::LogCapture log;
    EXPECT_FALSE(validator->validateSchema("", {}));
    EXPECT_FALSE(validator->validateSchema("[]", {"{a"}));
    // Both texts are broken, but the schema is parsed first, so only its failure is reported and
    // logged.
    EXPECT_EQ(check("{b", "{c"), JsonSchemaParseFailed);
    EXPECT_EQ(message(), "Json schema parses failed.");
    EXPECT_EQ(check("[]", "{c"), ContentJsonParseFailed);
    EXPECT_EQ(message(), "Content json parses failed.");
    EXPECT_THAT(log.messages(), ElementsAre(logLine("validate_schema:json_schema_parse_failed:"),
                                            logLine("validate_schema:json_schema_parse_failed:{a"),
                                            logLine("validate_content:json_schema_parse_failed:{b"),
                                            logLine("validate_content:content_json_parse_failed:{c")));
}

TEST_F(Validator, ToleratesARepeatedVersionInASchemaButNotInContent) {
    // In a schema the repetition only logs an assertion and validation still succeeds. The same
    // text as content is refused as malformed, even when loading. The schema of that last check
    // has a single block, so the refusal is due to the content.
    const std::string twice = '[' + block("1") + ',' + block("1") + ']';
    const test::LogCapture log;
    EXPECT_TRUE(validator->validateSchema(twice, {}));
    EXPECT_THAT(log.messages(), ElementsAre(StartsWith("qzAssert")));
    EXPECT_EQ(check(block("1"), twice, Load), ContentJsonStructureInvalid);
}

TEST_F(Validator, RefusesNullDocuments) {
    const COJson empty("[]");
    // The typed null selects the overloads that take parsed documents instead of text.
    const ICOJsonValue* none = nullptr;
    // One element, value-initialized to null, which makes the list itself non-empty.
    const std::vector<ICOJsonValue*> nullReusable(1);
    EXPECT_FALSE(validator->validateSchema(none, {}));
    EXPECT_FALSE(validator->validateSchema(&empty, nullReusable));
    EXPECT_FALSE(validator->validateContent(none, {}, &empty, Save));
    EXPECT_FALSE(validator->validateContent(&empty, nullReusable, &empty, Save));
    EXPECT_FALSE(validator->validateContent(&empty, {}, none, Save));
}

TEST_F(Validator, FindsTheInitialVersionPastTheMetaBlock) {
    // The output starts with a marker to show when it is left alone: on both failures, and also on
    // success when the only block has an empty version.
    std::string version = "kept";
    EXPECT_FALSE(validator->obtainInitialSchemaVersion("[", version));
    EXPECT_FALSE(validator->obtainInitialSchemaVersion("[{}]", version));
    EXPECT_TRUE(validator->obtainInitialSchemaVersion(block(""), version));
    EXPECT_EQ(version, "kept");
    // The first version that is not empty wins in document order, so the answer is "2" although
    // "1" is lower.
    EXPECT_TRUE(
        validator->obtainInitialSchemaVersion('[' + block("") + ',' + block("2") + ',' + block("1") + ']', version));
    EXPECT_EQ(version, "2");
}

TEST_F(Validator, OnlyLoadingLetsContentBeOlderOrNewer) {
    // The older document ends at 1.0 and the newer one at 2.0. Saving demands the same versions on
    // both sides, while loading accepts a difference at the newer end in either direction.
    const std::string older = blocks({""});
    const std::string newer = blocks({"", R"("Added":"")"});
    EXPECT_EQ(check(newer, older), VersionBlockMissing);
    EXPECT_EQ(message(), "Content json vesrion block is missing (version: 2.0)");
    EXPECT_EQ(check(older, newer), VersionBlockUndefined);
    EXPECT_EQ(message(), "Content json version block is undefined. (version: 2.0)");
    EXPECT_EQ(check(newer, older, Load), Success);
    EXPECT_EQ(check(older, newer, Load), Success);
    EXPECT_EQ(message(), "");
    // Loading forgives only schema blocks newer than the newest block of the content. Here 1.0 is
    // missing below 2.0, which is a gap. In the next check 2.0 is missing below 10.0, and that
    // counts as a gap only if versions compare as numbers, since as text "10.0" would sort before
    // "2.0".
    EXPECT_EQ(check(newer, block("2.0"), Load), VersionBlockMissing);
    EXPECT_EQ(check(newer, '[' + block("1.0") + ',' + block("10.0") + ']', Load), VersionBlockMissing);
}

TEST_F(Validator, RefusalsKeepTheirNumbers) {
    // Fixes each detail to its place in the list, from 0 for Success to 11 for
    // PropertyValueUnmatched, so inserting or reordering enumerators fails here.
    int number = 0;
    for (const Detail detail :
         {Success, JsonSchemaParseFailed, ContentJsonParseFailed, ContentJsonStructureInvalid, VersionBlockMissing,
          VersionBlockUndefined, ResourcesStructureUnmatched, CriticalDefinitionUnmatched, RequiredPropertyNotFound,
          PropertyUndefined, PropertyTypeUnmatched, PropertyValueUnmatched}) {
        EXPECT_EQ(static_cast<int>(detail), number++);
    }
}

TEST_F(Validator, MatchesEachKindOfTemplate) {
    // Each row gives a template, a value it takes and a value it refuses. Integers and fractions
    // are distinct kinds: 0 accepts the largest unsigned 64-bit number but not 1.5, and 0.0
    // refuses 1. Under _KEY_ a named sibling has no say, so "a" must be a string there. Reserved
    // names pass where an ordinary unlisted name is undefined. A _CRITICAL_ list must match in
    // order, and even an empty one is refused if the template has none. A string that is no known
    // reference matches nothing, not even itself.
    const struct {
        std::string pattern, accepted, refused;
        Detail detail = PropertyTypeUnmatched;
    } cases[] = {
        {R"("")", R"("a")", "1"},
        {"true", "false", "0"},
        {"null", "null", "false"},
        {"0.0", "0.1", "1"},
        {"0", "18446744073709551615", "1.5"},
        {"0", "-5000000000", R"("1")"},
        {"[]", "[1,{}]", "{}"},
        {"[[0]]", "[[],[1,2]]", "[[1],2]"},
        {R"(["_VALUE_"])", "[1,null,{}]", "1"},
        {"{}", R"({"_CRITICAL_":[],"a":1})", "[]"},
        {R"({"_KEY_":"","a":0})", R"({"a":"","_VALUE_":1})", R"({"a":1})"},
        {R"({"a":0})", R"({"_KEY_":1})", R"({"b":1})", PropertyUndefined},
        {R"({"a":0,"_REQUIRED_":["a"]})", R"({"a":1})", "{}", RequiredPropertyNotFound},
        {R"({"_CRITICAL_":["a","b"]})", R"({"_CRITICAL_":["a","b"]})", R"({"_CRITICAL_":["b","a"]})",
         CriticalDefinitionUnmatched},
        {R"({"a":0})", "{}", R"({"_CRITICAL_":[]})", CriticalDefinitionUnmatched},
        {R"("_TYPE_A")", "2", "2.0", PropertyValueUnmatched},
        {R"("_TYPE_A")", R"({"b":1})", R"("2")", PropertyValueUnmatched},
        {R"(["plain"])", "[]", R"(["plain"])", PropertyValueUnmatched},
        {R"(["_TEMPLATE_Unknown"])", "[]", "[{}]", PropertyValueUnmatched},
    };
    for (const auto& [pattern, accepted, refused, detail] : cases) {
        // Every schema defines _TYPE_A with the values 2 and {"b":1}, so the rows that refer to it
        // can resolve it. The value 2.0 does not equal the listed 2.
        const std::string schema = block("1", types(R"("_TYPE_A":[2,{"b":1}])") + R"(,"P":)" + pattern);
        EXPECT_EQ(check(schema, block("1", R"("P":)" + accepted)), Success) << pattern;
        EXPECT_EQ(check(schema, block("1", R"("P":)" + refused)), detail) << pattern;
    }
}

TEST_F(Validator, NamesTheVersionAndPropertyThatItRefuses) {
    // The second block holds all the templates the cases below break. "First" belongs to 1.0 only,
    // so repeating it in 2.0 makes it undefined there.
    const std::string schema = blocks({R"("First":0)", templates(R"("_TEMPLATE_B":{"W":0,"_REQUIRED_":["W"]})") + R"(,
        "Tags":[""], "Borders":{"_KEY_":["_TEMPLATE_B"]}, "Odd":"odd", "_RESOURCES_":{"Icon":""})"});
    // A path joins member names with dots and puts array positions, counted from zero, in
    // brackets. An empty member name adds nothing, so the element under "" is reported as
    // Borders[0].W. A mismatch in _CRITICAL_ names the version but no property.
    const std::pair<std::string, std::string> cases[] = {
        {R"("Tags":["a","b",3])", "property type is unmatched. (version: 2.0, property: Tags[2])"},
        {R"("Borders":{"Top":[{"W":1},{"W":""}]})",
         "property type is unmatched. (version: 2.0, property: Borders.Top[1].W)"},
        {R"("Borders":{"":[{}]})", "property is required but not found (version: 2.0, property: Borders[0].W)"},
        {R"("Tags":["a"],"First":1)", "property is undefined. (version: 2.0, property: First)"},
        {R"("Odd":"odd")", "property value is unmatched. (version: 2.0, property: Odd)"},
        {R"("_RESOURCES_":{"Logo":"x"})", "resources structure is unmatched. (version: 2.0, property: Logo)"},
        {R"("_RESOURCES_":{"Icon":"x"},"_CRITICAL_":[])", "critical definition is unmatched (version: 2.0)"},
    };
    for (const auto& [members, expected] : cases) {
        // The first block is correct in every case, so the message must come from version 2.0. The
        // returned detail is not needed here.
        check(schema, blocks({R"("First":1)", members}));
        EXPECT_EQ(message(), "Content json " + expected);
    }
    // With an empty version the whole parenthesis is left out, including the property name.
    check(block(""), block("", R"("A":1)"));
    EXPECT_EQ(message(), "Content json property is undefined.");
}

TEST_F(Validator, ResourcesNeedATemplateWithoutReferences) {
    // The content is refused first because the schema has no _RESOURCES_ at all. It is refused
    // again when the template for "Icon" is a type reference, even though "a" is among the values
    // of that type.
    const std::string content = block("1", R"("_RESOURCES_":{"Icon":"a"})");
    EXPECT_EQ(check(block("1"), content), ResourcesStructureUnmatched);
    EXPECT_EQ(check(block("1", types(R"("_TYPE_A":["a"])") + R"(,"_RESOURCES_":{"Icon":"_TYPE_A"})"), content),
              ResourcesStructureUnmatched);
}

TEST_F(Validator, ANewPropertySeesAllValuesOfATypeAndAnOldOneOnlyThoseOfItsVersion) {
    // "Old" appears first in 1.0, "New" in 2.0 and "Newest" in 3.0. In the block where a property
    // first appears, it accepts the values of its type from that version and all earlier ones, so
    // "New" and "Newest" take both 1 and 2.
    const std::string schema = blocks({types(R"("_TYPE_A":[1])") + R"(,"Old":["_TYPE_A"])",
                                       types(R"("_TYPE_A":[2])") + R"(,"Old":["_TYPE_A"],"New":["_TYPE_A"])",
                                       R"("Old":["_TYPE_A"],"Newest":["_TYPE_A"])"});
    EXPECT_EQ(check(schema, blocks({R"("Old":[1])", R"("Old":[2],"New":[1,2])", R"("Newest":[1,2])"})), Success);
    // From its second block on, "Old" accepts only what that same version defines. In 2.0 that is
    // 2 and no longer 1, and in 3.0, which defines no values, even 2 is refused.
    EXPECT_EQ(check(schema, blocks({R"("Old":[2])", "", ""})), PropertyValueUnmatched);
    EXPECT_EQ(check(schema, blocks({"", R"("Old":[1])", ""})), PropertyValueUnmatched);
    EXPECT_EQ(check(schema, blocks({"", "", R"("Old":[2])"})), PropertyValueUnmatched);
}

TEST_F(Validator, ANewPropertySeesMergedTemplatesAndAnOldOneTheNearest) {
    // "New" first appears in 2.0 and gets both definitions merged, down into the elements of "L",
    // which take x and y together. It may also omit z, although the definition of 2.0 requires it.
    // "Old" in 3.0 is not new and uses the nearest earlier definition alone, that of 2.0.
    const std::string schema =
        blocks({templates(R"("_TEMPLATE_A":{"L":[{"x":0}]})") + R"(,"Old":"_TEMPLATE_A")",
                templates(R"("_TEMPLATE_A":{"L":[{"y":0}],"z":0,"_REQUIRED_":["z"]})") + R"(,"New":"_TEMPLATE_A")",
                R"("Old":"_TEMPLATE_A")"});
    EXPECT_EQ(check(schema, blocks({R"("Old":{})", R"("New":{"L":[{"x":1,"y":1}]})", R"("Old":{"z":1})"})), Success);
    // Three consequences for "Old": in 1.0 it does not know z yet, and in 3.0 it knows no x inside
    // "L" and must have z. Unlike type values, a template is thus still found when the block
    // itself defines none.
    EXPECT_EQ(check(schema, blocks({R"("Old":{"z":1})", "", ""})), PropertyUndefined);
    EXPECT_EQ(check(schema, blocks({"", "", R"("Old":{"z":1,"L":[{"x":1}]})"})), PropertyUndefined);
    EXPECT_EQ(check(schema, blocks({"", "", R"("Old":{})"})), RequiredPropertyNotFound);
}

TEST_F(Validator, AMemberAddedToAnOldTemplateIsNew) {
    // The only values of _TYPE_A come from version 1.0 of a reusable document, so a member of 2.0
    // sees them only if it counts as new.
    reusables = {blocks({types(R"("_TYPE_A":[1])")})};
    const std::string schema =
        blocks({templates(R"("_TEMPLATE_A":{"L":[{"x":"_TYPE_A"}]})") + R"(,"P":"_TEMPLATE_A")",
                templates(R"("_TEMPLATE_A":{"L":[{"x":"_TYPE_A","y":"_TYPE_A"}]})") + R"(,"P":"_TEMPLATE_A")"});
    // Newness is decided for each member inside the template, even within array elements. "P", "L"
    // and x all exist in 1.0, but y is added in 2.0, so y takes the older value 1 while x is
    // refused the same value.
    EXPECT_EQ(check(schema, blocks({"", R"("P":{"L":[{"y":1}]})"})), Success);
    EXPECT_EQ(check(schema, blocks({"", R"("P":{"L":[{"x":1}]})"})), PropertyValueUnmatched);
}

TEST_F(Validator, ANewerReusableDefinitionHidesThoseCollectedAfterIt) {
    // Both documents define the type with the value 1, yet 1 is refused in block 1.0. The reusable
    // definition belongs to 2.0, which is too new for this block, and it keeps the schema's own
    // definition from being used.
    const std::string schema = block("1.0", types(R"("_TYPE_A":[1])") + R"(,"P":"_TYPE_A")");
    reusables = {block("2.0", types(R"("_TYPE_A":[1])"))};
    EXPECT_EQ(check(schema, block("1.0", R"("P":1)")), PropertyValueUnmatched);
}

TEST_F(Validator, ConflictingDefinitionsAreLoggedAndTheEarlierHolds) {
    // "P" is new in 2.0, so it uses the merge of both templates, which disagree on all four
    // members. The content fits the earlier one: {} for k and the integer 1 for n would both be
    // refused by the later definition, so success shows which one was kept.
    const std::string schema =
        blocks({templates(R"("_TEMPLATE_A":{"k":{},"n":0,"s":"","a":[0]})"),
                templates(R"("_TEMPLATE_A":{"k":1,"n":0.0,"s":"_VALUE_","a":[]})") + R"(,"P":"_TEMPLATE_A")"});
    const test::LogCapture log;
    EXPECT_EQ(check(schema, blocks({"", R"("P":{"k":{},"n":1,"s":"","a":[1]})"})), Success);
    // Each entry is the member's name followed by the kind of mismatch that the log line reports
    // for it.
    for (const std::string conflict : {"k value", "n number", "s string", "a array"}) {
        EXPECT_THAT(
            log.messages(),
            Contains(logLine("verify_json_value_for_template_json_combination: key: " + conflict + " type not match")));
    }
}

/// Content nested `depth` levels deep in its document, down a recursive template, built in memory
/// as a host would, so that no parser limits it.
std::unique_ptr<COJson> chainOf(size_t depth) {
    auto content = std::make_unique<COJson>();
    content->writeString("_VERSION_", "1");
    ICOJsonValue* link = content.get();
    // Each step adds a member "P" to the current object, moves to it and makes it an object. The
    // root counts as the first level, so the result has exactly depth nested objects.
    for (size_t level = 1; level < depth; ++level) link = link->addKeyValue("P"), link->writeObject();
    // The innermost "P" is a number where the recursive template wants an object. A type mismatch
    // therefore proves that the validator walked all the way down.
    link->writeInt("P", 1);
    return content;
}

TEST_F(Validator, FollowsARecursiveTemplateAsDeepAsAGraphOfDocumentsCanHold) {
    COJson schema(block("1", templates(R"("_TEMPLATE_A":{"P":"_TEMPLATE_A"})") + R"(,"P":"_TEMPLATE_A")"));
    // Two levels stay free for the whole-graph document around each object document.
    const size_t limit = QZ::Json::kMaxDepth - 2;
    // At the limit the mismatch at the bottom is found. One level more is refused for its
    // structure, and so is a depth far beyond it, which must not exhaust the stack.
    const std::pair<size_t, Detail> cases[] = {{limit, PropertyTypeUnmatched},
                                               {limit + 1, ContentJsonStructureInvalid},
                                               {300'000, ContentJsonStructureInvalid}};
    for (const auto& [depth, detail] : cases) {
        const auto content = chainOf(depth);
        EXPECT_FALSE(validator->validateContent(&schema, {}, content.get(), Load));
        EXPECT_EQ(validator->obtainValidateContentResultDetail(), detail) << depth;
    }
    // A block of the wrong form is logged whole, unless it is too deep to print.
    const auto malformed = chainOf(300'000);
    malformed->writeInt("_CRITICAL_", 1);
    EXPECT_FALSE(validator->validateContent(&schema, {}, malformed.get(), Load));
    EXPECT_EQ(validator->obtainValidateContentResultDetail(), ContentJsonStructureInvalid);
    // The deepest allowed content must also survive being printed and parsed again, since check
    // works on text.
    EXPECT_EQ(check(schema.obtainJsonString(), chainOf(limit)->obtainJsonString()), PropertyTypeUnmatched);
}

TEST_F(Validator, ChecksInVersionOrderWhateverTheOrderOfTheDocument) {
    // The content lists its 3.0 block first, and that block is wrong. The missing 2.0 is still
    // reported before it, because versions are visited in ascending order. Once 2.0 is present,
    // the fault in 3.0 comes to light.
    const std::string schema = blocks({R"("Name":"")", R"("Note":"")", R"("Size":0)"});
    const std::string wrongSize = block("3.0", R"("Size":"not a number")");
    EXPECT_EQ(check(schema, '[' + wrongSize + ',' + block("1.0") + ']', Load), VersionBlockMissing);
    EXPECT_EQ(message(), "Content json vesrion block is missing (version: 2.0)");
    EXPECT_EQ(check(schema, '[' + wrongSize + ',' + block("2.0") + ',' + block("1.0") + ']', Load),
              PropertyTypeUnmatched);
    EXPECT_EQ(message(), "Content json property type is unmatched. (version: 3.0, property: Size)");
    // A schema out of order combines its definitions from the oldest block on.
    const std::string reversed =
        '[' + block("2.0", R"("A":"_TYPE_C")") + ',' + block("1.0", types(R"("_TYPE_C":[1])")) + ']';
    EXPECT_EQ(check(reversed, '[' + block("2.0", R"("A":1)") + ',' + block("1.0") + ']'), Success);
}

TEST_F(Validator, ChecksEveryBlockThatALoadTakesHoweverItsVersionCompares) {
    // "1.1.beta" reads as 1.1 and follows "1.1.0" by text, which itself follows "1.1".
    const std::string schema = '[' + block("1.1.0") + ',' + block("1.1.beta", R"("Size":0)") + ']';
    const std::string wrongSize = block("1.1.beta", R"("Size":"not a number")");
    // The schema's 1.1.0 lies between the two content versions, so its absence is a gap. With
    // 1.1.0 present, the beta block must be checked and not passed over, which its wrong "Size"
    // shows. Content that has only 1.1 is older than both schema blocks, so loading accepts it
    // although the schema has no such version.
    EXPECT_EQ(check(schema, '[' + block("1.1") + ',' + wrongSize + ']', Load), VersionBlockMissing);
    EXPECT_EQ(check(schema, '[' + block("1.1.0") + ',' + wrongSize + ']', Load), PropertyTypeUnmatched);
    EXPECT_EQ(check(schema, '[' + block("1.1") + ']', Load), Success);
}

// A template of many members is looked up through an index, and content that a save wrote, in the
// template's order, by position: either way the first member of a repeated name counts.
TEST_F(Validator, AWideTemplateFindsTheFirstMemberOfANameInAnyOrder) {
    std::vector<std::string> names;
    for (int index = 0; index < 40; ++index) names.push_back("p" + std::to_string(index));
    std::string members;
    for (const std::string& name : names) members += (members.empty() ? "\"" : ",\"") + name + "\":\"\"";
    // "p7" takes only numbers, and "p9" only strings: the later definitions of each do not count.
    const std::string schema = block("1", R"("p7":0,)" + members + R"(,"p9":0)");
    // Writes the names in the given order with a plain string for each, except for the two
    // repeated names, whose values the caller chooses.
    const auto contentOf = [&](const std::vector<std::string>& order, const std::string& p7, const std::string& p9) {
        std::string text;
        for (const std::string& name : order) {
            const std::string value = name == "p7" ? p7 : name == "p9" ? p9 : "\"v\"";
            text += (text.empty() ? "\"" : ",\"") + name + "\":" + value;
        }
        return block("1", text);
    };
    // The first pass follows the order of the names and the second runs against it, so a lookup
    // that relied on position alone would fail.
    for (const bool isReversed : {false, true}) {
        std::vector<std::string> order = names;
        if (isReversed) std::ranges::reverse(order);
        SCOPED_TRACE(isReversed);
        EXPECT_EQ(check(schema, contentOf(order, "1", R"("x")")), Success);
        EXPECT_EQ(check(schema, contentOf(order, R"("x")", R"("x")")), PropertyTypeUnmatched);
        EXPECT_EQ(message(), "Content json property type is unmatched. (version: 1, property: p7)");
        EXPECT_EQ(check(schema, contentOf(order, "1", "1")), PropertyTypeUnmatched);
        EXPECT_EQ(message(), "Content json property type is unmatched. (version: 1, property: p9)");
    }
    // The names end at "p39", so this is the first one the template does not know.
    EXPECT_EQ(check(schema, block("1", R"("p40":1)")), PropertyUndefined);
}

TEST_F(Validator, ChecksEveryMemberAndEachOfTwoOfOneName) {
    const std::string schema = block("1", types(R"("_TYPE_C":[1,2])") + R"(,"A":"_TYPE_C","B":{"_KEY_":""})");
    EXPECT_EQ(check(schema, block("1", R"("A":2,"B":{"x":"y","z":"w"})")), Success);
    // A repeated name in content is treated differently from one in a template: both values are
    // checked, so the valid 1 does not hide the 3 after it.
    EXPECT_EQ(check(schema, block("1", R"("A":1,"A":3)")), PropertyValueUnmatched);
    // Under _KEY_ the check goes on past the first member, and the message names the one that
    // failed, "B.z".
    EXPECT_EQ(check(schema, block("1", R"("B":{"x":"y","z":4})")), PropertyTypeUnmatched);
    EXPECT_EQ(message(), "Content json property type is unmatched. (version: 1, property: B.z)");
}

}  // namespace
