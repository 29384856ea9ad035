#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "json/member_index.h"
#include "json/rapid_json.h"

namespace QZ::Json {

/// Finds the members of the objects of one tree by name at constant cost on average, so that a
/// host that builds or reads an object member by member does linear work, not quadratic.
///
/// An object is scanned while it is small. The first lookup in a larger one builds its index, which
/// is kept under the address of its members, so it follows the object wherever the object's value
/// is moved. Members added or removed through this class keep the index; any other change of the
/// count makes the next lookup build it afresh. Every document whose values may share a tree (a
/// copy taken into another document) uses one lookup. Of a repeated name, the first member counts.
///
/// The place of an object's members names it for as long as the lookup lives: the pools of the
/// documents that share a lookup hand out no byte twice and are freed only with all of them, so no
/// other object's members can come to stand there. The index of an object that is dropped stays,
/// as its members stay in the pool, and costs less than they do.
class MemberLookup {
public:
    using Size = rapidjson::SizeType;

    /// The first member of `object` named `key`; null when there is none or it is no object.
    Value* find(Value& object, std::string_view key);
    const Value* find(const Value& object, std::string_view key) { return find(const_cast<Value&>(object), key); }

    /// Appends a member that `object` does not hold yet, making it an object first if it is not one.
    Value& append(Value& object, std::string_view key, Value value, Pool& pool);

    /// Removes the first member named `key`; the last member takes its place.
    void remove(Value& object, std::string_view key);

private:
    struct Entry {
        MemberIndex index;
        Size count = 0;  ///< The members the index was made for.
        bool hasRepeats = false;
        /// The places of the members of each name that more than one member had when the index was
        /// made, so that removing the first of them finds the next without a scan.
        std::unordered_map<std::string, std::set<Size>> repeats;
    };

    /// Moves member `from` of the name `name` to `to` among the repeats, if the name has them.
    static void moveRepeat(Entry& entry, std::string_view name, Size from, Size to);

    static const void* keyOf(const Value& object) { return object.MemberBegin(); }
    static bool isScanned(const Value& object) { return object.MemberCount() <= MemberIndex::kLargestScanned; }

    /// The index of a large object, made or made again if need be. Call under the mutex.
    Entry& entryOf(const Value& object);
    /// The place of the first member named `key` of a large object. Call under the mutex.
    std::optional<Size> placeOf(const Value& object, std::string_view key, size_t hash);

    // Readers of one document on several threads build indexes on the way.
    std::mutex mutex_;
    std::unordered_map<const void*, Entry> entries_;
};

}  // namespace QZ::Json
