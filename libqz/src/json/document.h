#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <qz/json/co_json.h>

#include "json/member_lookup.h"
#include "json/parser.h"

// The inside of documents and handles.

struct [[gnu::visibility("hidden")]] COJson::Storage {
    /// The least that a document costs. Most are small, and a save holds thousands at once. With its
    /// header the chunk stays below 1 KiB, which the C library serves from its small bins: a larger
    /// request first merges every freed small block, which a walk that makes and drops many
    /// documents pays again for each one.
    static constexpr size_t kPoolChunkSize = 960;

    /// The first size of the stack of a parse, below what glibc serves from its small bins.
    static constexpr size_t kParseStackSize = 512;

    /// Guards `handles`. Held only by this area's own short steps, under which no host code runs, so
    /// it is a plain mutex of the standard library: a lock of the lock factory for each document, and
    /// the record of held locks for each handle, cost more than most documents do.
    std::recursive_mutex lock;
    QZ::Json::Pool pool{kPoolChunkSize, &QZ::Json::sharedBaseAllocator()};
    rapidjson::Document document{&pool, kParseStackSize, &QZ::Json::sharedBaseAllocator()};
    std::vector<std::unique_ptr<ICOJsonValue>> handles;
    /// Handles of this document that the library freed before it, kept for the next ones it makes:
    /// a walk that frees its handles as it goes makes the same few again for each value it reads.
    std::vector<std::unique_ptr<ICOJsonValue>> spare;
    /// Shared with the copies that this document takes into its tree, whose handles reach its values.
    std::shared_ptr<QZ::Json::MemberLookup> members = std::make_shared<QZ::Json::MemberLookup>();
    bool isValid = false;
};

struct [[gnu::visibility("hidden")]] COJsonValue::Cell {
    using Value = QZ::Json::Value;

    QZ::Json::Pool& pool() const { return home->storage_->pool; }
    QZ::Json::MemberLookup& members() const { return *home->storage_->members; }

    /// The first member `key` of the designated value; null when there is none.
    Value* findMember(std::string_view key) const { return members().find(*value, key); }

    /// A new handle that belongs to the document; null for null.
    COJsonValue* makeHandle(Value* target) const;

    /// The member `key`, appended as null if it is missing.
    Value& obtainMember(const std::string& key) const;

    /// The handle to move into this tree for `source`: itself, or a copy if it is of another document.
    /// The document owns the result. Null, and nothing changed, when a copy would be too deep.
    COJsonValue* admit(COJsonValue& source, bool autoFree) const;

    COJson* root = nullptr;
    COJson* home = nullptr;           ///< Holds the pool and the handles: `root`, or else `standIn`.
    std::unique_ptr<COJson> standIn;  ///< Only a handle made without a root has one.
    Value detached;                   ///< What a handle designates until it enters a tree.
    Value* value = &detached;
    bool isOwned = false;  ///< Whether some document will delete this handle.
};

namespace QZ::Json {

/// The compact text of `value`; empty for a tree too deep to be read back.
[[gnu::visibility("hidden")]] std::string compactTextOf(const Value& value);

/// Opens the tree to this area's readers and writers, which would otherwise pile up a handle per step.
class Access {
public:
    static Value& valueOf(const ICOJsonValue& handle) { return *static_cast<const COJsonValue&>(handle).cell_->value; }
    static Pool& poolOf(const COJson& json) { return json.storage_->pool; }
    /// The pool of the document that `handle` belongs to, where its new values must come from.
    static Pool& poolOf(const ICOJsonValue& handle) { return static_cast<const COJsonValue&>(handle).cell_->pool(); }
    static void markValid(COJson& json) { json.storage_->isValid = true; }
    /// A new handle to `value`, which belongs to the document of `within`, and which that document owns.
    static ICOJsonValue* handleOf(const ICOJsonValue& within, Value& value) {
        return static_cast<const COJsonValue&>(within).cell_->makeHandle(&value);
    }
    /// The first member `key` of the value of `handle`, found as its document finds members.
    static const Value* memberOf(const ICOJsonValue& handle, std::string_view key) {
        return static_cast<const COJsonValue&>(handle).cell_->findMember(key);
    }

    /// Null for a tree too deep for text to hold, whose copy the parser would refuse.
    static std::unique_ptr<COJson> copyOf(const Value& value) {
        if (!isNestedWithin(value, kMaxDepth)) return nullptr;
        auto json = std::make_unique<COJson>();
        valueOf(*json) = copyWithin(value, poolOf(*json));
        json->storage_->isValid = true;
        return json;
    }

    /// The handles of `json`, counted, and those made after a count freed.
    static size_t handleCount(COJson& json);
    static void freeHandlesAfter(COJson& json, size_t count);
    /// A handle that `json` freed, owned by it again; null when there is none.
    static COJsonValue* reuseHandle(COJson& json);

    /// Fills a new document, and returns how the parse ended. See `parseEvents` on `screen`.
    template <class Input>
    static Parsed parse(Input& input, COJson& json, bool screen) {
        Parsed parsed = Parsed::kNotValid;
        auto generate = [&](rapidjson::Document& document) {
            parsed = parseEvents(input, document, screen);
            return parsed == Parsed::kValid;
        };
        json.storage_->document.Populate(generate);
        json.storage_->isValid = parsed == Parsed::kValid;
        return parsed;
    }
};

}  // namespace QZ::Json
