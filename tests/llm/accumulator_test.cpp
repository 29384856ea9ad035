/*
 * Feeds small JSON payloads to a `test::ProviderAnswer` and checks what it accumulates and what it
 * hands to its stream handler. The fixture's handler flattens each chunk to one string in `heard`,
 * so a test can compare a whole sequence at once. Text is expected as it arrives, tool calls in
 * one chunk at "[DONE]".
 */
#include <gtest/gtest.h>

#include "support/llm_provider.h"

namespace {

using Texts = std::vector<std::string>;

struct Accumulator : testing::Test {
    Accumulator() {
        answer.setStreamChunkHandler([this](CMRestLLMStreamChunkType type, const std::string& text, const auto* calls) {
            heard.push_back(std::to_string(static_cast<int>(type)) + ':' + text);
            if (!calls) return;
            for (const COToolCall& call : *calls) heard.back() += call.id + '/' + call.name + call.argumentsJson;
        });
    }

    void feed(const Texts& payloads) {
        for (const std::string& payload : payloads) answer.processResponse(payload);
    }

    test::ProviderAdapter adapter;
    // Declared after `adapter`, whose address it holds, so it is destroyed first.
    test::ProviderAnswer answer{&adapter, false};
    Texts heard;
};

TEST_F(Accumulator, JoinsReasoningAndContent) {
    feed({R"({"thought":"Hm"})", R"({"thought":"m"})"});
    EXPECT_EQ(answer.getResponseType(), CMRestLLMResponseType::None);
    feed({R"({"text":"Hel"})", "", R"({"text":""})", R"({"text":"lo"})", "[DONE]"});
    EXPECT_EQ(answer.getResponseType(), CMRestLLMResponseType::Content);
    EXPECT_EQ(answer.getReasoningContent(), "Hmm");
    EXPECT_EQ(answer.getContent(), "Hello");
    EXPECT_TRUE(answer.isFinalized());
    EXPECT_EQ(heard, (Texts{"0:Hm", "0:m", "1:Hel", "1:lo"}));
}

TEST_F(Accumulator, JoinsToolCallsByIndexAndBuildsThemOnce) {
    // Slot -3 counts as slot 0: "{" and "}" join to "{}", and that call comes before slot 2.
    // Fragments of id and name are joined too, so "b" sent twice becomes "bb".
    feed({R"({"slot":2,"id":"b","tool":"se"})", R"({"slot":-3,"id":"a","tool":"first","input":"{"})",
          R"({"slot":2,"id":"b","tool":"cond","input":"{}"})", R"({"slot":0,"input":"}"})", R"({"text":"x"})"});
    EXPECT_TRUE(answer.isToolCall());
    EXPECT_TRUE(answer.getToolCalls().empty());

    // After the first "[DONE]" neither the late call nor the second "[DONE]" is heard.
    feed({"[DONE]", R"({"slot":1,"tool":"late"})", "[DONE]"});
    EXPECT_EQ(heard, (Texts{"1:x", "2:a/first{}bb/second{}"}));
}

TEST_F(Accumulator, IgnoresAnIndexAboveTheLimit) {
    feed({R"({"slot":2147483647,"tool":"huge"})", R"({"slot":1024,"tool":"over"})"});
    EXPECT_FALSE(answer.isToolCall());
    // The highest slot that is accepted; 1024 was ignored.
    feed({R"({"slot":1023,"tool":"last"})", "[DONE]"});
    EXPECT_EQ(heard, Texts{"2:/last"});
}

TEST_F(Accumulator, StaysSilentWhenEveryCallIsRefused) {
    // A call without a name counts as a tool call but is not handed on.
    feed({R"({"slot":0,"id":"nameless"})", "[DONE]"});
    EXPECT_TRUE(answer.isToolCall());
    EXPECT_TRUE(heard.empty());
}

TEST_F(Accumulator, StartsAfreshAndNotStreamingAfterAReset) {
    feed({R"({"thought":"t","text":"x","slot":0,"tool":"old"})", "[DONE]"});
    answer.reset();
    heard.clear();
    feed({"[DONE] "});
    EXPECT_EQ(answer.getContent(), "[DONE] ");
    EXPECT_EQ(answer.getReasoningContent(), "");
    EXPECT_FALSE(answer.isToolCall());

    answer.setIsStreaming(true);
    feed({R"({"slot":0,"tool":"new"})", "[DONE]"});
    EXPECT_EQ(heard, (Texts{"1:[DONE] ", "2:/new"}));
}

}  // namespace
