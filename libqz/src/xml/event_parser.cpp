#include "xml/event_parser.h"

#include <mutex>
#include <new>
#include <string>
#include <utility>

#include <libxml/parserInternals.h>

#include <qz/xml/co_xml.h>

#include "core/ascii.h"
#include "xml/code_pages.h"

namespace QZ::Xml {
namespace {

/// libxml2 refuses to hold more than ten million unparsed bytes, however large the host's chunks are,
/// and parses a start tag in the call that feeds its end. Between calls the attributes of a start tag
/// are counted, so a piece must be small enough that the attributes it may add cost little.
constexpr size_t kLargestPiece = 16 * 1024;

/// The five pointers by which libxml2 describes an attribute.
enum AttributeField { kLocalName, kPrefix, kUri, kValueBegin, kValueEnd, kAttributeFieldCount };

const char* charsOf(const xmlChar* text) {
    return reinterpret_cast<const char*>(text);
}

xmlCharEncodingHandler* findConverter(const char* encoding) {
    return encoding ? xmlFindCharEncodingHandler(encoding) : nullptr;
}

/// libxml2 reports a failed conversion to the thread's error handlers instead of the parser's, and so
/// by default to standard error. This takes their place for a scope.
class [[nodiscard]] ThreadErrorRedirection {
public:
    ThreadErrorRedirection(void* context, xmlStructuredErrorFunc report) {
        xmlSetStructuredErrorFunc(context, report);
        xmlSetGenericErrorFunc(nullptr, ignore);
    }

    ~ThreadErrorRedirection() {
        xmlSetStructuredErrorFunc(structuredContext_, structured_);
        xmlSetGenericErrorFunc(genericContext_, generic_);
    }

    ThreadErrorRedirection(const ThreadErrorRedirection&) = delete;
    ThreadErrorRedirection& operator=(const ThreadErrorRedirection&) = delete;

private:
    static void ignore(void*, const char*, ...) {}

    const xmlStructuredErrorFunc structured_ = xmlStructuredError;
    void* const structuredContext_ = xmlStructuredErrorContext;
    const xmlGenericErrorFunc generic_ = xmlGenericError;
    void* const genericContext_ = xmlGenericErrorContext;
};

}  // namespace

EventParser::EventParser(ICSXmlReaderEventHandler& handler, int codePage, HiddenMark mark) : handler_(handler) {
    // There is no matching clean-up, since the host may be using libxml2 too.
    static std::once_flag initialised;
    std::call_once(initialised, xmlInitParser);

    xmlSAXHandler sax = callbacks();
    context_.reset(xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr));
    if (!context_) throw std::bad_alloc();

    // NOENT has attribute values decoded. It cannot load or expand a declared entity, because there
    // is no callback through which the parser could look one up.
    xmlCharEncodingHandler* converter = findConverter(encodingNameOf(codePage));
    if (!converter && mark.isKnownToParser) {
        // Given back, the mark is weighed against a declaration as libxml2's own tools weigh it.
        markToGiveBack_ = mark.bytes;
    } else if (!converter) {
        converter = findConverter(mark.encoding);
    }
    xmlCtxtUseOptions(context_.get(), XML_PARSE_NOENT | XML_PARSE_NONET | (converter ? XML_PARSE_IGNORE_ENC : 0));
    if (converter) xmlSwitchToEncoding(context_.get(), converter);
}

bool EventParser::feed(std::string_view bytes) {
    for (size_t offset = 0; offset < bytes.size(); offset += kLargestPiece) {
        if (!parse(bytes.substr(offset, kLargestPiece), false)) return false;
    }
    return true;
}

bool EventParser::finish() {
    return parse({}, true);
}

bool EventParser::parse(std::string_view bytes, bool isLast) {
    const ThreadErrorRedirection redirection(this, dispatch<&EventParser::reportError>);
    if (!markToGiveBack_.empty()) {
        const std::string_view mark = std::exchange(markToGiveBack_, {});
        xmlParseChunk(context_.get(), mark.data(), static_cast<int>(mark.size()), 0);
    }
    const int result = xmlParseChunk(context_.get(), bytes.data(), static_cast<int>(bytes.size()), isLast ? 1 : 0);
    if (thrown_) std::rethrow_exception(thrown_);
    if (result == 0 && !isLast && context_->input && !attributes_.admits(*context_->input)) refuseAttributes();
    return result == 0 && !isRefused_;
}

void EventParser::freeContext(xmlParserCtxt* context) {
    // Entity declarations make the parser start a document, which it leaves to its caller.
    xmlFreeDoc(context->myDoc);
    xmlFreeParserCtxt(context);
}

template <auto method, class... Arguments>
void EventParser::dispatch(void* parser, Arguments... arguments) {
    auto& self = *static_cast<EventParser*>(parser);
    if (self.thrown_) return;
    try {
        (self.*method)(arguments...);
    } catch (...) {
        self.thrown_ = std::current_exception();
    }
}

xmlSAXHandler EventParser::callbacks() {
    xmlSAXHandler sax = {};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startDocument = dispatch<&EventParser::startDocument>;
    sax.endDocument = dispatch<&EventParser::endDocument>;
    sax.startElementNs = dispatch<&EventParser::startElement>;
    sax.endElementNs = dispatch<&EventParser::endElement>;
    sax.characters = dispatch<&EventParser::collectText<false>>;
    sax.ignorableWhitespace = sax.characters;
    sax.cdataBlock = dispatch<&EventParser::collectText<true>>;
    sax.serror = dispatch<&EventParser::reportError>;
    sax.attributeDecl = declareAttribute;
    return sax;
}

void EventParser::refuse(const std::string& message) {
    isRefused_ = true;
    handler_.handleError(message);
    xmlStopParser(context_.get());
}

void EventParser::refuseAttributes() {
    refuse("An element has more than " + std::to_string(AttributeBound::kMostAttributes) + " attributes.");
}

void EventParser::refuseNamespaces() {
    refuse("More than " + std::to_string(AttributeBound::kMostNamespacesInScope) +
           " namespace declarations are in scope.");
}

void EventParser::declareAttribute(void* parser, const xmlChar* element, const xmlChar* name, int type, int presence,
                                   const xmlChar* defaultValue, xmlEnumeration* values) {
    // The callback owns the values of an enumeration, which nothing here keeps.
    const Handle<xmlEnumeration, xmlFreeEnumeration> owned(values);
    dispatch<&EventParser::countDefault>(parser, element, name, type, presence, defaultValue);
}

void EventParser::countDefault(const xmlChar* element, const xmlChar*, int, int presence, const xmlChar* defaultValue) {
    // The parser adds each default to the start tags of the element after they were counted,
    // comparing it with all before it, so the defaults count into the bound before any tag is read.
    if (!defaultValue || presence == XML_ATTRIBUTE_IMPLIED || presence == XML_ATTRIBUTE_REQUIRED) return;
    if (++declaredDefaults_[std::string(viewOf(charsOf(element)))] > AttributeBound::kMostAttributes)
        refuseAttributes();
}

void EventParser::startElement(const xmlChar* name, const xmlChar*, const xmlChar*, int namespaceCount, const xmlChar**,
                               int attributeCount, int defaultedCount, const xmlChar** attributes) {
    // The parser keeps some bytes for each open element, so a bound on the depth bounds its memory.
    if (++depth_ > kMaxDepth) return refuse("Elements are nested more than " + std::to_string(kMaxDepth) + " deep.");
    // A tag that came whole in one piece was not counted before the parser took it. Its count
    // holds the defaults that the parser added.
    if (static_cast<size_t>(namespaceCount) + attributeCount > AttributeBound::kMostAttributes) {
        return refuseAttributes();
    }
    // Defaults cost no bytes of their own, so what they add, and what the parser does to add them,
    // is bounded by the bytes of the document.
    defaulted_ += static_cast<size_t>(defaultedCount);
    const xmlParserInput* input = context_->input;
    if (input && defaulted_ > input->consumed + static_cast<size_t>(input->cur - input->base)) {
        return refuse("Declared defaults add more attributes than the document has bytes.");
    }
    namespaces_.push_back(static_cast<size_t>(namespaceCount));
    namespacesInScope_ += namespaces_.back();
    if (namespacesInScope_ > AttributeBound::kMostNamespacesInScope) return refuseNamespaces();
    isInLeaf_ = true;
    endsInCData_ = false;
    text_.clear();

    ICSXmlReaderEventHandler::Attributes pairs;
    for (int i = 0; i < attributeCount; ++i, attributes += kAttributeFieldCount) {
        pairs.emplace_back(charsOf(attributes[kLocalName]),
                           std::string(charsOf(attributes[kValueBegin]), charsOf(attributes[kValueEnd])));
    }
    handler_.handleStartElement(charsOf(name), pairs);
}

void EventParser::endElement(const xmlChar* name, const xmlChar*, const xmlChar*) {
    --depth_;
    if (!namespaces_.empty()) {
        namespacesInScope_ -= namespaces_.back();
        namespaces_.pop_back();
    }
    if (isInLeaf_) deliverText();
    isInLeaf_ = false;
    handler_.handleEndElement(charsOf(name));
}

template <bool isCData>
void EventParser::collectText(const xmlChar* text, int length) {
    if (!isInLeaf_) return;
    text_.append(charsOf(text), length);
    endsInCData_ = isCData;
}

void EventParser::deliverText() {
    if (endsInCData_) {
        COBuffer data(text_.data(), text_.size());
        handler_.handleElementCData(&data);
        return;
    }
    if (ascii::trim(text_).empty()) text_.clear();
    handler_.handleElementText(text_);
}

void EventParser::reportError(const xmlError* error) {
    handler_.handleError(std::string(viewOf(error->message)));
}

}  // namespace QZ::Xml

ICSXmlReaderEventHandler* CSXmlReaderEventHandlerFactory::create() {
    return nullptr;
}
