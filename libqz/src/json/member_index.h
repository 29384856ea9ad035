#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "json/rapid_json.h"

namespace QZ::Json {

/// Finds the members of one object by name at constant cost, where a scan done for every member or
/// every event would make the work quadratic. Small objects are scanned, which is quicker for them.
/// Of a repeated name, the first member is found.
class MemberIndex {
public:
    using Size = rapidjson::SizeType;

    /// Objects of up to this many members are scanned; an index of one holds nothing.
    static constexpr Size kLargestScanned = 8;

    static size_t hashOf(std::string_view key) { return std::hash<std::string_view>()(key); }

    MemberIndex() = default;

    /// An index of every member that `object` holds now. `hasRepeats`, when given, tells whether a
    /// name occurs more than once.
    explicit MemberIndex(const Value& object, bool* hasRepeats = nullptr) {
        if (hasRepeats) *hasRepeats = false;
        if (!object.IsObject()) return;
        for (Size count = 1; count <= object.MemberCount(); ++count) {
            const std::string_view name = viewOf(object.MemberBegin()[count - 1].name);
            const size_t hash = hashOf(name);
            if (!find(object, name, hash, count - 1)) {
                add(object, count, hash);
            } else if (hasRepeats) {
                *hasRepeats = true;
            }
        }
    }

    /// The first member of `object` named `key`, whose hash is `hash`; null when there is none.
    template <class MaybeConstValue>
    MaybeConstValue* find(MaybeConstValue& object, std::string_view key, size_t hash) const {
        return object.IsObject() ? find(object, key, hash, object.MemberCount()) : nullptr;
    }

    template <class MaybeConstValue>
    MaybeConstValue* find(MaybeConstValue& object, std::string_view key) const {
        return find(object, key, hashOf(key));
    }

    /// The place of the first member of `object` named `key`, whose hash is `hash`; nothing when
    /// there is none.
    std::optional<Size> placeOf(const Value& object, std::string_view key, size_t hash) const {
        const Size next = object.IsObject() ? nextOf(object, key, hash, object.MemberCount()) : 0;
        return next == 0 ? std::nullopt : std::optional<Size>(next - 1);
    }

    /// Takes in the last member of `object`, whose name no earlier member has and hashes to `hash`.
    void addLast(const Value& object, size_t hash) { add(object, object.MemberCount(), hash); }

    // The three below serve an index of more than `kLargestScanned` members, whose members may then
    // be removed. They compare no names, so they hold also while a member is being moved.

    /// Takes in member `place`, whose name hashes to `hash`, as the first of its name.
    void addAt(Size place, size_t hash) {
        if (!slots_.empty()) insert(place, hash);
    }

    /// Forgets member `place`, whose name hashes to `hash`; false when it was not the first of its name.
    bool forget(Size place, size_t hash) {
        if (slots_.empty()) return false;
        size_t hole = slotOf(place, hash);
        if (hole == kNoSlot) return false;
        // Each following entry of the run moves into the hole if the hole lies between its
        // starting place and where it is, so that no search stops short of it.
        for (size_t at = (hole + 1) & mask(); slots_[at].next != 0; at = (at + 1) & mask()) {
            const size_t start = slots_[at].hash & mask();
            if (((at - start) & mask()) >= ((at - hole) & mask())) {
                slots_[hole] = slots_[at];
                hole = at;
            }
        }
        slots_[hole] = Slot();
        --used_;
        return true;
    }

    /// Makes the entry of member `from`, whose name hashes to `hash`, lead to `to` instead; false
    /// when `from` was not the first of its name.
    bool move(Size from, Size to, size_t hash) {
        const size_t at = slots_.empty() ? kNoSlot : slotOf(from, hash);
        if (at != kNoSlot) slots_[at].next = to + 1;
        return at != kNoSlot;
    }

private:
    struct Slot {
        Size next = 0;  ///< The member's index plus one; 0 for a free slot.
        uint32_t hash = 0;
    };

    /// Among the first `count` members.
    template <class MaybeConstValue>
    MaybeConstValue* find(MaybeConstValue& object, std::string_view key, size_t hash, Size count) const {
        const Size next = nextOf(object, key, hash, count);
        return next == 0 ? nullptr : &object.MemberBegin()[next - 1].value;
    }

    /// The place of that member plus one, or 0.
    Size nextOf(const Value& object, std::string_view key, size_t hash, Size count) const {
        const auto* const members = object.MemberBegin();
        if (slots_.empty()) {
            for (Size i = 0; i < count; ++i) {
                if (viewOf(members[i].name) == key) return i + 1;
            }
            return 0;
        }
        const auto shortHash = static_cast<uint32_t>(hash);
        for (size_t slot = hash & mask(); slots_[slot].next != 0; slot = (slot + 1) & mask()) {
            if (slots_[slot].hash == shortHash && viewOf(members[slots_[slot].next - 1].name) == key) {
                return slots_[slot].next;
            }
        }
        return 0;
    }

    /// Takes in member `count - 1`, the last of `count`.
    void add(const Value& object, Size count, size_t hash) {
        if (count <= kLargestScanned) return;
        if (slots_.empty()) {
            // The first members have been scanned so far; they enter the table now.
            slots_.resize(4 * kLargestScanned);
            const auto* const members = object.MemberBegin();
            for (Size i = 0; i + 1 < count; ++i) {
                const std::string_view name = viewOf(members[i].name);
                const size_t earlierHash = hashOf(name);
                if (!find(object, name, earlierHash, i)) insert(i, earlierHash);
            }
        }
        insert(count - 1, hash);
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old) {
            if (slot.next != 0) place(slot);
        }
    }

    void insert(Size index, size_t hash) {
        ++used_;
        if (used_ * 2 > slots_.size()) grow();
        place({index + 1, static_cast<uint32_t>(hash)});
    }

    void place(Slot slot) {
        // The short hash is the low part of the whole, so it gives the starting place too.
        size_t at = slot.hash & mask();
        while (slots_[at].next != 0) at = (at + 1) & mask();
        slots_[at] = slot;
    }

    size_t mask() const { return slots_.size() - 1; }

    static constexpr size_t kNoSlot = ~size_t{0};

    size_t slotOf(Size place, size_t hash) const {
        for (size_t at = hash & mask(); slots_[at].next != 0; at = (at + 1) & mask()) {
            if (slots_[at].next == place + 1) return at;
        }
        return kNoSlot;
    }

    std::vector<Slot> slots_;
    size_t used_ = 0;
};

}  // namespace QZ::Json
