/*
 * Drives the streaming JSON writer and compares the file it leaves. A writer made by create has to
 * be started with beginWriting and finished with endWriting, while openJsonWriter gives one that
 * is already started and closeJsonWriter finishes it. The writer keeps track of its open
 * containers, and a step that does not fit them returns an error and leaves no trace in the file,
 * so writing can go on after it.
 */
#include <cmath>

#include "fixture.h"

namespace {

constexpr char kRefused[] = "Fail to write a valid JSON.";

class JsonWriter : public JsonFixture {
protected:
    static std::unique_ptr<ICSJsonWriter> create(const std::string& file, bool overwrite, bool append) {
        return test::own(test::app()->obtainCSJsonWriterFactory()->create(file, overwrite, append, false));
    }
};

TEST_F(JsonWriter, WritesMembersAndKeepsTheDecimalLimit) {
    COJson tree(R"([0.98765,{"k":null}])");
    ICSJsonWriter* writer = nullptr;
    ASSERT_EQ(service->openJsonWriter(path, false, false, false, &writer), 0);
    // The elements of a braced list are evaluated from left to right, so the calls write in the
    // order shown.
    const int results[] = {writer->writeStartObject(),
                           writer->writeKeyString("s", "\""),
                           writer->writeKeyInt("i", -1),
                           writer->writeKeyUInt("u", UINT32_MAX),
                           writer->writeKeyBool("b", true),
                           writer->writeKeyNull("n"),
                           writer->writeKeyDouble("d", 0.123456, 3),
                           writer->writeKeyJsonValue("t", &tree),
                           writer->writeKeyJsonValue("z", nullptr),
                           writer->writeEndObject(),
                           service->closeJsonWriter(writer)};
    EXPECT_THAT(results, testing::Each(0));
    // The limit of 3 decimals given for "d" also holds for the tree written after it. Digits are
    // cut, not rounded: 0.98765 becomes 0.987. A null value pointer is written as null.
    EXPECT_EQ(test::readFile(path),
              R"({"s":"\"","i":-1,"u":4294967295,"b":true,"n":null,"d":0.123,"t":[0.987,{"k":null}],"z":null})");
}

TEST_F(JsonWriter, AppendsIndentedRootValuesAsTheyComplete) {
    test::writeFile(path, "old");
    ICSJsonWriter* writer = nullptr;
    ASSERT_EQ(service->openJsonWriter(path, false, true, true, &writer), 0);
    writer->writeInt(7);
    // The finished root value is in the file before the writer is closed.
    EXPECT_EQ(test::readFile(path), "old7");
    writer->writeStartObject();
    writer->writeKeyInt("a", 1);
    EXPECT_EQ(service->closeJsonWriter(writer), 0);
    // Closing succeeds with the object still open and adds no bracket for it.
    EXPECT_EQ(test::readFile(path), "old7{\r\n  \"a\": 1");
}

TEST_F(JsonWriter, RefusedStepsWriteNothing) {
    const auto writer = create(path, true, false);
    // Nothing can be written before beginWriting. Calling that twice, as below, does no harm.
    EXPECT_EQ(messageOf(writer->writeNull()), kRefused);
    writer->beginWriting();
    writer->beginWriting();
    EXPECT_EQ(messageOf(writer->writeEndArray()), kRefused);
    writer->writeStartArray();
    writer->writeInt(1);
    // With the array still open this does not finish the writing, so the array can be closed
    // afterwards.
    writer->endWriting();
    EXPECT_EQ(messageOf(writer->writeEndObject()), kRefused);
    EXPECT_EQ(messageOf(writer->writeDouble(NAN, 3)), kRefused);
    EXPECT_EQ(writer->writeEndArray(), 0);
    EXPECT_EQ(writer->endWriting(), 0);
    EXPECT_EQ(messageOf(writer->writeNull()), kRefused);
    EXPECT_EQ(test::readFile(path), "[1]");
}

TEST_F(JsonWriter, WritesNothingDeeperThanItReads) {
    COJson deep;
    ICOJsonValue* innermost = &deep;
    for (int level = 0; level < 100'000; ++level) innermost = innermost->addArrayItem();
    COJson one("[]");
    COJson two("[[]]");

    const auto writer = create(path, true, false);
    ASSERT_EQ(writer->beginWriting(), 0);
    EXPECT_EQ(messageOf(writer->writeJsonValue(&deep)), kRefused);
    // Opens one array less than the limit, which leaves room for a single level: [[]] would need
    // two and is refused, while [] fits.
    for (size_t level = 1; level < QZ::Json::kMaxDepth; ++level) ASSERT_EQ(writer->writeStartArray(), 0);
    EXPECT_EQ(messageOf(writer->writeJsonValue(&two)), kRefused);
    EXPECT_EQ(writer->writeJsonValue(&one), 0);
    EXPECT_EQ(writer->writeStartArray(), 0);
    EXPECT_EQ(messageOf(writer->writeStartObject()), kRefused);
    ASSERT_EQ(writer->writeEndArray(), 0);
    // A member whose value is refused leaves no key behind.
    ASSERT_EQ(writer->writeStartObject(), 0);
    // The object already uses the last level, so even [] is too deep here. The expected text shows
    // neither the key nor a stray comma.
    EXPECT_EQ(messageOf(writer->writeKeyJsonValue("deep", &one)), kRefused);
    EXPECT_EQ(writer->writeKeyInt("flat", 1), 0);
    ASSERT_EQ(writer->writeEndObject(), 0);
    for (size_t level = 1; level < QZ::Json::kMaxDepth; ++level) ASSERT_EQ(writer->writeEndArray(), 0);
    ASSERT_EQ(writer->endWriting(), 0);

    const std::string text = test::readFile(path);
    EXPECT_EQ(text, std::string(QZ::Json::kMaxDepth - 1, '[') + "[],[],{\"flat\":1}" +
                        std::string(QZ::Json::kMaxDepth - 1, ']'));
    // A text nested exactly to the limit must still be readable.
    EXPECT_TRUE(COJson(text).getIsValidJson());
}

TEST_F(JsonWriter, ReportsFailuresOfTheFile) {
    test::writeFile(path, "old");
    // Creating the writer reports nothing; an existing or unreachable file shows up in
    // beginWriting.
    EXPECT_EQ(messageOf(create(path, false, false)->beginWriting()), "JSON File already exist.");
    EXPECT_EQ(test::readFile(path), "old");
    EXPECT_EQ(messageOf(create(folder / "no/file", true, false)->beginWriting()), "Cannot open JSON file.");

    // This Linux device can be opened, but each write to it fails as on a full disk. The bracket
    // is accepted at first, and the failure is reported by endWriting.
    const auto full = create("/dev/full", true, false);
    ASSERT_EQ(full->beginWriting(), 0);
    EXPECT_EQ(full->writeStartArray(), 0);
    EXPECT_EQ(messageOf(full->endWriting()), kRefused);
}

}  // namespace
