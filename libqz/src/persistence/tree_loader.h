#pragma once

#include "persistence/stores.h"

namespace persistence {

/// The walk of one load. It owns the objects that it creates until a handler is told of them.
class TreeLoader {
public:
    using UnknownObjectFactory = QZ::JsonForwardCompatible::UnknownObjectFactory;

    TreeLoader(Context& context, UseCase useCase, STLoadInfo stored = {}, UnknownObjectFactory createUnknown = {},
               WorkDirectory work = {})
        : context_(context),
          useCase_(useCase),
          stored_(std::move(stored)),
          createUnknown_(std::move(createUnknown)),
          work_(std::move(work)) {}

    /// What restoring resources may write; without a limit otherwise.
    void limitWrites(WriteBudget& budget) { budget_ = &budget; }
    int loadTree(LoadHandler& handler);
    int loadSingleObject(LoadHandler& handler, Json document);

private:
    using Object = ICMJsonForwardCompatible;
    using ObjectsByType = QZ::JsonForwardCompatible::ObjectsByType;

    struct Target {
        CMJsonForwardCompatible* object = nullptr;
        bool isCreated = false;
        bool isLoaded = false;
    };

    /// The meta element of a stored document, read once however often the object is named.
    struct StoredMeta {
        std::string name;
        std::string type;
        std::string displayName;
        std::vector<std::string> children;
        size_t bytes = 0;  ///< Of the stored document.
    };

    int prepareLoadObject(LoadHandler& handler, const std::string& uuid, Target& target);
    void handOver(Object* object);
    int findDocument(const std::string& uuid, const std::string& logLine, Document& document, size_t* bytes = nullptr);
    /// Leaves the parsed document in `document` when it had to be read.
    int findMeta(const std::string& uuid, const StoredMeta*& meta, Document* document);
    /// Counts what the load builds, and refuses past its bound.
    int build(const std::string& uuid, size_t bytes);

    int loadViaHandler(LoadHandler& handler, const Target& target, const std::string& uuid, Json document,
                       size_t bytes);
    int loadChild(LoadHandler* parentHandler, CMJsonForwardCompatible& parent, const std::string& uuid,
                  ObjectsByType& children);
    int loadPlaceholder(CMJsonForwardCompatible& parent, const std::string& uuid, const StoredMeta& meta);

    /// `blocks` are those of `document` in version order, sorted once for all that reads them.
    int loadObjectFromJson(LoadHandler& handler, const Target& target, Json document,
                           const std::vector<QZ::Json::Place>& blocks);
    /// `element` is a block of `document`, in whose keeping the handles that the host gets are.
    int loadVersion(LoadHandler& handler, Object* object, const ICOJsonValue& document, QZ::Json::Place element);
    int loadProperty(const CMPropertyHandlerCollection& collection, const Member& property, const std::string& version);
    int loadResources(const CMPropertyHandlerCollection& collection, QZ::Json::Place element);
    int restoreResource(const std::string& key, const std::string& uuid, const std::string& path,
                        const std::string& version);
    /// These two return what went wrong, for the log; nothing on success.
    std::string unzipResource(const std::string& uuid, const std::string& path);
    std::string writeResource(const std::string& uuid, const std::string& path);

    Context& context_;
    const UseCase useCase_;
    STLoadInfo stored_;
    const UnknownObjectFactory createUnknown_;
    const WorkDirectory work_;
    Ancestry ancestry_;
    std::unordered_map<std::string, StoredMeta> metas_;
    std::unordered_set<std::string> placeholders_;  ///< The UUIDs whose placeholder holds the subtree.
    size_t readBytes_ = 0;
    size_t builtBytes_ = 0;
    ObjectsByType loadedByType_;
    std::unordered_map<std::string, CMJsonForwardCompatible*> loadedByUuid_;
    std::unordered_map<Object*, std::unique_ptr<Object>> created_;
    WriteBudget unlimited_{SIZE_MAX};
    WriteBudget* budget_ = &unlimited_;
};

}  // namespace persistence
