#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <qz/core/api.h>

// The values that describe tools to a language model and carry its calls and their results.
// Nothing here logs, registers an error or takes a lock.

class COJson;
class COToolAdapter;

/// One argument of a call, or one property in a tool's description.
class QZ_API COToolParameter {
public:
    enum class Type : int { String = 0, Number, Integer, Boolean, Array, Object };
    using Value = std::variant<std::monostate, std::string, double, int64_t, bool>;

    explicit COToolParameter(std::string parameterName = {}, Type parameterType = Type::String,
                             std::string parameterDescription = {}, bool isRequired = false)
        : name(std::move(parameterName)),
          type(parameterType),
          description(std::move(parameterDescription)),
          required(isRequired) {}
    /// Copies and destroys the tree of children in loops, so that a tree of any depth is safe.
    COToolParameter(const COToolParameter& other);
    COToolParameter(COToolParameter&& other) noexcept = default;
    COToolParameter& operator=(const COToolParameter& other);
    COToolParameter& operator=(COToolParameter&& other) noexcept = default;
    ~COToolParameter();

    /// A floating-point number gets six decimals, and a bool reads "true" or "false".
    std::string getString() const;
    /// Cuts a number toward zero, and reads the decimal integer that a text begins with.
    /// A bool gives 0, as does whatever does not fit.
    int64_t getInt() const;
    /// Reads the number that a text begins with. A bool gives 0, as does whatever does not fit.
    double getNumber() const;
    /// True for true, "true", "1" and an integer other than 0; never for a floating-point number.
    bool getBool() const;

    std::string name;
    Type type;
    Value value;  ///< Nothing for an array, an object and null.
    std::string description;
    bool required;
    std::vector<std::string> enumValues;    ///< The values allowed; empty allows any.
    std::vector<COToolParameter> children;  ///< An object's members, or an array's elements named "0", "1", ...
};

/// A model's call of a tool, or a tool described by its parameters.
class QZ_API COToolCall {
public:
    enum class Source : int { Unknown = 0, LanguageModel = 1 };

    /// The call that `adapter` finds in a provider's payload; none if it is null or refuses the payload.
    /// Arguments that came as a string which is not JSON still make a call: ask `getIsValidJson`.
    static std::optional<COToolCall> createFromSource(Source source, const std::string& sourceText,
                                                      const COToolAdapter* adapter);

    /// Rebuilds `parameters` from `argumentsJson`, unless that is empty or not JSON. An integer beyond
    /// 32 bits becomes a `Number`, and has no value if a double cannot hold it exactly.
    void parseArgumentsJsonToParameters();

    /// Replaces the content of `out`, if not null, with the JSON Schema of an object of `parameters`.
    /// A name that comes twice is described by its first parameter, and required once if any is.
    void buildToolStandardJson(COJson* out) const;
    /// The same for one parameter: its type, description and allowed values, but not its children.
    static void buildToolParameterStandardJson(const COToolParameter& parameter, COJson* out);

    std::string getArgumentsJson() const { return argumentsJson; }
    bool getIsValidJson() const { return isValidJson; }

    Source source = Source::Unknown;
    std::string id;
    std::string name;
    std::string reservedText1;  ///< The library only copies the reserved fields.
    std::string reservedText2;
    std::vector<COToolParameter> parameters;
    bool reservedFlag = false;
    std::string argumentsJson;
    bool isValidJson = false;
};

/// The record in which a host hands a tool's answer back. The library neither makes nor reads one.
class QZ_API COToolResult {
public:
    explicit COToolResult(std::string callId = {}, std::string name = {}, bool succeeded = true,
                          std::string json = "{}", std::string message = {})
        : toolCallId(std::move(callId)),
          toolName(std::move(name)),
          success(succeeded),
          resultJson(std::move(json)),
          errorMessage(std::move(message)) {}

    std::string toolCallId;
    std::string toolName;
    bool success;
    std::string resultJson;
    std::string errorMessage;
};
