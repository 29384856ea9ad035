#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <libxml/parser.h>

#include <qz/xml/ics_xml_reader_event_handler.h>

#include "core/own.h"
#include "xml/attribute_bound.h"

namespace QZ::Xml {

/// A byte-order mark that the caller took off a document, and what it names.
struct HiddenMark {
    std::string_view bytes;          ///< In static storage.
    const char* encoding = nullptr;  ///< Null when there was no mark.
    bool isKnownToParser = false;    ///< Whether libxml2 finds the encoding from the mark itself.
};

/// Turns the bytes of one document, fed in pieces, into a handler's events.
/// What the handler throws comes out of `feed` or `finish`.
class EventParser {
public:
    /// `mark` counts when `codePage` has no converter.
    EventParser(ICSXmlReaderEventHandler& handler, int codePage, HiddenMark mark);

    EventParser(const EventParser&) = delete;
    EventParser& operator=(const EventParser&) = delete;

    /// False once the document has proved not to be well-formed.
    bool feed(std::string_view bytes);
    /// Whether the whole document was well-formed, and complete.
    bool finish();

private:
    static void freeContext(xmlParserCtxt* context);
    static xmlSAXHandler callbacks();

    /// The C function through which libxml2 reaches `method`.
    template <auto method, class... Arguments>
    static void dispatch(void* parser, Arguments... arguments);

    bool parse(std::string_view bytes, bool isLast);

    void startDocument() { handler_.handleStartDocument(); }
    void endDocument() { handler_.handleEndDocument(); }
    void startElement(const xmlChar* name, const xmlChar* prefix, const xmlChar* uri, int namespaceCount,
                      const xmlChar** namespaces, int attributeCount, int defaultedCount, const xmlChar** attributes);
    void endElement(const xmlChar* name, const xmlChar* prefix, const xmlChar* uri);
    template <bool isCData>
    void collectText(const xmlChar* text, int length);
    void deliverText();
    void reportError(const xmlError* error);
    static void declareAttribute(void* parser, const xmlChar* element, const xmlChar* name, int type, int presence,
                                 const xmlChar* defaultValue, xmlEnumeration* values);
    void countDefault(const xmlChar* element, const xmlChar* name, int type, int presence, const xmlChar* defaultValue);
    /// Stops the parser, and makes the document not valid.
    void refuse(const std::string& message);
    void refuseAttributes();
    void refuseNamespaces();

    ICSXmlReaderEventHandler& handler_;
    Handle<xmlParserCtxt, freeContext> context_;
    std::exception_ptr thrown_;
    std::string_view markToGiveBack_;  ///< Goes to the parser before the first bytes.
    size_t depth_ = 0;                 ///< Of the open elements.
    /// An element was nested deeper than a document may be, or had too many attributes.
    bool isRefused_ = false;
    AttributeBound attributes_;
    /// How many attributes with a default the document type declares for each element, which the
    /// parser adds to each of its start tags.
    std::unordered_map<std::string, size_t> declaredDefaults_;
    size_t defaulted_ = 0;  ///< The attributes that defaults added to the start tags so far.
    /// The namespace declarations of each open element, and of all of them together.
    std::vector<size_t> namespaces_;
    size_t namespacesInScope_ = 0;
    bool isInLeaf_ = false;  ///< Whether the open element has had no child element so far.
    bool endsInCData_ = false;
    std::string text_;
};

}  // namespace QZ::Xml
