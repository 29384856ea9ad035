#include "xml/printer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <qz/xml/co_xml.h>

#include "core/ascii.h"

namespace QZ::Xml {
namespace {

// Parsing in place ends each name and value with a zero byte, which for some markup lands on the
// first byte of the next one. Text goes up to a zero byte, as the handles read it.
std::string_view nameOf(const Item& item) {
    return {item.name(), strnlen(item.name(), item.name_size())};
}

std::string_view valueOf(const Item& item) {
    return {item.value(), strnlen(item.value(), item.value_size())};
}

/// Whether `name` may stand as the name of an element, an attribute or an instruction: a reader
/// would end it at any other character, or refuse it. Bytes of other scripts are taken as they come.
bool isSameLetter(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

/// Whether XML can hold every byte of `text`: of the controls, only tab, line feed and carriage return.
bool isHoldable(std::string_view text) {
    return std::ranges::none_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && c != '\t' && c != '\n' && c != '\r';
    });
}

/// Whether a doctype of `value` ends where its markup does when our load reads it back: a ">" ends
/// it outside brackets, and brackets, which nest, must close.
bool isWholeForLoad(std::string_view value) {
    size_t depth = 0;
    for (const char c : value) {
        if (c == '[') {
            ++depth;
        } else if (c == ']' && depth > 0) {
            --depth;
        } else if (c == '>' && depth == 0) {
            return false;
        }
    }
    return depth == 0;
}

/// The same for other readers, which skip what quotes hold, and inside the brackets comments and
/// instructions too, and which take one pair of brackets that do not nest.
bool isWholeForPeers(std::string_view value) {
    enum { kBefore, kInside, kAfter } brackets = kBefore;
    for (size_t at = 0; at < value.size(); ++at) {
        const std::string_view rest = value.substr(at);
        std::string_view opening;
        std::string_view closing;
        if (rest.front() == '"' || rest.front() == '\'') {
            opening = closing = rest.substr(0, 1);
        } else if (brackets == kInside && rest.starts_with("<!--")) {
            opening = "<!--";
            closing = "-->";
        } else if (brackets == kInside && rest.starts_with("<?")) {
            opening = "<?";
            closing = "?>";
        }
        if (!opening.empty()) {
            const size_t end = rest.find(closing, opening.size());
            if (end == std::string_view::npos) return false;
            at += end + closing.size() - 1;
        } else if (rest.front() == '[') {
            if (brackets != kBefore) return false;
            brackets = kInside;
        } else if (rest.front() == ']') {
            if (brackets != kInside) return false;
            brackets = kAfter;
        } else if (rest.front() == '>' && brackets != kInside) {
            return false;
        }
    }
    return brackets != kInside;
}

/// Whether a doctype of `value` ends at the ">" printed after it, for every reader.
bool isWholeDoctype(std::string_view value) {
    return isWholeForLoad(value) && isWholeForPeers(value);
}

bool isName(std::string_view name) {
    const auto isStart = [](unsigned char c) { return c >= 0x80 || std::isalpha(c) || c == '_' || c == ':'; };
    const auto isInside = [&](unsigned char c) { return isStart(c) || std::isdigit(c) || c == '.' || c == '-'; };
    return !name.empty() && isStart(name.front()) && std::ranges::all_of(name.substr(1), isInside);
}

/// Writes the text of a tree in the layout of rapidxml's printer, without its recursion, and refuses
/// what would not read back as the same tree.
class Printer {
public:
    explicit Printer(bool indents) : indents_(indents) {}

    std::optional<std::string> print(const Node& root) {
        if (!enter(root, 0, 0)) return std::nullopt;
        while (!open_.empty()) {
            Open& open = open_.back();
            if (const Node* child = open.next) {
                open.next = child->next_sibling();
                const size_t indent = open.indent + (open.node->type() == rapidxml::node_element ? 1 : 0);
                if (!enter(*child, indent, open.elements)) return std::nullopt;
                continue;
            }
            const Open closed = open;
            open_.pop_back();
            if (closed.node->type() == rapidxml::node_element) {
                tabs(closed.indent);
                closeTag(*closed.node);
            }
            lineEnd();
        }
        return std::move(text_);
    }

private:
    /// A node whose children are being printed.
    struct Open {
        const Node* node;
        const Node* next;  ///< The child to print next.
        size_t indent;
        size_t elements;  ///< How many elements hold the node, itself included.
    };

    /// Prints `node` whole, or its start, leaving it open for its children. `elements` elements hold it.
    bool enter(const Node& node, size_t indent, size_t elements) {
        // An element's text is checked where it is printed.
        if (node.type() != rapidxml::node_element && !isHoldable(valueOf(node))) return false;
        if (!isInPlace(node, elements)) return false;
        switch (node.type()) {
            case rapidxml::node_document: open_.push_back({&node, node.first_node(), indent, elements}); return true;
            case rapidxml::node_element: return element(node, indent, elements + 1);
            case rapidxml::node_data:
                tabs(indent);
                if (elements > 0) {
                    escaped(valueOf(node), '\0');
                } else {
                    // Outside the root element a document holds no text but white space, and no
                    // reference either, not even to a carriage return.
                    if (!ascii::trim(valueOf(node)).empty()) return false;
                    text_.append(valueOf(node));
                }
                break;
            case rapidxml::node_cdata:
                if (elements == 0) return false;
                tabs(indent);
                cdata(valueOf(node));
                break;
            case rapidxml::node_declaration:
                tabs(indent);
                text_ += "<?xml";
                if (!attributes(node)) return false;
                text_ += "?>";
                break;
            case rapidxml::node_comment:
                // A comment can hold neither "--" nor end in "-".
                if (valueOf(node).find("--") != std::string_view::npos || valueOf(node).ends_with('-')) return false;
                tabs(indent);
                (text_ += "<!--").append(valueOf(node)) += "-->";
                break;
            case rapidxml::node_doctype:
                if (!isWholeDoctype(valueOf(node))) return false;
                tabs(indent);
                (text_ += "<!DOCTYPE ").append(valueOf(node)) += '>';
                break;
            case rapidxml::node_pi:
                // "xml" in any case is reserved for the declaration, which a reader would take it for.
                if (!isName(nameOf(node)) || std::ranges::equal(nameOf(node), std::string_view("xml"), isSameLetter) ||
                    valueOf(node).find("?>") != std::string_view::npos) {
                    return false;
                }
                tabs(indent);
                (text_ += "<?").append(nameOf(node)).append(" ").append(valueOf(node)) += "?>";
                break;
        }
        lineEnd();
        return true;
    }

    /// Whether `node`, which `elements` elements hold, may stand where it is: a reader takes the
    /// declaration only as the first of all, and one doctype only before the root element.
    bool isInPlace(const Node& node, size_t elements) {
        const rapidxml::node_type type = node.type();
        if (type == rapidxml::node_document) return true;
        if (elements > 0) return type != rapidxml::node_declaration && type != rapidxml::node_doctype;
        const bool isFirst = !std::exchange(hasTopNodes_, true);
        switch (type) {
            case rapidxml::node_declaration: return isFirst;
            case rapidxml::node_doctype: return !hasRoot_ && !std::exchange(hasDoctype_, true);
            case rapidxml::node_element: hasRoot_ = true; return true;
            default: return true;
        }
    }

    bool element(const Node& node, size_t indent, size_t elements) {
        if (elements > kMaxDepth || !isName(nameOf(node))) return false;
        tabs(indent);
        (text_ += '<').append(nameOf(node));
        if (!attributes(node)) return false;
        const Node* child = node.first_node();
        if (valueOf(node).empty() && !child) {
            text_ += "/>";
        } else if (!child || (!child->next_sibling() && child->type() == rapidxml::node_data)) {
            // A value alone, or a sole text, stands between the tags.
            const std::string_view value = valueOf(child ? *child : node);
            if (!isHoldable(value)) return false;
            text_ += '>';
            escaped(value, '\0');
            closeTag(node);
        } else {
            text_ += '>';
            if (indents_) text_ += '\n';
            open_.push_back({&node, child, indent, elements});
            return true;
        }
        lineEnd();
        return true;
    }

    bool attributes(const Node& node) {
        // A reader refuses a tag that names an attribute twice.
        std::unordered_set<std::string_view> names;
        for (const Attribute* attribute = node.first_attribute(); attribute; attribute = attribute->next_attribute()) {
            const std::string_view value = valueOf(*attribute);
            if (!isName(nameOf(*attribute)) || !isHoldable(value)) return false;
            const bool isAlone = attribute == node.first_attribute() && !attribute->next_attribute();
            if (!isAlone && !names.insert(nameOf(*attribute)).second) return false;
            const char quote = value.find('"') == std::string_view::npos ? '"' : '\'';
            ((text_ += ' ').append(nameOf(*attribute)) += '=') += quote;
            // The other quote is left as it is.
            escaped(value, quote == '"' ? '\'' : '"', true);
            text_ += quote;
        }
        return true;
    }

    /// A section cannot hold "]]>", so that ends one and the ">" begins the next.
    void cdata(std::string_view value) {
        for (size_t end = value.find("]]>"); end != std::string_view::npos; end = value.find("]]>")) {
            (text_ += "<![CDATA[").append(value.substr(0, end + 2)) += "]]>";
            value.remove_prefix(end + 2);
        }
        (text_ += "<![CDATA[").append(value) += "]]>";
    }

    void escaped(std::string_view value, char unescaped, bool isAttribute = false) {
        for (const char c : value) {
            if (c == unescaped) {
                text_ += c;
                continue;
            }
            switch (c) {
                case '<': text_ += "&lt;"; break;
                case '>': text_ += "&gt;"; break;
                case '\'': text_ += "&apos;"; break;
                case '"': text_ += "&quot;"; break;
                case '&': text_ += "&amp;"; break;
                // A reader turns these into spaces in an attribute, unless they are references.
                case '\n': text_ += isAttribute ? "&#10;" : "\n"; break;
                case '\t': text_ += isAttribute ? "&#9;" : "\t"; break;
                // A reader turns a carriage return into a line feed, or drops it before one.
                case '\r': text_ += "&#13;"; break;
                default: text_ += c;
            }
        }
    }

    void closeTag(const Node& node) { (text_ += "</").append(nameOf(node)) += '>'; }

    void tabs(size_t indent) {
        if (indents_) text_.append(indent, '\t');
    }

    void lineEnd() {
        if (indents_) text_ += '\n';
    }

    const bool indents_;
    // What the document has been given outside its root element so far.
    bool hasTopNodes_ = false;
    bool hasDoctype_ = false;
    bool hasRoot_ = false;
    std::string text_;
    std::vector<Open> open_;
};

}  // namespace

std::optional<std::string> printTree(const Node& root, bool indents) {
    return Printer(indents).print(root);
}

}  // namespace QZ::Xml
