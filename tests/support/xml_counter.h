#pragma once

#include <qz/xml/ics_xml_reader_event_handler.h>

namespace test {

/// Counts the elements of a reading.
struct XmlCounter : ICSXmlReaderEventHandler {
    STXMLReaderEventHandlerInfo* obtainReaderInfo() override { return &info; }
    void handleStartDocument() override {}
    void handleEndDocument() override {}
    void handleCancelled() override {}
    void handleStartElement(const std::string&, const Attributes&) override { ++started; }
    void handleEndElement(const std::string&) override { ++ended; }
    void handleElementText(const std::string&) override {}
    void handleElementCData(COBuffer*) override {}
    void handleError(const std::string&) override {}

    STImportXMLReaderEventHandlerInfo info;
    size_t started = 0;
    size_t ended = 0;
};

}  // namespace test
