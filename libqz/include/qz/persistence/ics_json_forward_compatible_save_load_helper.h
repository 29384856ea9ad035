#pragma once

#include <string>
#include <vector>

#include <qz/core/ics_factory.h>
#include <qz/json/ico_json_value.h>

/// What the save/load service and a host's handlers share. Holds no state; any thread may call it.
class QZ_API ICSJsonForwardCompatibleSaveLoadHelper {
public:
    virtual ~ICSJsonForwardCompatibleSaveLoadHelper() = default;

    /// The reusable documents that the service adds to every type's own. They define
    /// "_REUSE_TEMPLATE_Double" in the versions 16.1.0000, 16.2.0000 and 17.0.0000, and in no earlier one.
    virtual std::vector<std::string> obtainReusableJsonSchemas() = 0;

    /// Replaces `json` with a "_REUSE_TEMPLATE_Double" object, which can also hold NaN and the infinities.
    virtual void writeDouble(double value, ICOJsonValue* json) = 0;
    /// Reads what `writeDouble` wrote. Anything else, even an integer "Value", reads as 0.
    virtual double readDouble(ICOJsonValue* json) = 0;

    /// -1, 0 or 1. Versions that both begin with two, or both with three, dotted numbers compare by
    /// those alone, so "1.2.beta" equals "1.02". Others compare as in `qzCompareStringsLogical`.
    virtual int compareVersions(const std::string& first, const std::string& second) = 0;
};

class QZ_API ICSJsonForwardCompatibleSaveLoadHelperFactory : public ICSFactory {
public:
    virtual ICSJsonForwardCompatibleSaveLoadHelper* create() = 0;
};

class QZ_API CSJsonForwardCompatibleSaveLoadHelperFactory
    : public QZ::CSBoundFactory<ICSJsonForwardCompatibleSaveLoadHelperFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSJsonForwardCompatibleSaveLoadHelper* create() override;
};
