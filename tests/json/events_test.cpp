/*
 * Feeds small JSON texts to the event reader and compares what comes back: the order of brackets
 * and keys, the byte offsets, and the values built along the way. The plain reader reports to the
 * shared recorder, whose records grow from one call to the next unless a test resets it. The
 * schema reader is run by select, or directly with a lambda, and there a schema rather than a
 * handler decides which values are handed over. Targets are compared as JSON text, so the order of
 * their members counts too.
 */
#include "fixture.h"

namespace {

using testing::ElementsAre;

/// Acts on names: "target" is built, "capped" too but only up to 2, "rest" builds the rest of its
/// object and "stop" stops. It keeps every target.
struct Recorder : ICSJsonReaderEventHandler {
    // An empty trace proves that reading never began, since '<' is the first thing a reading
    // leaves there.
    void beginReading() override { trace += '<'; }
    void endReading(uint64_t bytes) override { trace += '>' + std::to_string(bytes); }
    void handleStoppedValue(ICOJsonValue* target, uint64_t, bool* deleteValue) override {
        end('!', target, deleteValue);
    }
    bool startObject(const std::string& key, uint64_t* cap, bool* isTarget) override {
        return start('{', key, cap, isTarget);
    }
    bool startArray(const std::string& key, uint64_t* cap, bool* isTarget) override {
        return start('[', key, cap, isTarget);
    }
    bool endArray(ICOJsonValue* target, uint64_t, bool* deleteValue) override { return end(']', target, deleteValue); }

    bool endObject(ICOJsonValue* target, uint64_t bytes, bool* deleteValue) override {
        objectEnds.push_back(bytes);
        return end('}', target, deleteValue);
    }

    bool handleKey(const std::string& key, bool* isTarget) override {
        *isTarget = key == "rest";
        return true;
    }

    bool start(char bracket, const std::string& key, uint64_t* cap, bool* isTarget) {
        // The root and the elements of an array come with an empty key and leave a bare bracket,
        // while a member puts its name first, as in "a[".
        trace += key + bracket;
        *isTarget = key == "target" || key == "capped";
        if (key == "capped") *cap = 2;
        // False stops the reading before this container is built, so a "stop" member is missing
        // from the target handed over.
        return key != "stop";
    }

    bool end(char bracket, ICOJsonValue* target, bool* deleteValue) {
        trace += bracket;
        *deleteValue = false;
        if (target) targets.push_back(test::own(target)->obtainJsonString());
        return true;
    }

    std::string trace;
    std::vector<std::string> targets;
    std::vector<uint64_t> objectEnds;
};

class JsonEvents : public JsonFixture {
protected:
    // Gives the text of each target in the order it was handed over. The text goes through a file,
    // so the file reader is what runs here.
    std::vector<std::string> select(const std::string& text, const std::string& schemaText) {
        COJson schema(schemaText);
        EXPECT_TRUE(schema.getIsValidJson());
        std::vector<std::string> targets;
        const auto collect = [&](ICOJsonValue* target) { targets.push_back(target->obtainJsonString()); };
        test::writeFile(path, text);
        EXPECT_EQ(service->readJsonFileWithSchema(path, collect, &schema), 0);
        return targets;
    }

    int read(const std::string& text) { return service->readJsonStringEvents(text, &recorder); }

    Recorder recorder;
};

TEST_F(JsonEvents, ReportsStructureAndOffsets) {
    // An offset counts the bytes up to and including the closing brace: '[' is 1 and {"a":[1]} is
    // 9 more, which gives 10. The final 21 includes the blank after the last bracket.
    EXPECT_EQ(read(R"([{"a":[1]}, {"b":2}] )"), 0);
    EXPECT_EQ(recorder.trace, "<[{a[]}{}]>21");
    EXPECT_THAT(recorder.objectEnds, ElementsAre(10, 19));
    EXPECT_THAT(recorder.targets, ElementsAre());

    // A file's numbers are screened, which must not move the offsets.
    test::writeFile(path, R"([{"a":[1e-5]}, {"b":-20}] )");
    // Without the reset, the second trace and its offsets would be added to the first.
    recorder = {};
    EXPECT_EQ(service->readJsonFileEvents(path, &recorder), 0);
    EXPECT_EQ(recorder.trace, "<[{a[]}{}]>26");
    EXPECT_THAT(recorder.objectEnds, ElementsAre(13, 24));
}

TEST_F(JsonEvents, BuildsTargetsForContainersAndKeys) {
    // The inner "target" stays part of the outer one and is not handed over by itself, and the
    // second "a" is dropped. "b" comes before "rest", so it belongs to neither target.
    EXPECT_EQ(read(R"({"target":{"a":1,"":[[0.1],null],"target":{},"a":[2]},"b":0,"rest":true,"c":["s"]})"), 0);
    EXPECT_THAT(recorder.targets,
                ElementsAre(R"({"target":{"a":1,"":[[0.1],null],"target":{}}})", R"({"rest":true,"c":["s"]})"));
}

TEST_F(JsonEvents, CapSkipsContentButNotItsEvents) {
    // The cap is no plain count of members: with 2, the array keeps five items and the object
    // keeps one member. The "target" past the cap shows up in the trace but is not handed over.
    EXPECT_EQ(read(R"([{"capped":[1,2,3,[4],[5],6,{"target":[7]}]},{"capped":{"a":1,"b":2}}])"), 0);
    EXPECT_THAT(recorder.targets, ElementsAre(R"({"capped":[1,2,3,[4],[5]]})", R"({"capped":{"a":1}})"));
    EXPECT_THAT(recorder.trace, testing::StartsWith("<[{capped[[][]{target[]}]}"));
}

TEST_F(JsonEvents, StoppingHandsOverThePartialTarget) {
    // {"target":{ is 11 bytes, "a":1, makes it 17, "stop": 24 and the brace 25. Reading ends there
    // without an error, so the broken text behind it does no harm.
    EXPECT_EQ(read(R"({"target":{"a":1,"stop":{ never read)"), 0);
    EXPECT_EQ(recorder.trace, "<{target{stop{!>25");
    EXPECT_THAT(recorder.targets, ElementsAre(R"({"target":{"a":1}})"));

    // Every open container is handed over whole, a small one and one that has grown large.
    std::string numbers;
    for (int i = 0; i < 60; ++i) numbers += std::to_string(i) + ",";
    recorder = {};
    // The object around "stop" was already open, so it is handed over as an empty {} after the 60
    // numbers.
    EXPECT_EQ(read(R"({"target":{"a":[1,{"b":[)" + numbers + R"({"stop":{ never read)"), 0);
    EXPECT_THAT(recorder.targets, ElementsAre(R"({"target":{"a":[1,{"b":[)" + numbers + "{}]}]}}"));
}

TEST_F(JsonEvents, ReportsTextThatIsNoContainer) {
    // The file does not exist yet, so the error comes before beginReading and the trace stays
    // empty.
    EXPECT_EQ(messageOf(service->readJsonFileEvents(path, &recorder)), "Cannot open json file.\r\n" + path);
    EXPECT_EQ(recorder.trace, "");
    test::writeFile(path, "\xEF\xBB\xBF{}");
    EXPECT_EQ(messageOf(service->readJsonFileEvents(path, &recorder)), "Not a valid JSON.\r\n" + path);
    // A bare number, a target cut off in the middle and a nesting of a million arrays all fail in
    // the same way. The cut off target is not handed over, unlike one that is stopped.
    for (const std::string& text : {std::string("5"), std::string(R"({"target":[1)"), std::string(1'000'000, '[')}) {
        EXPECT_EQ(messageOf(read(text)), "Not a valid JSON string.");
    }
    EXPECT_THAT(recorder.targets, ElementsAre());
    // The handler that the library's factory makes is none, which reads nothing.
    ICSJsonReaderEventHandler* none = test::app()->obtainCSJsonReaderEventHandlerFactory()->create();
    EXPECT_EQ(messageOf(service->readJsonFileEvents(path, none)), "Not a valid JSON.\r\n" + path);
    EXPECT_EQ(messageOf(service->readJsonStringEvents("{}", none)), "Not a valid JSON string.");
}

TEST_F(JsonEvents, LargeTargetKeepsTheFirstOfARepeatedName) {
    std::string text = R"({"target":{)";
    std::string expected = R"({"target":{)";
    for (int i = 0; i < 1000; ++i) {
        const std::string member = "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        // The comma after each member stays until the end, where the last one is overwritten by
        // the closing brace.
        text += member + R"("o)" + std::to_string(i) + R"(":{"a":1},)";
        expected += member + R"("o)" + std::to_string(i) + R"(":{"a":1,"b":2},)";
    }
    for (int i = 999; i >= 0; --i) {
        // The repeats come in reverse order, so a lookup that just moves along with the first pass
        // would miss them. For a number the first value stays and [0] is dropped. Two objects
        // merge: {"a":1} and {"b":2,"a":0} give {"a":1,"b":2}.
        text += R"("k)" + std::to_string(i) + R"(":[0],"o)" + std::to_string(i) + R"(":{"b":2,"a":0},)";
    }
    text.back() = '}';
    expected.back() = '}';
    EXPECT_EQ(read(text + "}"), 0);
    EXPECT_THAT(recorder.targets, ElementsAre(expected + "}"));
}

TEST_F(JsonEvents, ObjectsOfARepeatedNameMergeIntoTheFirst) {
    // Each later "o" repeats a name of the first and brings one of its own, and so does its "in",
    // which grows large only through the merges.
    std::string first = R"("in":{)";
    for (int i = 0; i < 3; ++i) first += "\"i" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    first.back() = '}';
    for (int i = 0; i < 12; ++i) first += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
    std::string text = R"({"target":{"o":{)" + first + "}";
    // The expected text is cut at the brace that closes "in", because new names have to be added
    // both inside "in" and after it.
    std::string expectedIn = first.substr(0, first.find('}'));
    std::string expectedRest = first.substr(first.find('}') + 1);
    for (int i = 12; i < 40; ++i) {
        const std::string n = std::to_string(i);
        // For 12 this adds "i12" to "in" and "m12" to "o", while "m3" and "i0" keep their first
        // values. After 28 such objects "in" has grown from 3 members to 31.
        text += R"(,"o":{"m3":[],"in":{"i0":"x","i)" + n + R"(":)" + n + R"(},"m)" + n + R"(":)" + n + "}";
        expectedIn += ",\"i" + n + "\":" + n;
        expectedRest += ",\"m" + n + "\":" + n;
    }
    EXPECT_EQ(read(text + "}}"), 0);
    EXPECT_THAT(recorder.targets, ElementsAre(R"({"target":{"o":{)" + expectedIn + "}" + expectedRest + "}}}"));
}

TEST_F(JsonEvents, ReadsEveryNumberThatFitsADouble) {
    // What counts is the value, not the exponent: -0e400 is a negative zero, and a 1 with 400
    // zeros times 1e-300 is 1e100. The key and the string only look like numbers too large for a
    // double, and have to pass unchanged, escapes included.
    const std::string text = R"({"target":{"-1\"2e400":"3e400\\","k":[-0e400,1)" + std::string(400, '0') + "e-300]}}";
    const std::string expected = R"({"target":{"-1\"2e400":"3e400\\","k":[-0.0,1e100]}})";
    EXPECT_EQ(read(text), 0);
    EXPECT_THAT(recorder.targets, ElementsAre(expected));
    EXPECT_THAT(select(text, "{}"), ElementsAre(expected));
    // 1e400 is beyond the range of a double and fails the whole text, as does the leading zero in
    // 01 below.
    EXPECT_EQ(messageOf(read(R"({"target":[1e400]})")), "Not a valid JSON string.");
    test::writeFile(path, "[1e-7,01]");
    EXPECT_EQ(messageOf(service->readJsonFileEvents(path, &recorder)), "Not a valid JSON.\r\n" + path);
}

TEST_F(JsonEvents, SchemaPicksTargets) {
    // An empty schema makes the root itself the target.
    EXPECT_THAT(select(R"({"a":[1]})", "{}"), ElementsAre(R"({"a":[1]})"));
    // Elements past maxItems are not handed over, so [3] is missing.
    EXPECT_THAT(select("[[1],[2],[3]]", R"({"maxItems":2,"items":{"x-target":true}})"), ElementsAre("[1]", "[2]"));
    // The mark is found under several spellings, in a schema list under "items" and in a member
    // named outside "properties". An element is handed over bare, a member inside an object with
    // its name.
    EXPECT_THAT(select(R"({"skip":[{}],"rows":[{"a":1}],"one":[2]})",
                       R"({"properties":{"rows":{"items":[{"$target":true}]}},"one":{"isTarget":true}})"),
                ElementsAre(R"({"a":1})", R"({"one":[2]})"));
}

TEST_F(JsonEvents, SchemaOfAnyDepthIsWalked) {
    COJson schema;
    ICOJsonValue* node = &schema;
    // The only mark lies 200,000 levels down while the text has two, so no target may come out.
    // Nesting this deep would overflow the stack of code that recursed once per level.
    for (int level = 0; level < 200'000; ++level) node = node->addKeyValue("items");
    node->writeBool("x-target", true);
    std::vector<std::string> targets;
    const auto collect = [&](ICOJsonValue* target) { targets.push_back(target->obtainJsonString()); };
    EXPECT_EQ(service->readJsonStringWithSchema("[[1],[2]]", collect, &schema), 0);
    EXPECT_THAT(targets, ElementsAre());
    EXPECT_EQ(service->readJsonStringWithSchema("[[1],[2]]", collect, schema["items"]), 0);
    EXPECT_THAT(targets, ElementsAre());
}

TEST_F(JsonEvents, SchemaDropsTargetsThatMissItsDemands) {
    // In order, the elements lack "b", lack "a", have too few items in "b", meet all demands, and
    // have too many. Names from "required" and "$required" add up.
    EXPECT_THAT(
        select(
            R"([{"a":1},{"b":[1]},{"a":1,"b":[]},{"a":1,"b":[1]},{"a":1,"b":[1,2]}])",
            R"({"items":{"target":true,"required":["a"],"$required":"b","properties":{"b":{"minItems":1,"maxItems":1}}}})"),
        ElementsAre(R"({"a":1,"b":[1]})"));
    // On the target itself, maxItems drops a longer array instead of cutting it short.
    EXPECT_THAT(select("[[],[1]]", R"({"items":{"target":true,"maxItems":0}})"), ElementsAre("[]"));

    std::string large = "{";
    for (int i = 0; i < 20; ++i) large += "\"k" + std::to_string(i) + "\":[" + std::to_string(i) + "],";
    large.back() = '}';
    // This piece also closes "items" and the schema. Each member holds one item, so "k3" passes
    // and "k4" fails, which drops the whole object.
    const std::string demands = R"(,"properties":{"k3":{"maxItems":1},"k4":{"minItems":2}}}})";
    EXPECT_THAT(select("[" + large + "]", R"({"items":{"target":true,"required":["k19","k0"]}})"), ElementsAre(large));
    EXPECT_THAT(select("[" + large + "]", R"({"items":{"target":true,"required":["k19","k20"]}})"), ElementsAre());
    EXPECT_THAT(select("[" + large + "]", R"({"items":{"target":true)" + demands), ElementsAre());
}

}  // namespace
