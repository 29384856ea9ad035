#pragma once

#include <functional>
#include <string>
#include <vector>

#include <qz/llm/co_tool_call.h>

enum class CMRestLLMResponseType : int { None = 0, Content, ToolCall };

enum class CMRestLLMStreamChunkType : int { Reasoning = 0, Content, ToolCallsComplete };

/// A tool call whose fragments are still arriving; each text is its fragments joined.
struct QZ_API STPartialToolCall {
    int reservedValue = 0;
    std::string id;
    std::string name;
    std::string arguments;
};

/// Collects one answer of a language model, streamed or whole: its content, reasoning and tool calls.
///
/// A host derives one class per provider, which parses the payloads and reports what they hold through
/// the notify operations. It does no networking and reports no errors. One thread uses it at a time.
class QZ_API CORestLLMResponseAccumulator {
public:
    /// Gets a chunk of text and null, or for `ToolCallsComplete` an empty text and the finished calls.
    /// It runs on the thread that feeds the accumulator.
    using StreamChunkHandler =
        std::function<void(CMRestLLMStreamChunkType, const std::string&, const std::vector<COToolCall>*)>;

    /// Indexes come from the network, so a fragment with a higher one than this is ignored.
    static constexpr int kMaxToolCallIndex = 1023;

    /// `adapter` stays the caller's and must outlive this object. Without one no tool call is ever built.
    CORestLLMResponseAccumulator(COToolAdapter* adapter, bool streaming)
        : toolAdapter_(adapter), streaming_(streaming) {}
    CORestLLMResponseAccumulator(const CORestLLMResponseAccumulator&) = default;
    CORestLLMResponseAccumulator& operator=(const CORestLLMResponseAccumulator&) = default;

    /// Writes a collected call as the payload that the adapter expects.
    virtual std::string buildToolCallSource(const STPartialToolCall& call) = 0;
    /// Parses one streamed payload.
    virtual void processStreamChunk(const std::string& payload) = 0;
    /// Parses an answer that came whole.
    virtual void processFullResponse(const std::string& payload) = 0;

    virtual ~CORestLLMResponseAccumulator() = default;

    /// A handler that is not empty also turns streaming on.
    void setStreamChunkHandler(StreamChunkHandler handler);

    void setIsStreaming(bool streaming) { streaming_ = streaming; }
    bool isStreaming() const { return streaming_; }
    bool isFinalized() const { return finalized_; }
    bool isToolCall() const { return responseType_ == CMRestLLMResponseType::ToolCall; }
    /// Reasoning alone leaves it at `None`, and one tool call outweighs any content.
    CMRestLLMResponseType getResponseType() const { return responseType_; }

    const std::string& getContent() const { return content_; }
    const std::string& getReasoningContent() const { return reasoningContent_; }
    /// Empty until the answer is finalized.
    const std::vector<COToolCall>& getToolCalls() const { return toolCalls_; }

    /// Hands a payload to the parser for the current mode. An empty one is ignored and "[DONE]" finalizes.
    void processResponse(const std::string& payload);

    /// Builds the tool calls, silently leaving out those that the adapter refuses, and hands them to the
    /// handler if any remain. Only the first call after construction or `reset` does anything.
    void finalize();

    /// Forgets the answer and turns streaming off. The handler and the adapter stay.
    void reset();

protected:
    void notifyReasoningChunk(const std::string& text);
    void notifyContentChunk(const std::string& text);
    /// Appends each fragment to the call at `index`. A negative index counts as 0.
    void notifyToolCallChunk(int index, const std::string& id, const std::string& name, const std::string& arguments);

    /// The same three, under the names that suit a whole answer.
    void notifyReasoningComplete(const std::string& text) { notifyReasoningChunk(text); }
    void notifyContentComplete(const std::string& text) { notifyContentChunk(text); }
    void notifyToolCallComplete(int index, const std::string& id, const std::string& name,
                                const std::string& arguments) {
        notifyToolCallChunk(index, id, name, arguments);
    }

private:
    CMRestLLMResponseType responseType_ = CMRestLLMResponseType::None;
    COToolAdapter* toolAdapter_;
    bool streaming_;
    bool finalized_ = false;
    std::string content_;
    std::string reasoningContent_;
    std::vector<STPartialToolCall> partialToolCalls_;
    std::vector<COToolCall> toolCalls_;
    StreamChunkHandler streamChunkHandler_;
};
