#pragma once

#include "persistence/stores.h"

namespace persistence {

/// The walk of one save: builds the documents of objects that changed, and notes those that stand.
class TreeSaver {
public:
    TreeSaver(Context& context, UseCase useCase, WorkDirectory work = {})
        : context_(context), useCase_(useCase), work_(std::move(work)) {}

    int saveTree(SaveHandler& root);
    int saveObjectToJson(SaveHandler& handler, const std::vector<std::string>& childUuids, Document& result);

    const STSaveInfo& info() const { return info_; }

private:
    using Handlers = std::vector<std::unique_ptr<SaveHandler>>;

    int saveViaHandler(SaveHandler& handler);
    int saveObject(SaveHandler& handler, ICMJsonForwardCompatible& object, const std::string& uuid);
    /// `storedOnly` receives the stored children that no object of the tree stands for, which are
    /// reused from their documents.
    int reuseIfUnchanged(SaveHandler& handler, ICMJsonForwardCompatible& object, const std::string& uuid,
                         bool& isReused, std::vector<std::string>& storedOnly);
    int readStored(const std::string& uuid, Document& stored) const;
    int reuseStored(const std::string& uuid, Json meta, bool isWritableObject, bool& isReused);
    int reuseStoredSubtrees(std::vector<std::string> pending);
    int collectChildren(SaveHandler& handler, ICMJsonForwardCompatible& object, std::vector<std::string>& uuids,
                        Handlers& handlers);
    int saveVersion(SaveHandler& handler, Json block, Json element, std::vector<std::string>& resourceUuids);
    int saveResources(const CMPropertyHandlerCollection& collection, Json element, std::vector<std::string>& uuids);
    std::string prepareObjectUUID(ICMJsonForwardCompatible& object) const;
    void findMetaVersion(SaveHandler& handler, std::set<std::string>& visited);
    void raiseMetaVersion(const std::string& version);

    Context& context_;
    const UseCase useCase_;
    const WorkDirectory work_;
    Ancestry ancestry_;
    /// How an object was last visited: as a placeholder, as a loaded object, or by a placeholder that
    /// would have to be written anew and waits for the end of the walk.
    enum class Visit { Placeholder, Loaded, Deferred };
    std::unordered_map<std::string, Visit> visited_;
    std::unordered_map<std::string, const ICMJsonForwardCompatible*> objects_;   ///< Not placeholders.
    std::unordered_map<std::string, std::vector<std::string>> reusedResources_;  ///< By reused object.
    /// Placeholders that would have to be written anew, which waits for the end of the walk.
    std::vector<ICMJsonForwardCompatible*> deferred_;
    bool isDeferring_ = true;
    STSaveInfo info_;
};

inline bool isWritable(State state) {
    return state == State::Compatible || state == State::PartiallyCompatible;
}

}  // namespace persistence
