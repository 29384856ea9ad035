/*
 * Checks the way from variants to JSON and back. Text cannot carry every variant kind, so some
 * values change their kind on the way, and an optional hint, asked with the path of a value, names
 * the kind wanted. Values that do not suit JSON or their hint are still converted, and the tests
 * count the log lines this leaves.
 */
#include "fixture.h"
#include "support/log_capture.h"

namespace {

using Kind = QZ::CMVariantNS::ValueType;
using List = std::vector<CMVariant>;
using Map = std::map<std::string, CMVariant>;

TEST(VariantJson, EveryKindComesBack) {
    // 4000000000 does not fit a signed 32-bit int and is written as 4000000000 - 4294967296 =
    // -294967296. Read back without a hint, that number still has to equal the unsigned value it
    // came from.
    const CMVariant variant = Map{{"a", 4000000000U}, {"b", List{"x", CMVariant(), int64_t{1} << 40, 0.5F, 0.1}}};
    const auto json = test::own(qzCreateCOJsonFromCMVariant(variant));
    EXPECT_EQ(json->obtainJsonString(), R"({"a":-294967296,"b":["x",null,1099511627776,0.5,0.1]})");
    EXPECT_TRUE(qzCOJsonValueToCMVariant(*json, nullptr) == variant);
}

TEST(VariantJson, WeakPointerIsLoggedAndBecomesNull) {
    test::LogCapture log;
    EXPECT_EQ(test::own(qzCreateCOJsonFromCMVariant(List{CMVariant::fromWeakPointer(&log)}))->obtainJsonString(),
              "[null]");
    EXPECT_THAT(log.messages(), testing::ElementsAre(testing::HasSubstr("WeakPointer is not suitable")));
}

TEST(VariantJson, HintWidensNumbersOrIsAsserted) {
    // One line for a hint of the wrong family, one for a kind that differs from it, one for a fall back to Double.
    const std::tuple<const char*, Kind, CMVariant, size_t> cases[] = {{"5", Kind::Int64, int64_t{5}, 0},
                                                                      {"0.5", Kind::Double, 0.5, 0},
                                                                      {"5000000000", Kind::Int, int64_t{5000000000}, 1},
                                                                      {"0.1", Kind::Float, 0.1, 1},
                                                                      {"0.5", Kind::Int, 0.5, 3},
                                                                      {"5", Kind::Double, 5.0, 1},
                                                                      {"5", Kind::String, 5.0, 3},
                                                                      {"true", Kind::String, 1, 1}};
    for (const auto& [text, kind, expected, assertions] : cases) {
        // A new capture for each case starts the count of lines at zero.
        const test::LogCapture log;
        // An array index arrives as text, so "1" is the second element. The first gets no hint and
        // must not add a log line. The kind is copied under a new name because C++17 lambdas
        // cannot capture a structured binding.
        const auto hint = [wanted = kind](const std::vector<std::string>& path) {
            return path == std::vector<std::string>{"list", "1"} ? std::optional(wanted) : std::nullopt;
        };
        const CMVariant variant = qzCOJsonValueToCMVariant(COJson(R"({"list":[1,)" + std::string(text) + "]}"), hint);
        // The extra parentheses keep the macro from splitting its argument at the comma inside the
        // braces.
        EXPECT_TRUE((variant == Map{{"list", List{1, expected}}})) << text;
        EXPECT_EQ(log.lines().size(), assertions) << text << " as " << static_cast<int>(kind);
    }
}

}  // namespace
