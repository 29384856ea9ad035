#include <qz/core/libqz_log.h>

#include "xml/document.h"

using namespace QZ::Xml;

namespace {

// A node has two lists. These name rapidxml's operations on each alike, so that List serves both.

struct ChildLinks {
    using Entry = Node;
    using Interface = ICOXmlNode;
    using Handle = COXmlNode;

    static Node* first(const Node& owner) { return owner.first_node(); }
    static Node* last(const Node& owner) { return owner.last_node(); }
    static Node* next(const Node& child) { return child.next_sibling(); }
    /// An element prints its own value only while it has no children, so the first child that it
    /// gains comes after a text that holds the value, and one left without children has no value.
    static void link(COXml& root, Node& owner, Node* where, Node* child) {
        if (isElement(owner) && !owner.first_node() && owner.value_size() > 0) {
            owner.append_node(
                Access::poolOf(root).allocate_node(rapidxml::node_data, nullptr, owner.value(), 0, owner.value_size()));
        }
        owner.insert_node(where, child);
    }
    static void unlink(Node& owner, Node* child) {
        owner.remove_node(child);
        if (isElement(owner) && !owner.first_node()) owner.value("", 0);
    }
    static bool isElement(const Node& node) { return node.type() == rapidxml::node_element; }

    /// A document is no one's child, and no node may come to contain itself. The child has no parent,
    /// so it contains the owner exactly when the owner is among its descendants, or it is the owner's
    /// topmost ancestor. Both are sought by turns, a step at a time, and the first search to end decides:
    /// the cost is that of the shorter, so building a deep tree from parts stays linear.
    static bool suits(const Node& owner, const Node& child) {
        if (child.type() == rapidxml::node_document) return false;
        const Node* ancestor = &owner;
        const Node* descendant = &child;
        while (ancestor != &child && descendant != &owner) {
            ancestor = ancestor->parent();
            descendant = nextBelow(child, *descendant);
            if (!ancestor || !descendant) return true;
        }
        return false;
    }

    /// The node after `node` in document order that is still below `top`; null when there is none.
    static const Node* nextBelow(const Node& top, const Node& node) {
        if (const Node* first = node.first_node()) return first;
        const Node* current = &node;
        while (current != &top && !current->next_sibling()) current = current->parent();
        return current == &top ? nullptr : current->next_sibling();
    }
};

struct AttributeLinks {
    using Entry = Attribute;
    using Interface = ICOXmlAttribute;
    using Handle = COXmlAttribute;

    static Attribute* first(const Node& owner) { return owner.first_attribute(); }
    static Attribute* last(const Node& owner) { return owner.last_attribute(); }
    static Attribute* next(const Attribute& attribute) { return attribute.next_attribute(); }
    static void link(COXml&, Node& owner, Attribute* where, Attribute* attribute) {
        owner.insert_attribute(where, attribute);
    }
    static void unlink(Node& owner, Attribute* attribute) { owner.remove_attribute(attribute); }
    static bool suits(const Node&, const Attribute&) { return true; }
};

/// One of a node's lists, with the checks that rapidxml leaves to its caller.
/// For a handle on nothing it is empty, and stays so.
template <class Links>
class List {
public:
    using Entry = typename Links::Entry;
    using Interface = typename Links::Interface;
    using Handle = typename Links::Handle;

    explicit List(COXmlNode* owner) : root_(owner->getXmlRoot()), owner_(Access::itemOf(owner)) {}

    Handle* obtainFirst() const { return Access::handleOn(root_, first()); }
    Handle* obtainLast() const { return Access::handleOn(root_, last()); }

    uint64_t size() const {
        uint64_t count = 0;
        for (const Entry* entry = first(); entry; entry = Links::next(*entry)) ++count;
        return count;
    }

    Handle* find(std::string_view name) const {
        Entry* entry = first();
        while (entry && entry->name() != name) entry = Links::next(*entry);
        return Access::handleOn(root_, entry);
    }

    Handle* makeEntry() const { return root_ ? new Handle(root_) : nullptr; }

    Handle* append(Interface* handle) { return link(nullptr, handle); }
    Handle* prepend(Interface* handle) { return link(first(), handle); }
    Handle* insert(Interface* where, Interface* handle) { return link(Access::itemOf(where), handle); }

    void removeFirst() { unlink(first()); }
    void removeLast() { unlink(last()); }
    void remove(Interface* handle) { unlink(Access::itemOf(handle)); }
    void clear() {
        while (first()) removeFirst();
    }

private:
    Entry* first() const { return owner_ ? Links::first(*owner_) : nullptr; }
    Entry* last() const { return first() ? Links::last(*owner_) : nullptr; }

    bool contains(const Entry* entry) const { return owner_ && entry && entry->parent() == owner_; }

    bool accepts(Interface* handle) const {
        const Entry* entry = Access::itemOf(handle);
        return entry && handle->getXmlRoot() == root_ && !entry->parent() && Links::suits(*owner_, *entry);
    }

    Handle* link(Entry* where, Interface* handle) {
        const bool isPossible = accepts(handle) && (!where || contains(where));
        qzAssert(isPossible);
        if (!isPossible) return nullptr;
        Links::link(*root_, *owner_, where, Access::itemOf(handle));
        return static_cast<Handle*>(handle);
    }

    void unlink(Entry* entry) {
        if (contains(entry)) Links::unlink(*owner_, entry);
    }

    COXml* root_;
    Node* owner_;
};

using Children = List<ChildLinks>;
using Attributes = List<AttributeLinks>;

bool hasParent(const Node* node) {
    return node && node->parent();
}

}  // namespace

COXmlNode::COXmlNode(COXml* root) {
    if (root) Access::adopt(this, *root, Access::poolOf(*root).allocate_node(rapidxml::node_element));
}

COXml* COXmlNode::getXmlRoot() {
    return root_;
}

std::string COXmlNode::obtainName() {
    return nameOf(Access::itemOf(this));
}

void COXmlNode::writeName(const std::string& name) {
    setName(root_, Access::itemOf(this), name);
}

std::string COXmlNode::obtainValue() {
    const Node* node = Access::itemOf(this);
    const Node* child = node ? node->first_node() : nullptr;
    if (!child) return {};
    if (child->type() == rapidxml::node_cdata || node->type() != rapidxml::node_element) {
        return valueOf(child->type() == rapidxml::node_cdata ? child : node);
    }
    // An element prints its children, not its own value: its value is the first text among them.
    while (child && child->type() != rapidxml::node_data) child = child->next_sibling();
    return valueOf(child);
}

void COXmlNode::writeValue(const std::string& value) {
    Node* node = Access::itemOf(this);
    setValue(root_, node, value);
    if (!node || node->type() != rapidxml::node_element || !node->first_node()) return;
    // The printer writes an element's children, not its own value: the text that the value is read
    // from takes the new one, so that what is read is what is saved.
    Node* text = node->first_node();
    if (text->type() != rapidxml::node_cdata) {
        while (text && text->type() != rapidxml::node_data) text = text->next_sibling();
    }
    if (text) {
        text->value(node->value(), node->value_size());
    } else if (!value.empty()) {
        node->prepend_node(
            Access::poolOf(*root_).allocate_node(rapidxml::node_data, nullptr, node->value(), 0, node->value_size()));
    }
}

COXmlNodeType COXmlNode::obtainType() {
    return item_ ? static_cast<COXmlNodeType>(Access::itemOf(this)->type()) : COXmlNodeType::Element;
}

void COXmlNode::writeType(COXmlNodeType type) {
    if (item_) Access::itemOf(this)->type(static_cast<rapidxml::node_type>(obtainRapidXmlNodeType(type).type));
}

STXmlNodeTypeWrapper COXmlNode::obtainRapidXmlNodeType(COXmlNodeType type) {
    const bool isKnown = type >= COXmlNodeType::Document && type <= COXmlNodeType::ProcessingInstruction;
    return {static_cast<int>(isKnown ? type : COXmlNodeType::Element)};
}

COXmlNode* COXmlNode::obtainParentNode() {
    return item_ ? Access::handleOn(root_, Access::itemOf(this)->parent()) : nullptr;
}

COXmlNode* COXmlNode::obtainPreviousNode() {
    const Node* node = Access::itemOf(this);
    return hasParent(node) ? Access::handleOn(root_, node->previous_sibling()) : nullptr;
}

COXmlNode* COXmlNode::obtainNextNode() {
    const Node* node = Access::itemOf(this);
    return hasParent(node) ? Access::handleOn(root_, node->next_sibling()) : nullptr;
}

COXmlNode* COXmlNode::obtainFirstNode() {
    return Children(this).obtainFirst();
}

COXmlNode* COXmlNode::obtainLastNode() {
    return Children(this).obtainLast();
}

uint64_t COXmlNode::obtainNodeSize() {
    return Children(this).size();
}

COXmlNode* COXmlNode::findNode(const std::string& name) {
    return Children(this).find(name);
}

COXmlNode* COXmlNode::addNode() {
    return addNode(Children(this).makeEntry());
}

COXmlNode* COXmlNode::addNode(ICOXmlNode* node) {
    return Children(this).append(node);
}

COXmlNode* COXmlNode::addNodeToFront() {
    return addNodeToFront(Children(this).makeEntry());
}

COXmlNode* COXmlNode::addNodeToFront(ICOXmlNode* node) {
    return Children(this).prepend(node);
}

COXmlNode* COXmlNode::insertNode(ICOXmlNode* where) {
    return insertNode(where, Children(this).makeEntry());
}

COXmlNode* COXmlNode::insertNode(ICOXmlNode* where, ICOXmlNode* node) {
    return Children(this).insert(where, node);
}

void COXmlNode::removeFirstNode() {
    Children(this).removeFirst();
}

void COXmlNode::removeLastNode() {
    Children(this).removeLast();
}

void COXmlNode::removeNode(ICOXmlNode* node) {
    Children(this).remove(node);
}

void COXmlNode::removeAllNodes() {
    Children(this).clear();
}

COXmlAttribute* COXmlNode::obtainFirstAttribute() {
    return Attributes(this).obtainFirst();
}

COXmlAttribute* COXmlNode::obtainLastAttribute() {
    return Attributes(this).obtainLast();
}

uint64_t COXmlNode::obtainAttributeSize() {
    return Attributes(this).size();
}

COXmlAttribute* COXmlNode::findAttribute(const std::string& name) {
    return Attributes(this).find(name);
}

COXmlAttribute* COXmlNode::addAttribute() {
    return addAttribute(Attributes(this).makeEntry());
}

COXmlAttribute* COXmlNode::addAttribute(ICOXmlAttribute* attribute) {
    return Attributes(this).append(attribute);
}

COXmlAttribute* COXmlNode::addAttributeToFront() {
    return addAttributeToFront(Attributes(this).makeEntry());
}

COXmlAttribute* COXmlNode::addAttributeToFront(ICOXmlAttribute* attribute) {
    return Attributes(this).prepend(attribute);
}

COXmlAttribute* COXmlNode::insertAttribute(ICOXmlAttribute* where) {
    return insertAttribute(where, Attributes(this).makeEntry());
}

COXmlAttribute* COXmlNode::insertAttribute(ICOXmlAttribute* where, ICOXmlAttribute* attribute) {
    return Attributes(this).insert(where, attribute);
}

void COXmlNode::removeFirstAttribute() {
    Attributes(this).removeFirst();
}

void COXmlNode::removeLastAttribute() {
    Attributes(this).removeLast();
}

void COXmlNode::removeAttribute(ICOXmlAttribute* attribute) {
    Attributes(this).remove(attribute);
}

void COXmlNode::removeAllAttributes() {
    Attributes(this).clear();
}
