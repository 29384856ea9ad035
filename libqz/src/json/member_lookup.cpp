#include "json/member_lookup.h"

namespace QZ::Json {

MemberLookup::Entry& MemberLookup::entryOf(const Value& object) {
    Entry& entry = entries_[keyOf(object)];
    if (entry.count != object.MemberCount()) {
        entry.index = MemberIndex(object, &entry.hasRepeats);
        entry.count = object.MemberCount();
        entry.repeats.clear();
        if (entry.hasRepeats) {
            std::unordered_map<std::string_view, std::set<Size>> places;
            for (Size place = 0; place < object.MemberCount(); ++place) {
                places[viewOf(object.MemberBegin()[place].name)].insert(place);
            }
            for (auto& [name, at] : places) {
                if (at.size() > 1) entry.repeats.emplace(name, std::move(at));
            }
        }
    }
    return entry;
}

void MemberLookup::moveRepeat(Entry& entry, std::string_view name, Size from, Size to) {
    const auto repeated = entry.repeats.find(std::string(name));
    if (repeated == entry.repeats.end()) return;
    repeated->second.erase(from);
    if (to != from) repeated->second.insert(to);
}

std::optional<MemberLookup::Size> MemberLookup::placeOf(const Value& object, std::string_view key, size_t hash) {
    return entryOf(object).index.placeOf(object, key, hash);
}

Value* MemberLookup::find(Value& object, std::string_view key) {
    if (!object.IsObject()) return nullptr;
    if (isScanned(object)) return findMember(object, key);
    const std::scoped_lock lock(mutex_);
    const auto place = placeOf(object, key, MemberIndex::hashOf(key));
    return place ? &object.MemberBegin()[*place].value : nullptr;
}

Value& MemberLookup::append(Value& object, std::string_view key, Value value, Pool& pool) {
    if (!object.IsObject() || isScanned(object)) {
        // An index is made only when a lookup needs one.
        return appendMember(object, key, std::move(value), pool);
    }
    const std::scoped_lock lock(mutex_);
    const auto before = entries_.find(keyOf(object));
    const bool isKept = before != entries_.end() && before->second.count == object.MemberCount();
    Value& added = appendMember(object, key, std::move(value), pool);
    if (!isKept) return added;
    // Growing may have moved the members, and the index follows them.
    auto moved = entries_.extract(before);
    moved.key() = keyOf(object);
    Entry& entry = entries_.insert(std::move(moved)).position->second;
    entry.index.addLast(object, MemberIndex::hashOf(key));
    ++entry.count;
    return added;
}

void MemberLookup::remove(Value& object, std::string_view key) {
    if (!object.IsObject()) return;
    if (isScanned(object)) {
        if (const auto place = MemberIndex().placeOf(object, key, 0))
            object.RemoveMember(object.MemberBegin() + *place);
        return;
    }
    const std::scoped_lock lock(mutex_);
    const size_t hash = MemberIndex::hashOf(key);
    const auto found = placeOf(object, key, hash);
    if (!found) return;
    const Size place = *found;
    const Size last = object.MemberCount() - 1;
    Entry& entry = entries_[keyOf(object)];

    // Forgotten before the move, which may bring another member of the name to `place`.
    moveRepeat(entry, key, place, place);
    object.RemoveMember(object.MemberBegin() + place);
    entry.index.forget(place, hash);
    entry.count = last;
    if (place != last) {
        // The last member now stands at `place`.
        const std::string_view moved = viewOf(object.MemberBegin()[place].name);
        const size_t movedHash = MemberIndex::hashOf(moved);
        moveRepeat(entry, moved, last, place);
        if (!entry.index.move(last, place, movedHash) && entry.hasRepeats) {
            // It may now come before the member that was the first of its name.
            const auto first = entry.index.placeOf(object, moved, movedHash);
            if (first && *first > place) entry.index.move(*first, place, movedHash);
        }
    }
    if (entry.hasRepeats && !entry.index.placeOf(object, key, hash)) {
        // A later member of the removed name is now the first.
        const auto repeated = entry.repeats.find(std::string(key));
        if (repeated != entry.repeats.end() && !repeated->second.empty()) {
            entry.index.addAt(*repeated->second.begin(), hash);
        }
    }
    if (isScanned(object)) entries_.erase(keyOf(object));
}

}  // namespace QZ::Json
