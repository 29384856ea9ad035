#include <array>
#include <bit>
#include <limits>
#include <string_view>
#include <unordered_set>

#include <qz/json/co_json.h>
#include <qz/llm/co_tool_adapter.h>
#include <qz/llm/co_tool_call.h>

namespace {

using Type = COToolParameter::Type;

/// In the order of `Type`.
constexpr std::array kSchemaTypeNames = {"string", "number", "integer", "boolean", "array", "object"};

bool isExactAsDouble(const ICOJsonValue& json) {
    if (json.isDouble()) return true;
    if (!json.isNumber()) return false;

    const uint64_t bits = json.obtainUInt64();
    const uint64_t magnitude = json.isUInt64() ? bits : 0 - bits;
    const int significantBits = 64 - std::countl_zero(magnitude) - std::countr_zero(magnitude);
    return significantBits <= std::numeric_limits<double>::digits;
}

COToolParameter toParameter(std::string name, const COJsonValue& json);

/// In one pass: a name that comes twice makes two parameters, each with its own value.
std::vector<COToolParameter> membersOf(const COJsonValue& object) {
    std::vector<COToolParameter> members;
    for (auto& [name, member] : object.obtainJsonMembers()) members.push_back(toParameter(std::move(name), *member));
    return members;
}

std::vector<COToolParameter> elementsOf(const COJsonValue& array) {
    std::vector<COToolParameter> elements;
    const uint64_t count = array.obtainArraySize();
    elements.reserve(count);
    for (uint64_t index = 0; index < count; ++index) {
        elements.push_back(toParameter(std::to_string(index), *array.obtainArrayItem(index)));
    }
    return elements;
}

// The parser's limit on nesting bounds this recursion.
COToolParameter toParameter(std::string name, const COJsonValue& json) {
    COToolParameter parameter(std::move(name));
    if (json.isString()) {
        parameter.value = json.obtainString();
    } else if (json.isInt()) {
        parameter.type = Type::Integer;
        parameter.value = json.obtainInt64();
    } else if (isExactAsDouble(json)) {
        parameter.type = Type::Number;
        parameter.value = json.obtainDouble();
    } else if (json.isBool()) {
        parameter.type = Type::Boolean;
        parameter.value = json.obtainBool();
    } else if (json.isObject()) {
        parameter.type = Type::Object;
        parameter.children = membersOf(json);
    } else if (json.isArray()) {
        parameter.type = Type::Array;
        parameter.children = elementsOf(json);
    }
    return parameter;
}

void writeTextsUnlessEmpty(ICOJsonValue& object, const std::string& key, const std::vector<std::string>& texts) {
    if (texts.empty()) return;
    ICOJsonValue* array = object.addKeyValue(key);
    for (const std::string& text : texts) array->addArrayItem()->writeString(text);
}

}  // namespace

std::optional<COToolCall> COToolCall::createFromSource(Source source, const std::string& sourceText,
                                                       const COToolAdapter* adapter) {
    std::string standardJson;
    std::string error;
    if (!adapter || !adapter->transformAndVerify(sourceText, standardJson, error)) return std::nullopt;

    const COJson json(standardJson);
    COToolCall call;
    call.source = source;
    json.obtainString("id", call.id);
    json.obtainString("name", call.name);
    if (ICOJsonValue* arguments = json.obtainJsonValue("arguments")) {
        call.argumentsJson = arguments->isObject() ? arguments->obtainJsonString() : arguments->obtainString();
    }
    call.isValidJson = true;
    call.parseArgumentsJsonToParameters();
    return call;
}

void COToolCall::parseArgumentsJsonToParameters() {
    if (argumentsJson.empty()) return;
    COJson json(argumentsJson);
    isValidJson = json.getIsValidJson();
    if (isValidJson) parameters = membersOf(json);
}

void COToolCall::buildToolStandardJson(COJson* out) const {
    if (!out) return;
    out->writeObject();
    out->writeString("type", "object");

    // A document looks a name up before it adds a member, so the properties are gathered as text and
    // read in one pass. A repeated name keeps its first schema, as a document would, and is required
    // once if any of its parameters is: a schema lists each required name only once.
    std::string properties = "{";
    std::unordered_set<std::string_view> described;
    std::unordered_set<std::string_view> required;
    described.reserve(parameters.size());
    std::vector<std::string> requiredNames;
    for (const COToolParameter& parameter : parameters) {
        if (parameter.required && required.insert(parameter.name).second) requiredNames.push_back(parameter.name);
        if (!described.insert(parameter.name).second) continue;
        COJson quotedName;
        quotedName.writeString(parameter.name);
        COJson schema;
        buildToolParameterStandardJson(parameter, &schema);
        if (properties.size() > 1) properties += ',';
        properties += quotedName.obtainJsonString() + ':' + schema.obtainJsonString();
    }
    COJson read(properties + '}');
    out->addKeyValue("properties", &read, false);
    writeTextsUnlessEmpty(*out, "required", requiredNames);
}

void COToolCall::buildToolParameterStandardJson(const COToolParameter& parameter, COJson* out) {
    if (!out) return;
    out->writeObject();
    const auto type = static_cast<size_t>(parameter.type);
    if (type < kSchemaTypeNames.size()) out->writeString("type", kSchemaTypeNames[type]);
    if (!parameter.description.empty()) out->writeString("description", parameter.description);
    writeTextsUnlessEmpty(*out, "enum", parameter.enumValues);
}
