#pragma once

#include <cstdint>
#include <string>

#include <qz/core/ics_factory.h>
#include <qz/json/co_json.h>

/// Receives the structure of JSON text as it is read, on the reading thread, and picks the parts to
/// build: the targets. Each is a document of its own, and only one is open at a time. Scalars are
/// never reported; they only enter targets. Returning false stops the reading, which is no error.
///
/// The reader deletes a target after the call that passes it, unless the handler clears
/// `*deleteValue` and so becomes its owner. `bytesConsumed` counts from the start of the text.
class QZ_API ICSJsonReaderEventHandler {
public:
    virtual ~ICSJsonReaderEventHandler() = default;

    virtual void beginReading() = 0;
    virtual void endReading(uint64_t bytesConsumed) = 0;

    /// After a stop, with as much of the open target as was built, or null.
    virtual void handleStoppedValue(ICOJsonValue* partialTarget, uint64_t bytesConsumed, bool* deleteValue) = 0;

    /// `key` is empty for the root and for an element. Setting `*isTarget` builds this container; one
    /// with a key arrives wrapped, as the only member of an object.
    ///
    /// `*maxItems` caps a count that rises with each key of a built object and with each child
    /// container built, but not with scalar elements. At the cap nothing more of this container is
    /// built, though its events still arrive.
    virtual bool startObject(const std::string& key, uint64_t* maxItems, bool* isTarget) = 0;
    /// `target` is null unless this container opened one.
    virtual bool endObject(ICOJsonValue* target, uint64_t bytesConsumed, bool* deleteValue) = 0;
    virtual bool startArray(const std::string& key, uint64_t* maxItems, bool* isTarget) = 0;
    virtual bool endArray(ICOJsonValue* target, uint64_t bytesConsumed, bool* deleteValue) = 0;

    /// Setting `*isTarget` builds the rest of the current object, from this member on.
    virtual bool handleKey(const std::string& key, bool* isTarget) = 0;
};

class QZ_API ICSJsonReaderEventHandlerFactory : public ICSFactory {
public:
    virtual ICSJsonReaderEventHandler* create() = 0;
};

class QZ_API CSJsonReaderEventHandlerFactory : public QZ::CSBoundFactory<ICSJsonReaderEventHandlerFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    /// Null: hosts bring their own handlers.
    ICSJsonReaderEventHandler* create() override;
};
