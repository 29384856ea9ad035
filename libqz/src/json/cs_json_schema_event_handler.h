#pragma once

#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <qz/json/ics_json_reader_event_handler.h>

#include "json/member_index.h"
#include "json/rapid_json.h"

/// Asks for the targets that a schema marks, and passes those that meet it to a callback.
class CSJsonSchemaEventHandler final : public ICSJsonReaderEventHandler {
public:
    /// Either may be null. The schema must outlive the handler, unchanged.
    CSJsonSchemaEventHandler(std::function<void(ICOJsonValue*)> callback, ICOJsonValue* schema);
    ~CSJsonSchemaEventHandler() override;

    void beginReading() override { nodes_.clear(); }
    void endReading(uint64_t) override { nodes_.clear(); }
    void handleStoppedValue(ICOJsonValue*, uint64_t, bool*) override {}
    bool startObject(const std::string& key, uint64_t* maxItems, bool* isTarget) override;
    bool endObject(ICOJsonValue* target, uint64_t bytesConsumed, bool* deleteValue) override;
    bool startArray(const std::string& key, uint64_t* maxItems, bool* isTarget) override;
    bool endArray(ICOJsonValue* target, uint64_t bytesConsumed, bool* deleteValue) override;
    bool handleKey(const std::string&, bool*) override { return true; }

private:
    using Value = QZ::Json::Value;

    /// The schema's member `key` of `node`, or a null value.
    const Value& memberOf(const Value& node, std::string_view key) const;
    int intOf(const Value& node, std::string_view key, int defaultValue) const;
    /// Whether one of the marks is true.
    bool isMarked(const Value& node) const;
    /// Whether `schema`, its properties or its items are marked, however deep.
    bool hasMarkAnywhere(const Value& schema) const;
    /// The node for the member `key` of a container of `node`, or for its elements when `key` is empty.
    const Value& childOf(const Value& node, const std::string& key) const;
    bool isWithinBounds(const Value& value, const Value& node) const;
    /// Whether a finished target holds what its node demands.
    bool meets(const Value& target, const Value& node) const;

    const std::function<void(ICOJsonValue*)> callback_;
    const QZ::Json::Value& schema_;
    std::vector<const QZ::Json::Value*> nodes_;  ///< The schema's node for each open container.
    /// The schema's objects that have been asked about; a lookup once for each container of the text
    /// must not scan them.
    mutable std::unordered_map<const Value*, QZ::Json::MemberIndex> indexes_;
};
