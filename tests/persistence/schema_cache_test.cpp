/*
 * Generates random schemas and contents as JSON text and checks that a service loading them
 * through a loader agrees with the standalone validator. Each round builds one schema, drops it if
 * the validator rejects its form, then puts twenty contents through both paths and compares their
 * log lines and verdicts. The generator's recursive methods share one random engine, so every draw
 * shapes what follows it. The service and loader live for a whole round, so later objects meet
 * whatever the service kept from earlier ones.
 */
#include <random>

#include <gmock/gmock.h>

#include "support/files.h"
#include "support/log_capture.h"
#include "support/notebook.h"

namespace {

using QZ::JsonSchemaValidator::ValidateMode;

/// Random schemas and contents over versions of every form, types, templates, references, critical
/// and required lists; the same seed gives the same cases.
struct Cases {
    std::mt19937 random{20261230};
    // Both ends are inclusive, so pick(4) gives 0 to 3. The count must be at least 1, because 0 -
    // 1 wraps to the largest size_t; any() therefore needs a non-empty vector.
    size_t pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random); }
    template <class T>
    const T& any(const std::vector<T>& from) {
        return from[pick(from.size())];
    }

    // Order matters here: the test draws two thirds of its schema versions from the first four
    // entries alone.
    const std::vector<std::string> versions{"1.0", "1.10",  "1.9", "2.0", "1.2.3.4", "01.2",         "1..2",
                                            "a.b", "1.2.3", "2",   ".1",  "1.",      "99999999999.1"};
    const std::vector<std::string> values{"\"a\"", "1",   "1.5",       "true",  "null",    "[]",
                                          "{}",    "[1]", "{\"P\":1}", "\"b\"", "[\"a\"]", "-0.0"};
    const std::vector<std::string> names{"A", "B", "C", "_CRITICAL_", "_REQUIRED_", "_KEY_", "D"};
    const std::vector<std::string> references{
        "\"_TYPE_T\"", "\"_TYPE_U\"", "\"_TEMPLATE_X\"", "\"_TEMPLATE_Y\"", "\"\"", "\"_VALUE_\"", "0", "[]"};

    // Names are drawn independently, so one object can hold the same key twice. A count of 0 gives
    // empty text, which callers must check before adding a comma.
    std::string members(size_t count, const std::function<std::string()>& value, bool wide = false) {
        std::string text;
        for (size_t index = 0; index < count; ++index) {
            const std::string name = wide ? "N" + std::to_string(pick(30)) : any(names);
            text += (index ? "," : "") + ('"' + name + "\":") + value();
        }
        return text;
    }
    std::string pattern(int depth) {
        // Past depth 2 the only draw is pick(1), which is 0, so the recursion ends in a plain
        // reference at depth 3 at the latest.
        switch (pick(depth > 2 ? 1 : 4)) {
            case 0: return any(references);
            case 1: return '[' + pattern(depth + 1) + ']';
            case 2: return '{' + members(pick(4), [&] { return pattern(depth + 1); }) + '}';
            default:
                // Gives 17 to 36 members over the names N0 to N29, so any count above 30 is
                // certain to repeat a key.
                return '{' +
                       members(
                           17 + pick(20), [&] { return pattern(depth + 1); }, true) +
                       '}';
        }
    }
    std::string definitions() {
        const auto object = [&] { return '{' + members(1 + pick(3), [&] { return pattern(1); }) + '}'; };
        return R"("_INTERNAL_":{"_TYPE_DEFINITION_":{"_TYPE_T":[)" + any(values) + ',' + any(values) +
               R"(],"_TYPE_U":[)" + any(values) + R"(]},"_TEMPLATE_DEFINITION_":{"_TEMPLATE_X":)" + object() +
               R"(,"_TEMPLATE_Y":)" + object() + "}}";
    }
    std::string content(int depth) {
        switch (pick(depth > 2 ? 1 : 4)) {
            case 0: return any(values);
            case 1: return '[' + content(depth + 1) + ']';
            case 2: return '{' + members(pick(4), [&] { return content(depth + 1); }) + '}';
            default:
                return '{' +
                       members(
                           pick(30), [&] { return content(depth + 1); }, true) +
                       '}';
        }
    }
    // One block in four gets a closing _CRITICAL_ list. The inside text may already hold that key,
    // since it is also among the drawn names.
    std::string block(const std::string& version, const std::string& inside) {
        return R"({"_VERSION_":")" + version + '"' + (inside.empty() ? "" : ',' + inside) +
               (pick(4) ? "" : R"(,"_CRITICAL_":["A"])") + '}';
    }
};

constexpr char kMetaTemplate[] =
    R"({"_META_":true,"_VERSION_":"","ObjectName":"","ObjectTypeID":"","ObjectTypeDisplayName":"",
        "ObjectVersion":"","ResourceUUIDs":[""],"ChildObjectUUIDs":[""]})";
constexpr char kMeta[] = R"({"_META_":true,"_VERSION_":"","ObjectTypeID":"Page","ChildObjectUUIDs":[]})";

struct AnyLoader : notebook::Loader {
    AnyLoader(notebook::App& app, std::string text, std::vector<std::string> reusableTexts)
        : Loader(app), schema(std::move(text)), reusables(std::move(reusableTexts)) {}
    std::string obtainJsonSchema() override { return schema; }
    std::vector<std::string> obtainReusableJsonSchemas() override { return reusables; }
    CMPropertyHandlerCollection* createPropertyHandlerCollection(ICMJsonForwardCompatible*,
                                                                 const std::string&) override {
        auto* collection = new CMPropertyHandlerCollection;
        // These handlers return true whatever the value, so the content of A, B or C makes no
        // difference to them.
        for (const char* name : {"A", "B", "C"})
            collection->addLoadPropertyHandler(name, [](ICOJsonValue*) { return true; });
        return collection;
    }
    std::string schema;
    std::vector<std::string> reusables;
};

/// What the check wrote to the log, without the lines that name places in the code.
std::vector<std::string> checkLines(const test::LogCapture& log) {
    std::vector<std::string> lines;
    for (const std::string& line : log.messages()) {
        if (line.find("json_schema_validator:") != std::string::npos && line.find("qzAssert") == std::string::npos)
            lines.push_back(line);
    }
    // Order and repeats are kept, so comparing two results also catches a line logged twice or out
    // of turn.
    return lines;
}

// A service keeps what it prepared of a schema for every later object of its type; each of those
// checks must decide and log as the validator does, which prepares the schema for that call alone.
TEST(SchemaCache, EachCheckOfAServiceDecidesAsTheValidatorDoes) {
    Cases cases;
    const auto validator = test::own(test::app()->obtainCSJsonSchemaValidatorFactory()->create());
    test::TempDirectory folder;
    size_t accepted = 0;
    size_t refused = 0;
    for (int round = 0; round < 600; ++round) {
        std::vector<std::string> versions;
        std::string schema = std::string("[") + kMetaTemplate;
        // One to three blocks, so versions is never empty when a content later draws from it.
        for (size_t index = 0, count = 1 + cases.pick(3); index < count; ++index) {
            versions.push_back(cases.pick(3) ? cases.versions[cases.pick(4)] : cases.any(cases.versions));
            std::string inside = cases.members(cases.pick(4), [&] { return cases.pattern(1); });
            if (cases.pick(2)) inside = cases.definitions() + (inside.empty() ? "" : ',' + inside);
            schema += ',' + cases.block(versions.back(), inside);
        }
        schema += ']';
        std::vector<std::string> reusables;
        if (cases.pick(3) == 0)
            reusables.push_back('[' + cases.block(cases.any(cases.versions), cases.definitions()) + ']');
        {
            // A service refuses a schema of the wrong form before any content, the validator does not.
            const test::LogCapture quiet;
            if (!validator->validateSchema(schema, reusables)) continue;
        }
        // A new app for each round means nothing prepared for the previous schema carries over,
        // while the twenty objects below share this one.
        notebook::App app{2, folder / "app"};
        AnyLoader loader(app, schema, reusables);
        for (int object = 0; object < 20; ++object) {
            std::string content = std::string("[") + kMeta;
            for (size_t index = 0, count = cases.pick(4); index < count; ++index) {
                // Three blocks in four reuse a version of this schema; the others may name one it
                // lacks.
                const std::string version = cases.pick(4) ? cases.any(versions) : cases.any(cases.versions);
                content += ',' + cases.block(version, cases.members(cases.pick(4), [&] { return cases.content(1); }));
            }
            content += ']';
            const COJson document(content);
            ASSERT_TRUE(document.getIsValidJson()) << content;
            test::LogCapture validatorLog;
            const bool isAccepted = validator->validateContent(schema, reusables, content, ValidateMode::Load);
            // Copied before the service runs, while validatorLog holds only the validator's lines.
            const std::vector<std::string> expected = checkLines(validatorLog);
            test::LogCapture serviceLog;
            const int error = app.service->loadFromMemory(&loader, &document, true, notebook::newPlaceholder);
            const std::string message = error ? test::takeError(error).message : "";
            EXPECT_EQ(checkLines(serviceLog), expected) << schema << '\n' << content;
            // Only this one message counts as a schema refusal. A load failing for another reason
            // still matches a validator that accepted.
            EXPECT_EQ(message == "Object json does not match json schema.", !isAccepted) << schema << '\n' << content;
            // The conditional yields the counter itself, so the increment lands on the chosen one.
            ++(isAccepted ? accepted : refused);
        }
    }
    // The cases reach both ends.
    EXPECT_GT(accepted, 500U);
    // Both bounds together need at least 1002 checked contents, so at least 51 of the 600 rounds
    // must get past the form check.
    EXPECT_GT(refused, 500U);
}

}  // namespace
