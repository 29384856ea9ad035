/*
 * Copies, assigns and destroys the trees of placeholders that a model owns through
 * `unknownChildren_`, and looks up save and load handlers by name. Copying and destruction both
 * walk a tree with a list on the heap instead of recursing. The copy constructor and the
 * assignments go through `assignFrom`, which builds the new tree aside and then swaps it in. While
 * it builds, a thread-local flag makes each nested copy leave its own children out.
 */
#include <utility>

#include <qz/core/libqz_log.h>
#include <qz/persistence/cm_json_forward_compatible.h>
#include <qz/persistence/cm_property_handler_collection.h>

CMJsonForwardCompatible::CMJsonForwardCompatible(const CMJsonForwardCompatible& other)
    : ICMJsonForwardCompatible(other) {
    assignFrom(other);
}

CMJsonForwardCompatible& CMJsonForwardCompatible::operator=(const CMJsonForwardCompatible& other) {
    if (this != &other) assignFrom(other);
    return *this;
}

namespace {

/// Set while placeholders are copied one level at a time: their nesting may be deeper than any stack.
thread_local bool isCopyingOneLevel = false;

class OneLevelCopies {
public:
    // Keeps the former value, so that a guard made inside another does not clear the flag early.
    OneLevelCopies() : former_(std::exchange(isCopyingOneLevel, true)) {}
    ~OneLevelCopies() { isCopyingOneLevel = former_; }
    OneLevelCopies(const OneLevelCopies&) = delete;
    OneLevelCopies& operator=(const OneLevelCopies&) = delete;

private:
    const bool former_;
};

}  // namespace

CMJsonForwardCompatible::~CMJsonForwardCompatible() {
    // Without recursion: each placeholder's own are taken over before it goes.
    std::vector<ICMJsonForwardCompatible*> pending;
    pending.swap(unknownChildren_);
    while (!pending.empty()) {
        ICMJsonForwardCompatible* child = pending.back();
        pending.pop_back();
        if (auto* model = dynamic_cast<CMJsonForwardCompatible*>(child)) {
            // The child's list is emptied before its delete, so its own destructor finds nothing
            // to walk. For A holding B holding C, the list goes from A to B to C, one delete at a
            // time.
            pending.insert(pending.end(), model->unknownChildren_.begin(), model->unknownChildren_.end());
            model->unknownChildren_.clear();
        }
        delete child;
    }
}

void CMJsonForwardCompatible::updateCompatibleProperties(const CMJsonForwardCompatible* other) {
    qzAssert(other != nullptr);
    if (other) assignFrom(*other);
}

void CMJsonForwardCompatible::assignFrom(const CMJsonForwardCompatible& other) {
    // The old placeholders go last, with `spare`, because `other` may be one of them.
    CMJsonForwardCompatible spare;
    if (!isCopyingOneLevel) {
        // Each copy is made without its placeholders, which are copied into it when their turn comes.
        const OneLevelCopies oneLevel;
        // For a root holding A, which holds B: the first round puts a childless A' into `spare`
        // and queues A with A'; the second puts B' into A'.
        std::vector<std::pair<const CMJsonForwardCompatible*, CMJsonForwardCompatible*>> pending{{&other, &spare}};
        while (!pending.empty()) {
            const auto [source, target] = pending.back();
            pending.pop_back();
            for (const ICMJsonForwardCompatible* child : source->unknownChildren_) {
                const auto* placeholder = dynamic_cast<const CMJsonForwardCompatibleUnknown*>(child);
                qzAssert(placeholder != nullptr);
                if (!placeholder) continue;
                // `copy` runs the copy constructor, which comes back to `assignFrom` with the flag
                // set and takes only the plain fields.
                ICMJsonForwardCompatible* copy = target->unknownChildren_.emplace_back(placeholder->copy());
                if (auto* model = dynamic_cast<CMJsonForwardCompatible*>(copy))
                    pending.emplace_back(placeholder, model);
            }
        }
    }
    uuid_ = other.uuid_;
    state_ = other.state_;
    unknownChildren_.swap(spare.unknownChildren_);
}

CMJsonForwardCompatibleUnknown::CMJsonForwardCompatibleUnknown() {
    CMJsonForwardCompatible::setCompatibleState(QZ::JsonForwardCompatible::State::Unknown);
}

// The state comes from `other` through the base copy, not from the default constructor.
CMJsonForwardCompatibleUnknown::CMJsonForwardCompatibleUnknown(const CMJsonForwardCompatibleUnknown& other) = default;

CMJsonForwardCompatibleUnknown& CMJsonForwardCompatibleUnknown::operator=(const CMJsonForwardCompatibleUnknown& other) {
    if (this != &other) assignFrom(other);
    return *this;
}

ICMJsonForwardCompatible* CMJsonForwardCompatibleUnknown::copy() const {
    return new CMJsonForwardCompatibleUnknown(*this);
}

void CMJsonForwardCompatibleUnknown::assignFrom(const CMJsonForwardCompatibleUnknown& other) {
    // These are read before the base call, which deletes the old placeholders: `other` may be
    // among them and be gone afterwards.
    name_ = other.name_;
    typeId_ = other.typeId_;
    typeDisplayName_ = other.typeDisplayName_;
    CMJsonForwardCompatible::assignFrom(other);
}

CMPropertyHandlerCollection::SaveProperty CMPropertyHandlerCollection::findSavePropertyHandler(
    const std::string& name) const {
    const auto found = savers_.find(name);
    // A name without a saver gives null, and an unknown name adds nothing to the map.
    return found != savers_.end() ? found->second : nullptr;
}

CMPropertyHandlerCollection::LoadProperty CMPropertyHandlerCollection::findLoadPropertyHandler(
    const std::string& name) const {
    // Loaders have a map of their own, so a name found here need not have a saver.
    const auto found = loaders_.find(name);
    return found != loaders_.end() ? found->second : nullptr;
}
