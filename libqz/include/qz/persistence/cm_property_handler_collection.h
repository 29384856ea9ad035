#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include <qz/json/ico_json_value.h>

/// The functions that write and read one version of one object. Any of them may be missing.
class QZ_API CMPropertyHandlerCollection {
public:
    /// A value left null, or as an empty array or object, is not stored.
    using SaveProperty = std::function<void(ICOJsonValue*)>;
    /// Returning false fails the load.
    using LoadProperty = std::function<bool(ICOJsonValue*)>;
    /// Runs before resource files are stored, or after they were restored. False fails the operation.
    using ResourceStep = std::function<bool()>;
    /// Gives the path of the file of each resource key.
    using ObtainResources = std::function<std::unordered_map<std::string, std::string>()>;

    virtual ~CMPropertyHandlerCollection() = default;

    /// An empty function when there is none of exactly that name.
    virtual SaveProperty findSavePropertyHandler(const std::string& name) const;
    virtual LoadProperty findLoadPropertyHandler(const std::string& name) const;

    /// The first function added under a name stays.
    void addSavePropertyHandler(const std::string& name, const SaveProperty& save) { savers_.emplace(name, save); }
    void addLoadPropertyHandler(const std::string& name, const LoadProperty& load) { loaders_.emplace(name, load); }

    void setSaveResourcesHandler(const ResourceStep& handler) { saveResources_ = handler; }
    void setLoadResourcesHandler(const ResourceStep& handler) { loadResources_ = handler; }
    void setObtainResourcesHandler(const ObtainResources& handler) { obtainResources_ = handler; }
    ResourceStep getSaveResourcesHandler() const { return saveResources_; }
    ResourceStep getLoadResourcesHandler() const { return loadResources_; }
    ObtainResources getObtainResourcesHandler() const { return obtainResources_; }

private:
    std::unordered_map<std::string, SaveProperty> savers_;
    std::unordered_map<std::string, LoadProperty> loaders_;
    ResourceStep saveResources_;
    ResourceStep loadResources_;
    ObtainResources obtainResources_;
};
