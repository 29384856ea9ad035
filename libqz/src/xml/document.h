#pragma once

#include <memory>
#include <string>
#include <vector>

#include <rapidxml/rapidxml.hpp>

#include <qz/xml/co_xml.h>

// The inside of documents and handles. An item is a node or an attribute.

struct [[gnu::visibility("hidden")]] COXml::Storage {
    std::string text;  ///< Parsed in place: the tree points into it.
    rapidxml::xml_document<> document;
    std::vector<std::unique_ptr<ICOXmlBase>> handles;
    bool isValid = false;
};

namespace QZ::Xml {

using Item = rapidxml::xml_base<>;
using Node = rapidxml::xml_node<>;
using Attribute = rapidxml::xml_attribute<>;

/// Connects handles with the items that they designate.
class Access {
public:
    /// Null for a null pointer, and for a handle on nothing.
    static Node* itemOf(const ICOXmlNode* handle) {
        return handle ? static_cast<Node*>(static_cast<const COXmlNode*>(handle)->item_) : nullptr;
    }
    static Attribute* itemOf(const ICOXmlAttribute* handle) {
        return handle ? static_cast<Attribute*>(static_cast<const COXmlAttribute*>(handle)->item_) : nullptr;
    }

    /// A new handle that belongs to `root`; null for null.
    static COXmlNode* handleOn(COXml* root, Node* node) { return makeHandle<COXmlNode>(root, node); }
    static COXmlAttribute* handleOn(COXml* root, Attribute* attribute) {
        return makeHandle<COXmlAttribute>(root, attribute);
    }

    template <class Handle>
    static void bind(Handle& handle, COXml* root, void* item) {
        handle.root_ = root;
        handle.item_ = item;
    }

    /// Binds a handle made with `new`, and gives it to `root`.
    template <class Handle>
    static void adopt(Handle* handle, COXml& root, void* item) {
        bind(*handle, &root, item);
        root.addToAutoFree(handle);
    }

    static rapidxml::memory_pool<>& poolOf(COXml& root) { return root.storage_->document; }

private:
    template <class Handle>
    static Handle* makeHandle(COXml* root, void* item) {
        if (!item) return nullptr;
        auto handle = std::make_unique<Handle>();
        adopt(handle.get(), *root, item);
        return handle.release();
    }
};

/// These four accept null, which is what a handle on nothing designates.
inline std::string nameOf(const Item* item) {
    return item ? item->name() : "";
}

inline std::string valueOf(const Item* item) {
    return item ? item->value() : "";
}

inline void setName(COXml* root, Item* item, const std::string& name) {
    if (item) item->name(Access::poolOf(*root).allocate_string(name.c_str()));
}

inline void setValue(COXml* root, Item* item, const std::string& value) {
    if (item) item->value(Access::poolOf(*root).allocate_string(value.c_str()));
}

}  // namespace QZ::Xml
