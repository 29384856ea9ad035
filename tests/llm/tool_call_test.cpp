/*
 * Checks how a tool call is read from a payload, converted, described as a JSON schema and copied.
 * Payloads go through `PlainAdapter`, which passes them on or fails on request, then through
 * `transformAndVerify` or `COToolCall::createFromSource`. The resulting parameters form a tree,
 * which the tests compare by name, type and value. A last test covers the ownership rules of the
 * tool factories.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include <qz/qz.h>

#include "support/llm_provider.h"
#include "support/process.h"
#include "support/services.h"

namespace {

using Type = COToolParameter::Type;
using Value = COToolParameter::Value;

/// Passes a payload through; "blank" becomes nothing, and "refuse" and "explain" fail.
struct PlainAdapter : test::ProviderAdapter {
    bool transformSourcePayload(const std::string& source, std::string& standardJson,
                                std::string& error) const override {
        // "refuse" is copied to the output before it fails, so a test can tell that a failed
        // transformation leaves no output behind. "blank" leaves the output as it was.
        if (source != "blank") standardJson = source;
        // "refuse" gives no reason, which brings out the default message.
        if (source == "explain") error = "my reason";
        return source != "refuse" && source != "explain";
    }
};

// The adapter ends with this function, so the returned call must not depend on it. The result is
// empty when the payload is refused.
std::optional<COToolCall> callFrom(const std::string& payload) {
    const PlainAdapter adapter;
    return COToolCall::createFromSource(COToolCall::Source::LanguageModel, payload, &adapter);
}

TEST(ToolParameter, ConvertsItsValueForEachGetter) {
    using namespace std::string_literals;
    // Columns: the value, then what the string, integer, number and boolean getters give.
    // Fractions are cut towards zero, -2.5 to -2. 2^63 is one above the largest int64_t and gives
    // 0, while -2^63 just fits. "1e999" gives the integer 1 from its leading digit, but as a
    // number it overflows and gives 0. A double is not true even when it is 1.0, and of the
    // strings only "1" and "true" are.
    const std::tuple<Value, std::string, int64_t, double, bool> cases[] = {
        {{}, "", 0, 0, false},
        {int64_t{-7}, "-7", -7, -7, true},
        {-2.5, "-2.500000", -2, -2.5, false},
        {1.0, "1.000000", 1, 1, false},
        {0x1p63, "9223372036854775808.000000", 0, 0x1p63, false},
        {-0x1p63, "-9223372036854775808.000000", INT64_MIN, -0x1p63, false},
        {true, "true", 0, 0, true},
        {"1"s, "1", 1, 1, true},
        {"true"s, "true", 0, 0, true},
        {"TRUE"s, "TRUE", 0, 0, false},
        {" +012abc"s, " +012abc", 12, 12, false},
        {"1e999"s, "1e999", 1, 0, false},
        {"9223372036854775808"s, "9223372036854775808", 0, 0x1p63, false},
    };
    COToolParameter parameter;
    for (const auto& [value, text, integer, number, truth] : cases) {
        parameter.value = value;
        EXPECT_EQ(std::tuple(parameter.getString(), parameter.getInt(), parameter.getNumber(), parameter.getBool()),
                  std::tuple(text, integer, number, truth));
    }
    // NaN is unequal to itself, so it cannot be a row of the table above.
    parameter.value = std::nan("");
    EXPECT_EQ(parameter.getInt(), 0);
}

TEST(ToolAdapter, NamesTheFirstFaultOfAPayload) {
    // The rows follow the order of the checks, as only the first fault is named: {"name":""} lacks
    // arguments too, yet the name is reported. An array is valid JSON and fails for its missing
    // name.
    const std::pair<const char*, const char*> cases[] = {
        {"", "Raw source payload is empty"},
        {"refuse", "Adapter failed to transform raw source payload"},
        {"explain", "my reason"},
        {"blank", "Transformed JSON payload is empty"},
        {"{", "Transformed payload is not valid JSON"},
        {"[]", "Tool call structure missing required non-empty field 'name'"},
        {R"({"name":""})", "Tool call structure missing required non-empty field 'name'"},
        {R"({"name":"f"})", "Tool call structure missing required field 'arguments'"},
        {R"({"name":"f","arguments":1})", "Field 'arguments' must be a JSON Object or a stringified JSON Object"},
    };
    for (const auto& [payload, message] : cases) {
        // Starting with old text shows that a failure replaces both outputs: the error by its
        // message, the JSON by nothing.
        std::string standardJson = "stale";
        std::string error = "stale";
        EXPECT_FALSE(PlainAdapter().transformAndVerify(payload, standardJson, error));
        EXPECT_EQ(error, message);
        EXPECT_EQ(standardJson, "");
        EXPECT_FALSE(callFrom(payload));
    }
}

TEST(ToolAdapter, CompactsASoundPayloadAndKeepsItsOtherMembers) {
    std::string standardJson;
    std::string error;
    EXPECT_TRUE(PlainAdapter().transformAndVerify(R"({ "x": 1, "name": "f", "arguments": { } })", standardJson, error));
    EXPECT_EQ(standardJson, R"({"x":1,"name":"f","arguments":{}})");
    // The payload is sound, so it is the null adapter alone that prevents a call.
    EXPECT_FALSE(COToolCall::createFromSource(COToolCall::Source::LanguageModel, standardJson, nullptr));
}

TEST(ToolCall, GivesEachArgumentItsType) {
    // The id is a number, not a string, and is read as empty without the call being refused.
    const COToolCall call = callFrom(R"({"id":7,"name":"f","arguments":{"n":3,"x":2.5,"big":10000000000,
        "low":-9223372036854775808,"inexact":9007199254740993,"f":false,"list":[1,"a"],"o":{"k":null}}})")
                                .value();
    EXPECT_EQ(call.id, "");
    EXPECT_EQ(call.name, "f");

    using Summary = std::vector<std::tuple<std::string, Type, Value>>;
    // Leaves out `children`, which the test compares on their own below.
    const auto summarize = [](const std::vector<COToolParameter>& parameters) {
        Summary summary;
        for (const COToolParameter& each : parameters) summary.emplace_back(each.name, each.type, each.value);
        return summary;
    };
    // The order of the payload is kept. 3 is an Integer, but 10000000000, too large for 32 bits,
    // becomes a Number. -2^63 is exact as a double; 9007199254740993 is 2^53 + 1, which no double
    // can hold, so it becomes a String without a value rather than a rounded number.
    ASSERT_EQ(summarize(call.parameters), (Summary{{"n", Type::Integer, int64_t{3}},
                                                   {"x", Type::Number, 2.5},
                                                   {"big", Type::Number, 1e10},
                                                   {"low", Type::Number, -0x1p63},
                                                   {"inexact", Type::String, {}},
                                                   {"f", Type::Boolean, false},
                                                   {"list", Type::Array, {}},
                                                   {"o", Type::Object, {}}}));
    // Elements of an array are named by their index, "0" and "1".
    EXPECT_EQ(summarize(call.parameters[6].children),
              (Summary{{"0", Type::Integer, int64_t{1}}, {"1", Type::String, std::string("a")}}));
    // A null becomes a String without a value.
    EXPECT_EQ(summarize(call.parameters[7].children), (Summary{{"k", Type::String, {}}}));
}

TEST(ToolCall, EachRepeatedMemberKeepsItsOwnValue) {
    const COToolCall call = callFrom(R"({"name":"f","arguments":{"unit":"celsius","unit":"fahrenheit",
        "o":{"k":1,"k":[true]}}})")
                                .value();
    // Both "unit" members stay, so with "o" there are three. Looking values up by name would give
    // the two the same value; they must be read by position.
    ASSERT_EQ(call.parameters.size(), 3U);
    EXPECT_EQ(call.parameters[0].value, Value(std::string("celsius")));
    EXPECT_EQ(call.parameters[1].value, Value(std::string("fahrenheit")));
    const auto& members = call.parameters[2].children;
    ASSERT_EQ(members.size(), 2U);
    EXPECT_EQ(members[0].value, Value(int64_t{1}));
    EXPECT_EQ(members[1].type, Type::Array);
    EXPECT_EQ(members[1].children.at(0).value, Value(true));
}

TEST(ToolCall, KeepsArgumentsThatCameAsAString) {
    // Columns: the argument text, whether it is valid JSON, and the number of parameters. The text
    // is kept to the letter, spaces included, and broken JSON does not refuse the call. "[1]" is
    // valid but not an object, so it yields no parameters.
    const std::tuple<std::string, bool, size_t> cases[] = {
        {R"({ "city": "Paris" })", true, 1}, {"{broken", false, 0}, {"[1]", true, 0}, {"", true, 0}};
    for (const auto& [arguments, isValid, count] : cases) {
        COJson payload(R"({"name":"f"})");
        // Writes the text as a JSON string, quotes escaped, so that it does not arrive as an
        // object.
        payload.writeString("arguments", arguments);
        const COToolCall call = callFrom(payload.obtainJsonString()).value();
        EXPECT_EQ(std::tuple(call.getArgumentsJson(), call.getIsValidJson(), call.parameters.size()),
                  std::tuple(arguments, isValid, count));
    }
}

TEST(ToolCall, DescribesItsParametersAsASchema) {
    COToolCall tool;
    // The old member must be gone afterwards: the schema is replaced, not added to.
    COJson schema(R"({"stale":1})");
    EXPECT_FALSE(PlainAdapter().buildToolSchema(tool, nullptr));
    EXPECT_TRUE(PlainAdapter().buildToolSchema(tool, &schema));
    EXPECT_EQ(schema.obtainJsonString(), R"({"type":"object","properties":{}})");

    // `emplace_back` returns a reference to the new element, used at once because the next
    // insertion may move the elements.
    tool.parameters.emplace_back("unit", Type::String, "The scale", true).enumValues = {"C", "F"};
    // The child does not show in the schema, which has just {"type":"array"}.
    tool.parameters.emplace_back("days", Type::Array).children.emplace_back("0");
    // A type outside the enumeration is described by an empty object, without a "type".
    tool.parameters.emplace_back("odd", static_cast<Type>(-1));
    tool.buildToolStandardJson(&schema);
    EXPECT_EQ(schema.obtainJsonString(),
              R"({"type":"object","properties":{"unit":{"type":"string","description":"The scale","enum":["C","F"]},)"
              R"("days":{"type":"array"},"odd":{}},"required":["unit"]})");
}

TEST(ToolCall, ARepeatedParameterNameIsDescribedAndRequiredOnce) {
    COToolCall tool;
    // The first "a" supplies the description although it is optional. The later ones, being
    // required, still put "a" in "required", once.
    tool.parameters.emplace_back("a", Type::String, "first", false);
    tool.parameters.emplace_back("a", Type::Integer, "second", true);
    tool.parameters.emplace_back("a", Type::Boolean, "third", true);
    // The length of 6 carries the name past its NUL: b, quote, backslash, line feed, NUL and c.
    tool.parameters.emplace_back(std::string("b\"\\\n\0c", 6), Type::Boolean, "", true);
    COJson schema;
    tool.buildToolStandardJson(&schema);
    EXPECT_EQ(schema.obtainJsonString(),
              R"({"type":"object","properties":{"a":{"type":"string","description":"first"},)"
              R"("b\"\\\n\u0000c":{"type":"boolean"}},"required":["a","b\"\\\n\u0000c"]})");
    // A validator takes it for a schema: the names that it requires are unique.
    const test::Outcome outcome = test::run({QZ_TEST_PYTHON, "-c",
                                             "import json, sys\nfrom jsonschema import Draft202012Validator as V\n"
                                             "V.check_schema(json.loads(sys.argv[1]))",
                                             schema.obtainJsonString()});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
}

TEST(ToolParameter, ATreeOfAnyDepthIsCopiedAndDestroyed) {
    // At this depth, a copy or destructor that recursed once per level would overflow the stack.
    constexpr int kDepth = 1'000'000;
    auto root = std::make_unique<COToolParameter>("root", Type::Object);
    COToolParameter* deepest = root.get();
    for (int level = 0; level < kDepth; ++level) {
        // Each level gets a single child, so no later insertion moves the element that `deepest`
        // points to.
        deepest = &deepest->children.emplace_back("level", Type::Array);
        deepest->enumValues = {"e"};
    }
    deepest->value = std::string("leaf");

    COToolParameter copy = *root;
    const COToolParameter* walked = &copy;
    int depth = 0;
    // Walks in a loop for the same reason, and counts the levels that the copy kept.
    for (; !walked->children.empty(); ++depth) walked = &walked->children.front();
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(walked->value, Value(std::string("leaf")));
    EXPECT_EQ(walked->enumValues, std::vector<std::string>{"e"});

    COToolParameter assigned;
    assigned = copy;
    COToolParameter moved = std::move(assigned);
    EXPECT_EQ(moved.children.size(), 1U);
    // Destroys the original chain here; the copies go at the end of the test.
    root.reset();

    COToolCall call;
    call.parameters.push_back(std::move(moved));
    // Copying a call copies its parameters, and so the whole chain once more.
    const COToolCall callCopy = call;
    EXPECT_EQ(callCopy.parameters.front().children.size(), 1U);
}

TEST(ToolServices, ComeFromTheApplicationFactory) {
    ICSToolCenterFactory* centers = test::app()->obtainCSToolCenterFactory();
    // `obtain` gives the same shared object each time, which the caller does not own. What
    // `create` gives is new and is the caller's to delete, hence `test::own`.
    EXPECT_EQ(centers->obtain(), centers->obtain());
    EXPECT_NE(test::own(centers->create()).get(), centers->obtain());
    EXPECT_TRUE(test::own(test::app()->obtainCSToolExecutorFactory()->create()));
}

}  // namespace
