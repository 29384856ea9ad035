#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <qz/core/ics_factory.h>
#include <qz/persistence/cm_json_forward_compatible.h>
#include <qz/persistence/cm_property_handler_collection.h>

class ICSJsonForwardCompatibleSaveHandler;
/// Defined by the host; the library never looks inside.
struct STJsonForwardCompatibleContext;

struct QZ_API STJsonForwardCompatibleObjectMeta {
    std::string ObjectName;
    std::string ObjectTypeID;
    std::string ObjectTypeDisplayName;
    std::string title;  ///< Like the description, only for the schema exports.
    std::string description;
};

namespace QZ::JsonForwardCompatible {

struct QZ_API STSaveHandlerMeta {
    ICSJsonForwardCompatibleSaveHandler* handler = nullptr;  ///< New; the receiver deletes it.
    std::string title;
    std::string description;
};

/// A child, and a tag that only the host interprets.
using ChildObject = std::pair<ICMJsonForwardCompatible*, std::string>;
using ObjectsByType = std::unordered_multimap<std::string, ICMJsonForwardCompatible*>;

}  // namespace QZ::JsonForwardCompatible

/// Saves one object. Templates are cached by the handler's class, so give each type a class of its own.
/// The service calls on its caller's thread, and deletes every handler and collection that it is handed.
class QZ_API ICSJsonForwardCompatibleSaveHandler {
public:
    virtual ~ICSJsonForwardCompatibleSaveHandler() = default;

    /// The schema exports also ask the handlers of `obtainSubHandlerMetas`, which have no object.
    virtual STJsonForwardCompatibleObjectMeta obtainObjectMeta() = 0;
    /// A `CMJsonForwardCompatible`, which stays the host's.
    virtual ICMJsonForwardCompatible* obtainObject() = 0;
    virtual std::string obtainJsonSchema() = 0;
    virtual std::vector<std::string> obtainReusableJsonSchemas() = 0;
    /// Asked for each version of the template. Null fails the save.
    virtual CMPropertyHandlerCollection* createPropertyHandlerCollection(const std::string& version) = 0;
    virtual std::vector<QZ::JsonForwardCompatible::ChildObject> obtainChildObjects() = 0;
    /// With null, the child is listed in its parent but not written.
    virtual ICSJsonForwardCompatibleSaveHandler* createChildSaveHandler(
        QZ::JsonForwardCompatible::ChildObject child) = 0;
    /// Every type that a child can have, by its type identifier.
    virtual std::unordered_map<std::string, QZ::JsonForwardCompatible::STSaveHandlerMeta> obtainSubHandlerMetas() = 0;
    /// False lets the stored document stand, with whatever a newer version put into it.
    virtual bool isModified() = 0;
    /// For an object written anew, after its children. The document lives until the save returns.
    virtual void onObjectSaved(ICOJsonValue* document) = 0;
    /// On the root handler after success, with the objects written anew, children first.
    virtual void onSaveFinished(const std::vector<ICMJsonForwardCompatible*>& savedObjects) = 0;
};

/// Loads one object, under the same rules as a save handler.
///
/// A created object becomes the host's when `onChildObjectsLoaded` first names it as a child, and a
/// created root in `onLoadFinished`. A load that fails deletes those that it has not handed over yet.
class QZ_API ICSJsonForwardCompatibleLoadHandler {
public:
    virtual ~ICSJsonForwardCompatibleLoadHandler() = default;

    virtual std::string obtainJsonSchema() = 0;
    virtual std::vector<std::string> obtainReusableJsonSchemas() = 0;
    /// The `CMJsonForwardCompatible` to load into, or null to have `createObject` called.
    virtual ICMJsonForwardCompatible* obtainObject() = 0;
    virtual ICMJsonForwardCompatible* createObject() = 0;
    /// For a created object, before its properties, with the newest stored version.
    virtual void initializeCreatedObject(ICMJsonForwardCompatible* object, const std::string& version) = 0;
    /// Asked for each stored version that is not newer than the template. Null fails the load.
    virtual CMPropertyHandlerCollection* createPropertyHandlerCollection(ICMJsonForwardCompatible* object,
                                                                         const std::string& version) = 0;
    /// With null, the child becomes a placeholder.
    virtual ICSJsonForwardCompatibleLoadHandler* createChildLoadHandler(const std::string& objectTypeId) = 0;
    /// Placeholders are not among the children.
    virtual void onChildObjectsLoaded(ICMJsonForwardCompatible* object,
                                      const QZ::JsonForwardCompatible::ObjectsByType& children) = 0;
    /// On the root handler after success, with every loaded object.
    virtual void onLoadFinished(ICMJsonForwardCompatible* root,
                                const QZ::JsonForwardCompatible::ObjectsByType& objects) = 0;
};

/// For a host's own application factory to implement; the library never calls it.
class QZ_API ICSJsonForwardCompatibleSaveLoadHandlerFactory : public ICSFactory {
public:
    virtual ICSJsonForwardCompatibleLoadHandler* createLoadHandler(int type, STJsonForwardCompatibleContext* context,
                                                                   ICMJsonForwardCompatible* object) = 0;
    virtual ICSJsonForwardCompatibleSaveHandler* createSaveHandler(int type, STJsonForwardCompatibleContext* context,
                                                                   ICMJsonForwardCompatible* object) = 0;
    virtual std::vector<int> obtainUnsupportedHandlerTypes() = 0;
};

/// Makes no handler, and lists no type.
class QZ_API CSJsonForwardCompatibleSaveLoadHandlerFactory
    : public QZ::CSBoundFactory<ICSJsonForwardCompatibleSaveLoadHandlerFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSJsonForwardCompatibleLoadHandler* createLoadHandler(int, STJsonForwardCompatibleContext*,
                                                           ICMJsonForwardCompatible*) override {
        return nullptr;
    }
    ICSJsonForwardCompatibleSaveHandler* createSaveHandler(int, STJsonForwardCompatibleContext*,
                                                           ICMJsonForwardCompatible*) override {
        return nullptr;
    }
    std::vector<int> obtainUnsupportedHandlerTypes() override { return {}; }
};
