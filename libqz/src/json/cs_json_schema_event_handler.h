#pragma once

#include <functional>
#include <vector>

#include <qz/json/ics_json_reader_event_handler.h>

#include "json/rapid_json.h"

/// Asks for the targets that a schema marks, and passes those that meet it to a callback.
class CSJsonSchemaEventHandler final : public ICSJsonReaderEventHandler {
public:
    /// Either may be null. The schema must outlive the handler, unchanged.
    CSJsonSchemaEventHandler(std::function<void(ICOJsonValue*)> callback, ICOJsonValue* schema);

    void beginReading() override { nodes_.clear(); }
    void endReading(uint64_t) override { nodes_.clear(); }
    void handleStoppedValue(ICOJsonValue*, uint64_t, bool*) override {}
    bool startObject(const std::string& key, uint64_t* maxItems, bool* isTarget) override;
    bool endObject(ICOJsonValue* target, uint64_t bytesConsumed, bool* deleteValue) override;
    bool startArray(const std::string& key, uint64_t* maxItems, bool* isTarget) override;
    bool endArray(ICOJsonValue* target, uint64_t bytesConsumed, bool* deleteValue) override;
    bool handleKey(const std::string&, bool*) override { return true; }

private:
    const std::function<void(ICOJsonValue*)> callback_;
    const QZ::Json::Value& schema_;
    std::vector<const QZ::Json::Value*> nodes_;  ///< The schema's node for each open container.
};
