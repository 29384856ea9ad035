#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <qz/json/co_json.h>

#include "core/constants.h"
#include "core/json_walk.h"

// Reading the documents of the versioned grammar: schemas, reusable definitions and content.
namespace persistence {

using Json = ICOJsonValue*;
using Document = std::unique_ptr<COJson>;

inline constexpr char kMeta[] = "_META_";
inline constexpr char kObjectName[] = "ObjectName";
inline constexpr char kObjectTypeId[] = "ObjectTypeID";
inline constexpr char kObjectTypeDisplayName[] = "ObjectTypeDisplayName";
inline constexpr char kRootObjectUuid[] = "RootObjectUUID";
inline constexpr char kMetaVersion[] = "MetaVersion";
inline constexpr char kObjectJsons[] = "ObjectJsons";

inline bool isReserved(std::string_view key) {
    return std::ranges::find(keywords::kReservedKeys, key) != keywords::kReservedKeys.end();
}

inline bool isTypeName(std::string_view name) {
    return name.starts_with(keywords::kTypePrefix) || name.starts_with(keywords::kReuseTypePrefix);
}

inline bool isTemplateName(std::string_view name) {
    return name.starts_with(keywords::kTemplatePrefix) || name.starts_with(keywords::kReuseTemplatePrefix);
}

// A null value reads as an empty one in what follows, so that lookups can be chained.

inline Json memberOf(Json object, const std::string& key) {
    return object ? object->obtainJsonValue(key) : nullptr;
}

inline std::string textOf(Json object, const std::string& key) {
    std::string text;
    if (object) object->obtainString(key, text);
    return text;
}

inline std::string versionOf(Json block) {
    return textOf(block, keywords::kVersion);
}

inline bool isMeta(Json block) {
    return block->obtainBool(kMeta, false);
}

struct Member {
    std::string name;
    Json value;
};

/// In one pass: a lookup by name would scan the object once for each member. Every value is a
/// `COJsonValue`, the only implementation that the library accepts.
inline std::vector<Member> membersOf(Json object) {
    std::vector<Member> members;
    if (!object) return members;
    auto handles = static_cast<const COJsonValue*>(object)->obtainJsonMembers();
    members.reserve(handles.size());
    for (auto& [name, member] : handles) {
        members.push_back({std::move(name), member});
    }
    return members;
}

/// The members that are not reserved.
inline std::vector<Member> propertiesOf(Json object) {
    std::vector<Member> members = membersOf(object);
    std::erase_if(members, [](const Member& member) { return isReserved(member.name); });
    return members;
}

inline std::vector<Json> itemsOf(Json array) {
    std::vector<Json> items;
    if (!array || !array->isArray()) return items;
    for (uint64_t index = 0; index < array->obtainArraySize(); ++index) items.push_back(array->obtainArrayItem(index));
    return items;
}

inline std::vector<std::string> stringsOf(Json array) {
    std::vector<std::string> strings;
    for (Json item : itemsOf(array)) {
        if (item->isString()) strings.push_back(item->obtainString());
    }
    return strings;
}

/// The nesting of containers in `value`, counted without recursion up to `limit` + 1: a host can
/// build a tree deeper than any stack.
inline size_t nestingOf(const ICOJsonValue* value, size_t limit) {
    return value ? QZ::Json::nestingOf(*value, limit) : 0;
}

/// Whether printing `value`, which recurses, is safe, and the text would parse again.
inline bool isPrintable(const ICOJsonValue* value) {
    return nestingOf(value, QZ::Json::kMaxDepth) <= QZ::Json::kMaxDepth;
}

/// A value for a log line: one too deep to print is named instead.
inline std::string logTextOf(Json value) {
    return isPrintable(value) ? value->obtainJsonString() : std::string("(nested too deeply to print)");
}

/// A document is one block, or an array of them.
inline std::vector<Json> blocksOf(Json document) {
    return document->isObject() ? std::vector<Json>{document} : itemsOf(document);
}

inline std::vector<QZ::Json::Place> blocksOf(QZ::Json::Place document) {
    return document.isObject() ? std::vector{document} : QZ::Json::itemsOf(document);
}

/// A stable merge sort that stays within bounds and ends in n log n steps even when `isLess` is not
/// a consistent order, as comparing versions of mixed forms is not.
template <class T, class Less>
void sortStably(std::vector<T>& items, Less isLess) {
    std::vector<T> merged(items.size());
    for (size_t width = 1; width < items.size(); width *= 2) {
        for (size_t begin = 0; begin < items.size(); begin += 2 * width) {
            const size_t middle = std::min(begin + width, items.size());
            const size_t end = std::min(begin + 2 * width, items.size());
            size_t left = begin, right = middle, out = begin;
            while (left < middle && right < end)
                merged[out++] = isLess(items[right], items[left]) ? items[right++] : items[left++];
            while (left < middle) merged[out++] = items[left++];
            while (right < end) merged[out++] = items[right++];
        }
        items.swap(merged);
    }
}

inline void writeStrings(Json target, const std::vector<std::string>& strings) {
    target->writeArray();
    for (const std::string& text : strings) target->addArrayItem()->writeString(text);
}

inline Json addObject(Json parent, const std::string& key) {
    Json object = parent->addKeyValue(key);
    object->writeObject();
    return object;
}

inline std::vector<Json> pointersTo(const std::vector<Document>& documents) {
    std::vector<Json> pointers;
    pointers.reserve(documents.size());
    for (const Document& document : documents) pointers.push_back(document.get());
    return pointers;
}

}  // namespace persistence
