#pragma once

#include <string>
#include <vector>

#include <qz/core/ics_factory.h>
#include <qz/json/ico_json_value.h>

/// What property functions share with the save/load service. Holds no state.
class QZ_API ICSJsonForwardCompatibleSaveLoadHelper {
public:
    virtual ~ICSJsonForwardCompatibleSaveLoadHelper() = default;

    /// The built-in definitions, which hold "_REUSE_TEMPLATE_Double".
    virtual std::vector<std::string> obtainReusableJsonSchemas() = 0;
    /// Replaces `json` with an object that can also stand for NaN and the infinities.
    virtual void writeDouble(double value, ICOJsonValue* json) = 0;
    /// Anything else than such an object reads as 0.
    virtual double readDouble(ICOJsonValue* json) = 0;
    /// -1, 0 or 1: number by number when both have two or both have three, else in natural text order.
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
