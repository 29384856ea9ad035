#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <qz/core/co_buffer.h>
#include <qz/core/ics_factory.h>

/// The base of whatever a host keeps about a reading.
struct QZ_API STXMLReaderEventHandlerInfo {
    virtual ~STXMLReaderEventHandlerInfo() = default;
};

/// Gives a reading progress and cancellation, which another thread may watch and ask for.
struct QZ_API STImportXMLReaderEventHandlerInfo : STXMLReaderEventHandlerInfo {
    int64_t chunkSize = 0;              ///< Bytes to read at a time; 8192 unless positive.
    std::atomic<int64_t> fedCount = 0;  ///< Rises by a whole chunk size for each chunk parsed, even a short one.
    std::atomic<bool> cancel = false;   ///< Ends the reading after the current chunk.
};

/// Receives an XML file as it is read, on the reading thread. Text is UTF-8, and names come without
/// their prefixes. An exception ends the reading and reaches its caller.
class QZ_API ICSXmlReaderEventHandler {
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    virtual ~ICSXmlReaderEventHandler() = default;

    /// May be null. It stays the handler's, and must last for the reading.
    virtual STXMLReaderEventHandlerInfo* obtainReaderInfo() = 0;

    virtual void handleStartDocument() = 0;
    virtual void handleEndDocument() = 0;
    /// The parser may go on to report the unfinished document through `handleError`.
    virtual void handleCancelled() = 0;

    virtual void handleStartElement(const std::string& name, const Attributes& attributes) = 0;
    virtual void handleEndElement(const std::string& name) = 0;

    /// An element without child elements gets one of these two before its end, with all of its text:
    /// the second if that ended in a CDATA section. White space alone is an empty `text`.
    virtual void handleElementText(const std::string& text) = 0;
    /// `data` is gone after the call.
    virtual void handleElementCData(COBuffer* data) = 0;

    /// The parser's own errors and warnings.
    virtual void handleError(const std::string& message) = 0;
};

class QZ_API ICSXmlReaderEventHandlerFactory : public ICSFactory {
public:
    virtual ICSXmlReaderEventHandler* create() = 0;
};

class QZ_API CSXmlReaderEventHandlerFactory : public QZ::CSBoundFactory<ICSXmlReaderEventHandlerFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    /// Null: hosts bring their own handlers.
    ICSXmlReaderEventHandler* create() override;
};
