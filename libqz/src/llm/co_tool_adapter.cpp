#include <qz/json/co_json.h>
#include <qz/llm/co_tool_adapter.h>

namespace {

/// Why `json` is no standard tool call; null if it is one.
const char* findFault(const COJson& json) {
    if (!json.getIsValidJson()) return "Transformed payload is not valid JSON";
    if (json.obtainString("name", "").empty()) return "Tool call structure missing required non-empty field 'name'";

    const ICOJsonValue* arguments = json.obtainJsonValue("arguments");
    if (!arguments) return "Tool call structure missing required field 'arguments'";
    if (!arguments->isObject() && !arguments->isString()) {
        return "Field 'arguments' must be a JSON Object or a stringified JSON Object";
    }
    return nullptr;
}

}  // namespace

bool COToolAdapter::buildToolSchema(const COToolCall& call, COJson* out) const {
    return out && buildToolSchemaJson(call, out);
}

bool COToolAdapter::transformAndVerify(const std::string& source, std::string& standardJson, std::string& error) const {
    error.clear();
    standardJson.clear();
    if (source.empty()) {
        error = "Raw source payload is empty";
        return false;
    }

    std::string transformed;
    if (!transformSourcePayload(source, transformed, error)) {
        if (error.empty()) error = "Adapter failed to transform raw source payload";
        return false;
    }
    return verifyAndNormalizeStructure(transformed, standardJson, error);
}

bool COToolAdapter::verifyAndNormalizeStructure(const std::string& transformed, std::string& standardJson,
                                                std::string& error) const {
    COJson json(transformed);
    if (const char* fault = transformed.empty() ? "Transformed JSON payload is empty" : findFault(json)) {
        error = fault;
        return false;
    }
    standardJson = json.obtainJsonString();
    return true;
}
