#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <optional>
#include <random>

#include "fixture.h"
#include "support/process.h"

namespace {

std::string reprinted(const std::string& text) {
    COJson json(text);
    return json.getIsValidJson() ? json.obtainJsonString() : "invalid " + json.obtainJsonString();
}

TEST(JsonDocument, RefusesAnythingButOneValue) {
    for (const char* text :
         {"", "{} x", "[1,]", "//\n1", "NaN", "01", "9e308", "-1.8e308", "1e999", "\xEF\xBB\xBF{}"}) {
        EXPECT_EQ(reprinted(text), "invalid null") << text;
    }
    EXPECT_FALSE(COJson().getIsValidJson());
    EXPECT_EQ(COJson().obtainType(), COJsonValueType::Null);
}

TEST(JsonDocument, SizedTextMayStartWithAByteOrderMark) {
    const COBuffer buffer("\xEF\xBB\xBF[1]", 6);
    EXPECT_EQ(COJson(&buffer).obtainJsonString(), "[1]");
    EXPECT_EQ(COJson("[1]garbage", 3, true).obtainJsonString(), "[1]");
    EXPECT_FALSE(COJson("\xBF[1]", 4, false).getIsValidJson());
}

TEST(JsonDocument, SizedTextIsReadToItsEndPastAZeroByte) {
    using namespace std::string_literals;
    for (const std::string& text : {"{\"a\":1}\0{\"b\":2}"s, "[1]\0garbage"s, "[1]\0"s, "[\"a\0b\"]"s}) {
        EXPECT_FALSE(COJson(text.data(), text.size(), false).getIsValidJson()) << text;
        const COBuffer buffer(text.data(), text.size());
        EXPECT_FALSE(COJson(&buffer).getIsValidJson()) << text;
    }
    // The forms without a length still end at the first zero byte.
    EXPECT_EQ(COJson("[1]\0garbage"s).obtainJsonString(), "[1]");
}

TEST(JsonDocument, NestingIsBounded) {
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_EQ(reprinted(nested(QZ::Json::kMaxDepth)), nested(QZ::Json::kMaxDepth));
    EXPECT_EQ(reprinted(nested(QZ::Json::kMaxDepth + 1)), "invalid null");
    EXPECT_EQ(reprinted(std::string(1'000'000, '[')), "invalid null");
}

TEST(JsonDocument, PrintsScalarsInTheirCanonicalForms) {
    EXPECT_EQ(reprinted(" [1e2, 1e-6, 1.5e-7, 1e21, -0.0, -0, 20000000000000000000, 5e-324] "),
              "[100.0,0.000001,1.5e-7,1e21,-0.0,0,20000000000000000000.0,5e-324]");
    EXPECT_EQ(
        reprinted("[0.00000000000000000000000000000001e-320, -1e-99999999999, 0." + std::string(400, '0') + "1e+9]"),
        "[0.0,-0.0,0.0]");
    EXPECT_EQ(reprinted(R"("\u0000\u001f\n\/\"\u00e9")"), R"("\u0000\u001F\n/\"é")");
    EXPECT_EQ(COJson(R"({"a":[1,2],"b":{}})").obtainJsonStringPretty(),
              "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");
}

/// Arrays inside one another, built through the interface: `depth` levels below `json`.
ICOJsonValue* nestArrays(ICOJsonValue& json, size_t depth) {
    ICOJsonValue* innermost = &json;
    for (size_t level = 0; level < depth; ++level) innermost = innermost->addArrayItem();
    return innermost;
}

TEST(JsonDocument, TreeTooDeepToReadBackIsNeitherPrintedNorCopied) {
    const std::string deepest = std::string(QZ::Json::kMaxDepth, '[') + std::string(QZ::Json::kMaxDepth, ']');
    COJson limit;
    nestArrays(limit, QZ::Json::kMaxDepth - 1)->writeArray();
    EXPECT_EQ(limit.obtainJsonString(), deepest);
    EXPECT_EQ(test::own(limit.copy())->obtainJsonString(), deepest);

    COJson deep;
    ICOJsonValue* inner = nestArrays(deep, 200'000 - QZ::Json::kMaxDepth);
    nestArrays(*inner, QZ::Json::kMaxDepth - 1)->writeArray();
    EXPECT_EQ(inner->obtainJsonString(), deepest);
    EXPECT_EQ(deep.obtainJsonString(), "");
    EXPECT_EQ(deep.obtainJsonStringPretty(), "");
    EXPECT_EQ(deep.copy(), nullptr);

    COJson other("{}");
    EXPECT_EQ(other.addKeyValue("k", &deep, true), nullptr);
    EXPECT_EQ(other.addArrayItem(&deep, true), nullptr);
    EXPECT_EQ(other.addArrayItem(inner, false)->obtainJsonString(), deepest);
    EXPECT_EQ(other.obtainArraySize(), 1U);

    EXPECT_TRUE(qzCOJsonValueToCMVariant(deep, nullptr).isNull());
    CMVariant variant = CMVariantList();
    CMVariant* innermost = &variant;
    for (size_t level = 0; level < 2 * QZ::Json::kMaxDepth; ++level) {
        innermost = &innermost->listRef().emplace_back(CMVariantList());
    }
    EXPECT_EQ(qzCreateCOJsonFromCMVariant(variant), nullptr);
}

TEST(JsonDocument, DoublesReadBackExactly) {
    std::mt19937_64 random(1);
    COJson json;
    while (json.obtainArraySize() < 20'000) {
        if (const auto value = std::bit_cast<double>(random()); std::isfinite(value)) {
            json.addArrayItem()->writeDouble(value);
        }
    }
    const COJson parsed(json.obtainJsonString());
    ASSERT_EQ(parsed.obtainArraySize(), json.obtainArraySize());
    for (uint64_t i = 0; i < json.obtainArraySize(); ++i) ASSERT_EQ(parsed[i]->obtainDouble(), json[i]->obtainDouble());
}

TEST(JsonDocument, DoublesArePrintedInTheirShortestDigits) {
    EXPECT_EQ(reprinted("[3.2134387540947987e-20]"), "[3.213438754094799e-20]");

    // Python's repr is the shortest text that reads back: each number must have its digits.
    std::mt19937_64 random(2);
    COJson json;
    while (json.obtainArraySize() < 200'000) {
        if (const auto value = std::bit_cast<double>(random()); std::isfinite(value)) {
            json.addArrayItem()->writeDouble(value);
        }
    }
    const test::TempDirectory folder;
    test::writeFile(folder / "doubles.json", json.obtainJsonString());
    constexpr char kJudge[] = R"(
import json, sys
def digits(text):
    mantissa = text.lstrip('-').split('e')[0].replace('.', '')
    return mantissa.strip('0')
texts = json.load(open(sys.argv[1]), parse_float=str)
longer = [t for t in texts if digits(t) != digits(repr(float(t)))]
print(len(longer), longer[:3])
sys.exit(1 if longer else 0)
)";
    const auto outcome = test::run({QZ_TEST_PYTHON, "-c", kJudge, folder / "doubles.json"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
}

TEST(JsonDocument, ReadsEveryNumberThatFitsADouble) {
    const std::string zeros(400, '0');
    const std::pair<std::string, double> cases[] = {
        {"0e400", 0.0},
        {"-0.000E+99999999999", -0.0},
        {"1" + zeros + "e-300", 1e100},
        {"17976931348623157" + std::string(292, '0'), 1.7976931348623157e308},
        {"0." + zeros + "1e400", 0.1},
        {"2e-324", 0.0},
        {"3e-324", 5e-324}};
    for (const auto& [text, expected] : cases) {
        const COJson json("[" + text + "]");
        ASSERT_TRUE(json.getIsValidJson()) << text;
        EXPECT_EQ(json[0]->obtainDouble(), expected) << text;
        EXPECT_EQ(std::signbit(json[0]->obtainDouble()), std::signbit(expected)) << text;
    }
    const std::vector<std::string> refused = {"1e400", "1" + zeros, "-1" + zeros + ".5",
                                              "1.",    "-",         "--1",
                                              "1e",    "1e+",       "+1",
                                              ".5",    "1.5.3",     "1ee5",
                                              "0x1",   "00",        "-01",
                                              "1e5e5", "0-1"};
    for (const std::string& text : refused) {
        EXPECT_EQ(reprinted("[" + text + "]"), "invalid null") << text;
    }
    EXPECT_EQ(reprinted(R"({"-1e400":"0e400\"-01","k":[-0e400,"\\",1e-400]})"),
              R"({"-1e400":"0e400\"-01","k":[-0.0,"\\",0.0]})");
}

TEST(JsonDocument, NumberKindsFollowRangeAndSpelling) {
    const std::pair<const char*, const char*> cases[] = {{"5", "iulU"},
                                                         {"-1", "il"},
                                                         {"3000000000", "ulU"},
                                                         {"-9223372036854775808", "l"},
                                                         {"18446744073709551615", "U"},
                                                         {"-9223372036854775809", "df"},
                                                         {"5.0", "df"},
                                                         {"0.1", "d"},
                                                         {"1e300", "d"},
                                                         {"true", ""}};
    for (const auto& [text, expected] : cases) {
        const COJson json(text);
        const bool tests[] = {json.isInt(),    json.isUInt(),   json.isInt64(),
                              json.isUInt64(), json.isDouble(), json.isFloat()};
        std::string kinds;
        for (size_t i = 0; i < std::size(tests); ++i) kinds.append(tests[i], "iulUdf"[i]);
        EXPECT_EQ(kinds, expected) << text;
    }
}

TEST(JsonDocument, KeyedGettersReadOnlyTheirKind) {
    COJson json(R"({"i":5,"d":0.1,"f":0.5,"s":"a\u0000b","b":true,"i":6})");
    double real = -1;
    EXPECT_FALSE(json.obtainDouble("i", real));
    EXPECT_EQ(real, -1);
    EXPECT_EQ(json["i"]->obtainDouble(), 5.0);
    EXPECT_EQ(json.obtainFloat("d", 9.0F), 9.0F);
    EXPECT_EQ(json.obtainFloat("f", 9.0F), 0.5F);
    EXPECT_TRUE(json.obtainBool("b", false));

    std::string text;
    EXPECT_TRUE(json.obtainString("s", text));
    EXPECT_EQ(text, std::string("a\0b", 3));
    EXPECT_EQ(json.obtainString("i", "fallback"), "fallback");
    EXPECT_EQ(json["s"]->obtainInt(), 0);
    EXPECT_THAT(json.obtainJsonKeys(), testing::ElementsAre("i", "d", "f", "s", "b", "i"));
    EXPECT_EQ(json["missing"], nullptr);
    EXPECT_EQ(json[0], nullptr);
}

TEST(JsonDocument, WritersOverwriteInPlaceOrAppend) {
    COJson json("[1]");
    json.writeString("k", "first");
    json.writeUInt64("u", UINT64_MAX);
    json.writeString("k", "second");
    json.writeFloat("f", 0.5F);
    json.writeNull("n");
    json.addKeyValue("a")->addArrayItem()->writeBool(true);
    EXPECT_EQ(json.obtainJsonString(), R"({"k":"second","u":18446744073709551615,"f":0.5,"n":null,"a":[true]})");
    json.writeObject();
    EXPECT_EQ(json.obtainJsonString(), "{}");
}

TEST(JsonDocument, RemovalIgnoresWhatIsNotThere) {
    COJson json(R"({"a":1,"b":[1,2,3,4],"c":[]})");
    json.removeKeyValue("a");
    json.removeKeyValue("z");
    json.removeArrayItem(0);
    json["b"]->removeArrayItem(1ULL << 32);
    json["b"]->removeArrayItem(1);
    json["b"]->removeLastArrayItem();
    json["c"]->removeLastArrayItem();
    EXPECT_EQ(json.obtainJsonString(), R"({"c":[],"b":[1,3]})");
}

/// Members as the document must hold them: in order, the first of a name found, the last member
/// moved into the place of a removed one.
class MemberModel {
public:
    explicit MemberModel(std::vector<std::pair<std::string, int>> members = {}) : members_(std::move(members)) {}

    void write(const std::string& key, int value) {
        if (auto* member = find(key)) {
            member->second = value;
        } else {
            members_.emplace_back(key, value);
        }
    }
    void remove(const std::string& key) {
        auto* member = find(key);
        if (!member) return;
        *member = members_.back();
        members_.pop_back();
    }
    std::optional<int> read(const std::string& key) {
        auto* member = find(key);
        return member ? std::optional(member->second) : std::nullopt;
    }
    std::vector<std::string> keys() const {
        std::vector<std::string> keys;
        for (const auto& member : members_) keys.push_back(member.first);
        return keys;
    }

private:
    std::pair<std::string, int>* find(const std::string& key) {
        const auto found = std::ranges::find(members_, key, &std::pair<std::string, int>::first);
        return found == members_.end() ? nullptr : &*found;
    }

    std::vector<std::pair<std::string, int>> members_;
};

/// Writes, removes and reads members at random, small objects and large, and compares with the model.
void exerciseMembers(ICOJsonValue& object, MemberModel& model, unsigned seed) {
    std::mt19937 random(seed);
    const auto keyOf = [&](int spread) { return "k" + std::to_string(random() % spread); };
    for (int round = 0; round < 4000; ++round) {
        // The spread of names grows, so the object grows past a scan and shrinks again.
        const int spread = 4 + round / 40;
        const std::string key = keyOf(spread);
        switch (random() % 4) {
            case 0:
                object.removeKeyValue(key);
                model.remove(key);
                break;
            case 1: {
                int out = -1;
                const std::optional<int> expected = model.read(key);
                ASSERT_EQ(object.obtainInt(key, out), expected.has_value()) << key;
                ASSERT_EQ(object.hasJsonValue(key), expected.has_value()) << key;
                if (expected) {
                    ASSERT_EQ(out, *expected) << key;
                }
                break;
            }
            default: object.writeInt(key, round); model.write(key, round);
        }
        if (round % 97 == 0) {
            ASSERT_EQ(object.obtainJsonKeys(), model.keys()) << "round " << round;
        }
    }
    ASSERT_EQ(object.obtainJsonKeys(), model.keys());
}

TEST(JsonDocument, KeyedMembersKeepOrderAndTheFirstOfAName) {
    {
        COJson json;
        MemberModel model;
        exerciseMembers(json, model, 1);
    }
    {
        // Parsed text may repeat a name; the first member of it is the one found until it goes.
        std::string text = "{";
        std::vector<std::pair<std::string, int>> members;
        for (int i = 0; i < 60; ++i) {
            members.emplace_back("k" + std::to_string(i % 25), i);
            text += "\"" + members.back().first + "\":" + std::to_string(i) + ",";
        }
        text.back() = '}';
        COJson json(text);
        MemberModel model(members);
        exerciseMembers(json, model, 2);
    }
    {
        // An object copied in from another document is reached through handles of both.
        COJson json;
        COJson other;
        for (int i = 0; i < 30; ++i) other.writeInt("k" + std::to_string(i), i);
        COJsonValue* copied = json.addKeyValue("o", &other, false);
        MemberModel model;
        for (int i = 0; i < 30; ++i) model.write("k" + std::to_string(i), i);
        exerciseMembers(*copied, model, 3);
        exerciseMembers(*json["o"], model, 4);
        exerciseMembers(*copied, model, 5);
    }
}

/// Every name that `object` may hold is found as a scan in order finds it.
void expectFoundAsScanned(ICOJsonValue& object, int spread) {
    std::map<std::string, int> first;
    for (auto& [name, value] : static_cast<COJsonValue&>(object).obtainJsonMembers()) {
        first.try_emplace(name, value->obtainInt());
    }
    for (int i = 0; i < spread; ++i) {
        const std::string key = "k" + std::to_string(i);
        const auto found = first.find(key);
        int out = -1;
        ASSERT_EQ(object.obtainInt(key, out), found != first.end()) << key;
        if (found != first.end()) {
            ASSERT_EQ(out, found->second) << key;
        }
    }
}

TEST(JsonDocument, LargeObjectsReplacedMovedOrCopiedInAreFoundAsScanned) {
    constexpr int kSpread = 40;
    std::mt19937 random(7);
    const auto fill = [&](ICOJsonValue& object, int count) {
        for (int i = 0; i < count; ++i) object.writeInt("k" + std::to_string(random() % kSpread), int(random() % 1000));
    };
    COJson json;
    std::vector<std::unique_ptr<COJson>> others;
    fill(*json.addKeyValue("arr")->addArrayItem(), 20);
    for (int round = 0; round < 400; ++round) {
        const std::string slot = "s" + std::to_string(random() % 4);
        const std::string other = "s" + std::to_string(random() % 4);
        switch (random() % 6) {
            case 0:
                json.addKeyValue(slot)->writeObject();
                fill(*json[slot], 30);
                break;
            case 1:
                // The object moves, with the members that its index was made for.
                if (slot != other) {
                    json.removeKeyValue(other);
                    json.addKeyValue(other, json[slot], false);
                    fill(*json.addKeyValue(slot), 20);
                }
                break;
            case 2: {
                // Text may repeat a name.
                std::string text = "{";
                for (int i = 0; i < 30; ++i) {
                    text += "\"k" + std::to_string(random() % kSpread) + "\":" + std::to_string(i) + ",";
                }
                text.back() = '}';
                others.push_back(std::make_unique<COJson>(text));
                json.removeKeyValue(slot);
                json.addKeyValue(slot, others.back().get(), false);
                break;
            }
            case 3:
                for (int i = 0; i < 6; ++i)
                    json.addKeyValue(slot)->removeKeyValue("k" + std::to_string(random() % kSpread));
                break;
            case 4:
                // Removing an element moves the objects after it.
                fill(*json["arr"]->addArrayItem(), 15);
                json["arr"]->removeArrayItem(0);
                break;
            default: fill(*json.addKeyValue(slot), 3);
        }
        for (int i = 0; i < 4; ++i) {
            if (COJsonValue* object = json["s" + std::to_string(i)]; object && object->isObject()) {
                expectFoundAsScanned(*object, kSpread);
            }
        }
        expectFoundAsScanned(*json["arr"]->obtainArrayItem(0), kSpread);
        ASSERT_FALSE(HasFatalFailure()) << "round " << round;
    }
}

TEST(JsonDocument, HandleOnAMemberOfALargeObjectStaysOnIt) {
    COJson json;
    for (int i = 0; i < 100; ++i) json.writeInt("k" + std::to_string(i), i);
    COJsonValue* nested = json.addKeyValue("nested");
    for (int i = 0; i < 100; ++i) nested->writeInt("n" + std::to_string(i), i);
    EXPECT_EQ(json["k50"]->obtainInt(), 50);
    EXPECT_EQ(json["nested"]->obtainInt("n99", -1), 99);
    // Removing moves the last member, the nested object, into the place of the first.
    json.removeKeyValue("k0");
    EXPECT_EQ(json.obtainJsonKeys().front(), "nested");
    EXPECT_EQ(json["nested"]->obtainInt("n42", -1), 42);
    json["nested"]->writeObject();
    EXPECT_FALSE(json["nested"]->hasJsonValue("n42"));
}

TEST(JsonDocument, AddingMovesAValueOfTheSameDocument) {
    COJson json(R"([{"a":1}])");
    json.addArrayItem(json[0], false)->writeInt("b", 2);
    auto* detached = new COJsonValue(&json);
    detached->writeString("text");
    EXPECT_EQ(json.addArrayItem(detached, false), detached);
    EXPECT_EQ(json.obtainJsonString(), R"([null,{"a":1,"b":2},"text"])");
}

TEST(JsonDocument, CopyKeepsEveryKindOfValueAndFindsMembersAsTheOriginal) {
    COJson json;
    ICOJsonValue* numbers = json.addKeyValue("numbers");
    numbers->addArrayItem()->writeInt(-7);
    numbers->addArrayItem()->writeUInt(4'000'000'000U);
    numbers->addArrayItem()->writeInt64(INT64_MIN);
    numbers->addArrayItem()->writeUInt64(UINT64_MAX);
    numbers->addArrayItem()->writeDouble(0.1);
    json.writeString("text", std::string("a\0b", 3));
    json.writeBool("yes", true);
    json.writeNull("none");
    json.addKeyValue("empty")->writeObject();
    json.addKeyValue("list")->writeArray();
    // Large enough to be looked up through an index, with a name that repeats.
    ICOJsonValue* wide = json.addKeyValue("wide");
    for (int index = 0; index < 40; ++index) wide->writeInt("m" + std::to_string(index), index);
    COJson repeated(R"({"r":1,"r":2})");
    wide->addKeyValue("repeats", &repeated, false);

    const auto copy = test::own(json.copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->obtainJsonString(), json.obtainJsonString());
    ICOJsonValue* copied = copy->obtainJsonValue("numbers");
    EXPECT_EQ(copied->obtainArrayItem(0)->obtainInt(), -7);
    EXPECT_EQ(copied->obtainArrayItem(1)->obtainUInt(), 4'000'000'000U);
    EXPECT_FALSE(copied->obtainArrayItem(1)->isInt());
    EXPECT_EQ(copied->obtainArrayItem(2)->obtainInt64(), INT64_MIN);
    EXPECT_EQ(copied->obtainArrayItem(3)->obtainUInt64(), UINT64_MAX);
    EXPECT_TRUE(copied->obtainArrayItem(4)->isDouble());
    EXPECT_EQ(copy->obtainString("text", ""), std::string("a\0b", 3));
    ICOJsonValue* copiedWide = copy->obtainJsonValue("wide");
    EXPECT_EQ(copiedWide->obtainInt("m39", -1), 39);
    EXPECT_FALSE(copiedWide->hasJsonValue("m40"));
    EXPECT_EQ(copiedWide->obtainJsonValue("repeats")->obtainInt("r", 0), 1);
    // The copy is a document of its own.
    json.writeString("text", "changed");
    EXPECT_EQ(copy->obtainString("text", ""), std::string("a\0b", 3));
}

TEST(JsonDocument, AddingCopiesAValueOfAnotherDocument) {
    struct Watched : COJson {
        explicit Watched(int& count) : COJson("[1]"), deletions(count) {}
        ~Watched() override { ++deletions; }
        int& deletions;
    };
    int deletions = 0;
    Watched kept(deletions);
    {
        COJson json;
        json.addKeyValue("kept", &kept, false)->addArrayItem()->writeString("long enough to need the pool");
        json.addKeyValue("kept", &kept, true);
        json.addKeyValue("item", kept[0], true);
        auto* given = new Watched(deletions);
        json.addKeyValue("given", given, true);
        json.addKeyValue("again", given, true);
        EXPECT_EQ(test::own(json.copy())->obtainJsonString(),
                  R"({"kept":[1,"long enough to need the pool"],"item":1,"given":[1],"again":[1]})");
    }
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(kept.obtainJsonString(), "[1]");
}

}  // namespace
