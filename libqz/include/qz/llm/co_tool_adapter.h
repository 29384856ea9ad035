#pragma once

#include <string>

#include <qz/llm/co_tool_call.h>

/// Translates between one provider's tool formats and the library's. A host derives one per provider.
///
/// A standard tool call is a JSON object with a non-empty string "name", with "arguments" as an object
/// or as a string that holds one, and optionally with a string "id". Other members are allowed.
class QZ_API COToolAdapter {
public:
    COToolAdapter() = default;
    COToolAdapter(const COToolAdapter&) = default;
    COToolAdapter& operator=(const COToolAdapter&) = default;
    virtual ~COToolAdapter() = default;

    /// Writes the provider's description of a tool, usually around `COToolCall::buildToolStandardJson`.
    virtual bool buildToolSchemaJson(const COToolCall& call, COJson* out) const = 0;
    /// Turns the provider's payload of one call into a standard tool call. A failure may set `error`.
    virtual bool transformSourcePayload(const std::string& source, std::string& standardJson,
                                        std::string& error) const = 0;

    /// `buildToolSchemaJson`, or false if `out` is null.
    bool buildToolSchema(const COToolCall& call, COJson* out) const;

    /// Transforms `source` and checks that the result is a standard tool call, which `standardJson` then
    /// holds as compact text. After a failure `standardJson` is empty and `error` says why.
    bool transformAndVerify(const std::string& source, std::string& standardJson, std::string& error) const;

private:
    bool verifyAndNormalizeStructure(const std::string& transformed, std::string& standardJson,
                                     std::string& error) const;
};
