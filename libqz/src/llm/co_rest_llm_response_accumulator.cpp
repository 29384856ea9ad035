#include <algorithm>

#include <qz/llm/co_rest_llm_response_accumulator.h>

namespace {

// Room for a typical answer, so that it grows without being moved.
constexpr size_t kContentRoom = 4096;
constexpr size_t kReasoningRoom = 2048;
constexpr size_t kIdAndNameRoom = 64;
constexpr size_t kArgumentsRoom = 512;

STPartialToolCall& growToReach(std::vector<STPartialToolCall>& calls, size_t index) {
    while (calls.size() <= index) {
        STPartialToolCall& call = calls.emplace_back();
        call.id.reserve(kIdAndNameRoom);
        call.name.reserve(kIdAndNameRoom);
        call.arguments.reserve(kArgumentsRoom);
    }
    return calls[index];
}

}  // namespace

void CORestLLMResponseAccumulator::setStreamChunkHandler(StreamChunkHandler handler) {
    streamChunkHandler_ = std::move(handler);
    if (streamChunkHandler_) streaming_ = true;
}

void CORestLLMResponseAccumulator::processResponse(const std::string& payload) {
    if (payload.empty()) return;
    if (payload == "[DONE]") {
        finalize();
    } else if (streaming_) {
        processStreamChunk(payload);
    } else {
        processFullResponse(payload);
    }
}

void CORestLLMResponseAccumulator::finalize() {
    if (std::exchange(finalized_, true) || !isToolCall()) return;

    for (const STPartialToolCall& partial : partialToolCalls_) {
        const std::string source = buildToolCallSource(partial);
        if (auto call = COToolCall::createFromSource(COToolCall::Source::LanguageModel, source, toolAdapter_)) {
            toolCalls_.push_back(std::move(*call));
        }
    }
    if (streamChunkHandler_ && !toolCalls_.empty()) {
        streamChunkHandler_(CMRestLLMStreamChunkType::ToolCallsComplete, {}, &toolCalls_);
    }
}

void CORestLLMResponseAccumulator::reset() {
    responseType_ = CMRestLLMResponseType::None;
    streaming_ = false;
    finalized_ = false;
    content_.clear();
    reasoningContent_.clear();
    partialToolCalls_.clear();
    toolCalls_.clear();
    content_.reserve(kContentRoom);
    reasoningContent_.reserve(kReasoningRoom);
}

void CORestLLMResponseAccumulator::notifyReasoningChunk(const std::string& text) {
    if (text.empty()) return;
    reasoningContent_ += text;
    if (streamChunkHandler_) streamChunkHandler_(CMRestLLMStreamChunkType::Reasoning, text, nullptr);
}

void CORestLLMResponseAccumulator::notifyContentChunk(const std::string& text) {
    if (text.empty()) return;
    if (!isToolCall()) responseType_ = CMRestLLMResponseType::Content;
    content_ += text;
    if (streamChunkHandler_) streamChunkHandler_(CMRestLLMStreamChunkType::Content, text, nullptr);
}

void CORestLLMResponseAccumulator::notifyToolCallChunk(int index, const std::string& id, const std::string& name,
                                                       const std::string& arguments) {
    if (index > kMaxToolCallIndex) return;
    responseType_ = CMRestLLMResponseType::ToolCall;

    STPartialToolCall& call = growToReach(partialToolCalls_, static_cast<size_t>(std::max(index, 0)));
    call.id += id;
    call.name += name;
    call.arguments += arguments;
}
