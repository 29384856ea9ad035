/*
 * Stands in for both directions of a made-up provider format. The accumulator turns stream
 * payloads into reasoning, content and tool call notifications and wraps a gathered call under
 * "call"; the adapter writes tool schemas and unwraps that same key.
 */
#pragma once

#include <qz/json/co_json.h>
#include <qz/llm/co_rest_llm_response_accumulator.h>
#include <qz/llm/co_tool_adapter.h>

namespace test {

/// For a provider that writes a call as {"call": <a standard tool call>}.
struct ProviderAdapter : COToolAdapter {
    bool buildToolSchemaJson(const COToolCall& call, COJson* out) const override {
        call.buildToolStandardJson(out);
        return true;
    }

    // Without a "call" key this returns false and leaves standardJson as it was; the error text is
    // not filled in either way.
    bool transformSourcePayload(const std::string& source, std::string& standardJson, std::string&) const override {
        const COJson json(source);
        ICOJsonValue* call = json["call"];
        if (call) standardJson = call->obtainJsonString();
        return call != nullptr;
    }
};

/// For a provider whose payloads hold "thought", "text", or "slot" with fragments "id", "tool" and "input".
struct ProviderAnswer : CORestLLMResponseAccumulator {
    using CORestLLMResponseAccumulator::CORestLLMResponseAccumulator;

    // Must keep the "call" key that transformSourcePayload looks up.
    std::string buildToolCallSource(const STPartialToolCall& partial) override {
        COJson json;
        ICOJsonValue* call = json.addKeyValue("call");
        call->writeString("id", partial.id);
        call->writeString("name", partial.name);
        call->writeString("arguments", partial.arguments);
        return json.obtainJsonString();
    }

    void processStreamChunk(const std::string& payload) override {
        const COJson json(payload);
        // A missing key passes on an empty string, so both notifications go out for each payload,
        // even one that holds just a tool fragment.
        notifyReasoningChunk(json.obtainString("thought", ""));
        notifyContentChunk(json.obtainString("text", ""));
        if (int slot = 0; json.obtainInt("slot", slot)) {
            notifyToolCallChunk(slot, json.obtainString("id", ""), json.obtainString("tool", ""),
                                json.obtainString("input", ""));
        }
    }

    // The payload is not parsed: all of it becomes the content.
    void processFullResponse(const std::string& payload) override { notifyContentComplete(payload); }
};

}  // namespace test
