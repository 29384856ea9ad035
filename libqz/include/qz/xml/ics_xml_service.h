#pragma once

#include <string>

#include <qz/core/ics_factory.h>
#include <qz/xml/co_xml.h>
#include <qz/xml/ics_xml_reader_event_handler.h>

/// Turns XML text and files into documents and back. Holds no state; any thread may call it.
/// Each operation returns 0 or an error id.
class QZ_API ICSXmlService {
public:
    virtual ~ICSXmlService() = default;

    /// `*out` receives a new document that the caller owns, even when the text is not valid.
    virtual int parseXml(const COBuffer* buffer, COXml** out) = 0;
    virtual int parseXml(const char* text, COXml** out) = 0;
    virtual int parseXml(const std::string& text, COXml** out) = 0;

    /// The same for a file, except that `*out` is left alone when it cannot be opened.
    /// Throws `std::runtime_error` when it opens but cannot be read.
    virtual int loadXmlFile(const std::string& path, COXml** out) = 0;

    /// Both store every line end as one CR LF, also within a text, which loads as the line feed it
    /// was, as XML readers read it; a carriage return in a text or attribute is written as a
    /// reference, and so kept. A tree
    /// that does not print (see `ICOXml`) is not saved: "Not a valid XML.", and so is no document
    /// at all (the null that a failed load leaves).
    virtual int saveXmlFile(COXml* xml, const std::string& path, bool overwrite) = 0;
    virtual int saveXmlFilePretty(COXml* xml, const std::string& path, bool overwrite) = 0;

    /// Reads a file of any size in chunks. `codePage` is its Windows code page. With one that has no
    /// converter, a leading byte-order mark of UTF-8 or UTF-16 counts as libxml2's own tools count it
    /// (a declaration that names another encoding may be refused), any other mark decides, and
    /// without a mark the file's own declaration does. Only the
    /// predefined entities are known, and nothing outside the file is ever read. An element nested
    /// deeper than `QZ::Xml::kMaxDepth` ends the reading with "Not a valid XML.", so that memory stays
    /// bounded, and so does an element of more than 1,000 attributes and namespace declarations, which
    /// libxml2 would compare pair by pair. The defaults that the document type declares for an
    /// element count among its attributes, and more than 1,000 for one element end the reading where
    /// they are declared. Since defaults cost a tag no bytes, a document whose tags they give more
    /// attributes, all together, than it has bytes is refused as well. More than 1,000 namespace
    /// declarations in scope at once end it too, since
    /// libxml2 walks all of them for every element. A cancelled reading is no failure. A null
    /// `handler`, which is what the handler factory makes, gives "Not a valid XML.".
    virtual int readXmlFileEvents(const std::string& path, ICSXmlReaderEventHandler* handler, int codePage) = 0;
};

class QZ_API ICSXmlServiceFactory : public ICSFactory {
public:
    virtual ICSXmlService* create() = 0;
};

class QZ_API CSXmlServiceFactory : public QZ::CSBoundFactory<ICSXmlServiceFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSXmlService* create() override;
};
