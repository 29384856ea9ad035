#include <future>
#include <thread>

#include "fixture.h"
#include "increment.h"
#include "support/process.h"

namespace {

class JsonCenter : public JsonFixture {
protected:
    /// The failure's message, or the document's text.
    std::string open(const std::string& file) {
        COJson* json = nullptr;
        const int error = center->openForReadWrite(file, &json);
        const std::string text = test::own(json)->obtainJsonString();
        return error ? messageOf(error) : text;
    }

    ICSJsonCenter* const center = test::app()->obtainCSJsonCenterFactory()->obtainCSJsonCenter();
};

TEST_F(JsonCenter, ThreadsAndProcessesLoseNoUpdate) {
    test::writeFile(path, "{}");
    ASSERT_EQ(open(path), "{}");
    test::ChildProcess child({QZ_JSON_INCREMENTER, path, "20"});
    ASSERT_EQ(child.readLine(), "started");
    auto first = std::async(std::launch::async, increment, path, 20);
    auto second = std::async(std::launch::async, increment, path, 20);

    std::thread([&] { center->close(path); }).join();
    COJson start(R"({"count":100})");
    EXPECT_EQ(center->save(&start, path, true), 0);
    center->close(path);

    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(test::readFile(path), R"({"count":160})");
}

TEST_F(JsonCenter, HoldSurvivesAFailedLoadAndAnotherThreadsClose) {
    center->close(path);
    EXPECT_EQ(open(path), "Cannot open json file.\r\n" + path);
    std::thread([&] { center->close(path); }).join();
    EXPECT_EQ(open(path), "JSON File is already held by this thread.\r\n" + path);
    center->close(path);

    test::writeFile(path, "[]");
    EXPECT_EQ(open(path), "[]");
    center->close(path);
    EXPECT_TRUE(std::filesystem::exists(path + ".lock"));
}

TEST_F(JsonCenter, LockFileThatCannotBeTakenIsAnError) {
    test::writeFile(path, "[]");
    std::filesystem::create_directory(path + ".lock");
    EXPECT_EQ(open(path), "JSON File is not properly locked.\r\n" + path);

    std::filesystem::remove(path + ".lock");
    EXPECT_EQ(open(path), "[]");
    center->close(path);
}

}  // namespace
