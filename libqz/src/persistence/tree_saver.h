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
    int reuseIfUnchanged(SaveHandler& handler, ICMJsonForwardCompatible& object, const std::string& uuid,
                         bool& isReused);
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
    std::unordered_map<std::string, bool> visited_;                              ///< Whether only as a placeholder.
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
