#pragma once

#include <array>
#include <string_view>

// Texts that several components share. They are constants of the program, so loading the library
// builds nothing for them and a thread that outlives `main` can still read them.

/// The names of the fields that the event logger hands to a host's formatter.
namespace log_fields {

inline constexpr char kThreadId[] = "THREAD_ID";
inline constexpr char kDuration[] = "DURATION";
inline constexpr char kTotalDuration[] = "TOTAL_DURATION";
inline constexpr char kFeature[] = "FEATURE";
inline constexpr char kMessage[] = "MSG";

}  // namespace log_fields

/// The code under which HTTP transfers register their failures.
inline constexpr char kHttpErrorCode[] = "QZErrorHTTP";

/// The words of the versioned schema grammar.
namespace keywords {

inline constexpr char kVersion[] = "_VERSION_";
inline constexpr char kInternal[] = "_INTERNAL_";
inline constexpr char kTypeDefinition[] = "_TYPE_DEFINITION_";
inline constexpr char kTemplateDefinition[] = "_TEMPLATE_DEFINITION_";
inline constexpr char kCritical[] = "_CRITICAL_";
inline constexpr char kRequired[] = "_REQUIRED_";
inline constexpr char kKey[] = "_KEY_";
inline constexpr char kValue[] = "_VALUE_";
inline constexpr char kResources[] = "_RESOURCES_";

inline constexpr std::array<std::string_view, 9> kReservedKeys = {
    kVersion, kInternal, kTypeDefinition, kTemplateDefinition, kCritical, kRequired, kKey, kValue, kResources};

inline constexpr char kTypePrefix[] = "_TYPE_";
inline constexpr char kReuseTypePrefix[] = "_REUSE_TYPE_";
inline constexpr char kTemplatePrefix[] = "_TEMPLATE_";
inline constexpr char kReuseTemplatePrefix[] = "_REUSE_TEMPLATE_";

/// The reusable definitions that every schema may refer to, as a JSON document.
extern const std::string_view kBuiltInDefinitions;

}  // namespace keywords
