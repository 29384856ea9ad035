#pragma once

#include <cstdint>
#include <string>

#include <qz/core/api.h>

class COXml;
class COXmlAttribute;
class COXmlNode;

enum class COXmlNodeType : int { Document, Element, Data, CData, Comment, Declaration, Doctype, ProcessingInstruction };

/// A handle on a node or an attribute of an XML document. Text is UTF-8.
///
/// Every handle that an operation returns belongs to the document and lives as long as that does:
/// never delete one. A document and its handles serve one thread at a time. The library accepts only
/// its own implementations of these interfaces.
class QZ_API ICOXmlBase {
public:
    virtual ~ICOXmlBase() = default;

    virtual COXml* getXmlRoot() = 0;

    /// Names and values end at their first zero byte.
    virtual std::string obtainName() = 0;
    virtual void writeName(const std::string& name) = 0;
    /// For a node: empty when it has no children, the content of its first child when that is CDATA,
    /// for an element its first text (empty when it has none), and otherwise its own value.
    virtual std::string obtainValue() = 0;
    /// An element prints its own value only while it has no children. Written into an element with
    /// children, the value goes to its first text, or to a new one in front. The first child that an
    /// element gains comes after a text that holds its value; an element left without children has
    /// no value.
    virtual void writeValue(const std::string& value) = 0;
};

class QZ_API ICOXmlAttribute : public ICOXmlBase {
public:
    /// Null at either end, and for an attribute of no element.
    virtual COXmlAttribute* obtainPreviousAttribute() = 0;
    virtual COXmlAttribute* obtainNextAttribute() = 0;
};

class QZ_API ICOXmlNode : public ICOXmlBase {
public:
    virtual COXmlNodeType obtainType() = 0;
    /// A number that names no type means `Element`.
    virtual void writeType(COXmlNodeType type) = 0;

    /// Children and siblings. Each of these returns null when there is nothing in that direction.
    virtual COXmlNode* obtainFirstNode() = 0;
    virtual COXmlNode* obtainLastNode() = 0;
    virtual COXmlNode* obtainPreviousNode() = 0;
    virtual COXmlNode* obtainNextNode() = 0;
    virtual COXmlAttribute* obtainFirstAttribute() = 0;
    virtual COXmlAttribute* obtainLastAttribute() = 0;

    virtual uint64_t obtainNodeSize() = 0;
    virtual uint64_t obtainAttributeSize() = 0;

    /// The first child or attribute with exactly that name, or null.
    virtual COXmlNode* findNode(const std::string& name) = 0;
    virtual COXmlAttribute* findAttribute(const std::string& name) = 0;

    /// Each links in the item given, or else a new element or attribute, and returns its handle.
    /// An insertion goes before `where`, or last when that designates nothing.
    ///
    /// The item must be of this document and outside its tree, and `where` must be this node's;
    /// otherwise nothing changes, a `qzAssert` line is written and the result is null.
    virtual COXmlNode* addNode() = 0;
    virtual COXmlNode* addNode(ICOXmlNode* node) = 0;
    virtual COXmlNode* addNodeToFront() = 0;
    virtual COXmlNode* addNodeToFront(ICOXmlNode* node) = 0;
    virtual COXmlNode* insertNode(ICOXmlNode* where) = 0;
    virtual COXmlNode* insertNode(ICOXmlNode* where, ICOXmlNode* node) = 0;
    virtual COXmlAttribute* addAttribute() = 0;
    virtual COXmlAttribute* addAttribute(ICOXmlAttribute* attribute) = 0;
    virtual COXmlAttribute* addAttributeToFront() = 0;
    virtual COXmlAttribute* addAttributeToFront(ICOXmlAttribute* attribute) = 0;
    virtual COXmlAttribute* insertAttribute(ICOXmlAttribute* where) = 0;
    virtual COXmlAttribute* insertAttribute(ICOXmlAttribute* where, ICOXmlAttribute* attribute) = 0;

    /// What is removed stays alive and can be added again. Removing what is not there does nothing.
    virtual void removeFirstNode() = 0;
    virtual void removeLastNode() = 0;
    virtual void removeNode(ICOXmlNode* node) = 0;
    virtual void removeAllNodes() = 0;
    virtual void removeFirstAttribute() = 0;
    virtual void removeLastAttribute() = 0;
    virtual void removeAttribute(ICOXmlAttribute* attribute) = 0;
    virtual void removeAllAttributes() = 0;
};

class QZ_API ICOXml {
public:
    virtual ~ICOXml() = default;

    /// The whole document on one line.
    virtual std::string obtainXmlString() = 0;
    /// The whole document, one node to a line, indented by tabs. Both give "" for a tree that would
    /// not read back: elements nested deeper than a document may be (`QZ::Xml::kMaxDepth`), whatever
    /// nodes stand between them, a comment that holds "--" or ends in "-", a processing instruction
    /// that holds "?>" or is named "xml" in any case, or a name of an element, attribute or
    /// instruction that is empty or holds a character that no name may (white space or markup, say):
    /// a reader would end it there. So do an element that names an attribute twice, a doctype that would end early or
    /// not at all for some reader (brackets and ">" count outside quotes for most), text other than white space or a
    /// CDATA section beside the root element, a declaration that is not the document's first node, a doctype that
    /// is not before its root element or comes twice, and a control character other than tab, line feed and carriage
    /// return anywhere, which XML cannot hold. A CDATA section that holds "]]>" is written as two, split after the
    /// "]]", and loads as one. Line feeds and tabs in attribute values, and carriage returns in any text within the
    /// root element, are written as character references, which readers keep, where they would turn the characters
    /// themselves into spaces or line feeds.
    virtual std::string obtainXmlStringPretty() = 0;
};
