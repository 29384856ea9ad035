#pragma once

#include <cstddef>
#include <memory>

#include <qz/core/co_buffer.h>
#include <qz/xml/ico_xml.h>

namespace QZ::Xml {

/// Text with more elements inside one another than this is not a valid document.
inline constexpr size_t kMaxDepth = 1024;

class Access;

}  // namespace QZ::Xml

/// A node type in the parser's own numbering.
struct QZ_API STXmlNodeTypeWrapper {
    int type = 0;
};

class QZ_API COXmlNode : public ICOXmlNode {
public:
    /// A handle on nothing, which reads as empty and ignores changes.
    COXmlNode() = default;
    /// A new element outside the tree of `root`, which owns the handle at once: make it with `new`.
    explicit COXmlNode(COXml* root);
    COXmlNode(const COXmlNode&) = delete;
    COXmlNode& operator=(const COXmlNode&) = delete;

    COXml* getXmlRoot() override;

    std::string obtainName() override;
    void writeName(const std::string& name) override;
    /// Of an element with children, the value read is its first text: a CDATA section that is its
    /// first child, else its first text child. Writing the value of such an element writes that
    /// text, adding one in front when there is none, so that a save holds what is read.
    std::string obtainValue() override;
    void writeValue(const std::string& value) override;

    COXmlNodeType obtainType() override;
    void writeType(COXmlNodeType type) override;

    COXmlNode* obtainFirstNode() override;
    COXmlNode* obtainLastNode() override;
    COXmlNode* obtainPreviousNode() override;
    COXmlNode* obtainNextNode() override;
    COXmlAttribute* obtainFirstAttribute() override;
    COXmlAttribute* obtainLastAttribute() override;

    uint64_t obtainNodeSize() override;
    uint64_t obtainAttributeSize() override;

    COXmlNode* findNode(const std::string& name) override;
    COXmlAttribute* findAttribute(const std::string& name) override;

    COXmlNode* addNode() override;
    COXmlNode* addNode(ICOXmlNode* node) override;
    COXmlNode* addNodeToFront() override;
    COXmlNode* addNodeToFront(ICOXmlNode* node) override;
    COXmlNode* insertNode(ICOXmlNode* where) override;
    COXmlNode* insertNode(ICOXmlNode* where, ICOXmlNode* node) override;
    COXmlAttribute* addAttribute() override;
    COXmlAttribute* addAttribute(ICOXmlAttribute* attribute) override;
    COXmlAttribute* addAttributeToFront() override;
    COXmlAttribute* addAttributeToFront(ICOXmlAttribute* attribute) override;
    COXmlAttribute* insertAttribute(ICOXmlAttribute* where) override;
    COXmlAttribute* insertAttribute(ICOXmlAttribute* where, ICOXmlAttribute* attribute) override;

    void removeFirstNode() override;
    void removeLastNode() override;
    void removeNode(ICOXmlNode* node) override;
    void removeAllNodes() override;
    void removeFirstAttribute() override;
    void removeLastAttribute() override;
    void removeAttribute(ICOXmlAttribute* attribute) override;
    void removeAllAttributes() override;

    /// Null for the document, and for a node outside the tree.
    virtual COXmlNode* obtainParentNode();

protected:
    STXmlNodeTypeWrapper obtainRapidXmlNodeType(COXmlNodeType type);

private:
    friend class QZ::Xml::Access;

    COXml* root_ = nullptr;
    void* item_ = nullptr;
};

class QZ_API COXmlAttribute : public ICOXmlAttribute {
public:
    /// A handle on nothing, which reads as empty and ignores changes.
    COXmlAttribute() = default;
    /// A new attribute outside the tree of `root`, which owns the handle at once: make it with `new`.
    explicit COXmlAttribute(COXml* root);
    COXmlAttribute(const COXmlAttribute&) = delete;
    COXmlAttribute& operator=(const COXmlAttribute&) = delete;

    COXml* getXmlRoot() override;

    std::string obtainName() override;
    void writeName(const std::string& name) override;
    std::string obtainValue() override;
    void writeValue(const std::string& value) override;

    COXmlAttribute* obtainPreviousAttribute() override;
    COXmlAttribute* obtainNextAttribute() override;

    /// The element that has this attribute, or null.
    virtual COXmlNode* obtainNode();

private:
    friend class QZ::Xml::Access;

    COXml* root_ = nullptr;
    void* item_ = nullptr;
};

/// An XML document, and the handle on its document node. Removed nodes, like handles, keep their
/// memory until the document is deleted.
///
/// The declaration, comments, the doctype and processing instructions become nodes. The predefined
/// entities and character references are replaced; nothing outside the text is ever read. White
/// space between nodes is dropped, but an element that holds only white space keeps it as its text.
/// Each CR LF and each lone CR reads as a line feed, as XML's end-of-line handling has it, and
/// adjacent CDATA sections read as one.
class QZ_API COXml : public ICOXml, public COXmlNode {
public:
    /// Empty, and not valid.
    COXml();
    /// Each parses its own copy of the text, up to the first zero byte.
    explicit COXml(const std::string& text);
    explicit COXml(const char* text);
    explicit COXml(const COBuffer* buffer);
    ~COXml() override;

    /// Whether the document came from text that was not empty and parsed.
    bool getIsValidXml() const;

    std::string obtainXmlString() override;
    std::string obtainXmlStringPretty() override;

private:
    friend class QZ::Xml::Access;

    void parse(std::string_view text);
    void addToAutoFree(ICOXmlNode* node);
    void addToAutoFree(ICOXmlAttribute* attribute);

    struct Storage;
    std::unique_ptr<Storage> storage_;
};
