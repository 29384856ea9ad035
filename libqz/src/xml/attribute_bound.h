#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <libxml/parser.h>

namespace QZ::Xml {

/// libxml2 tests the attributes and namespace declarations of each start tag for repeats pair by
/// pair, so a tag of many attributes costs the square of their number. A start tag that libxml2 has
/// not parsed yet, for want of its end, is found in its input and its attributes counted, so that it
/// can be refused before the end is fed. Each byte is looked at once, as long as the input's place
/// stays where it was.
class AttributeBound {
public:
    /// The most attributes, namespace declarations included, that an element may have.
    static constexpr size_t kMostAttributes = 1000;
    /// The most namespace declarations that may be in scope at once. libxml2 looks a prefix up,
    /// for every element and attribute, by walking all of them.
    static constexpr size_t kMostNamespacesInScope = 1000;

    /// Whether the unparsed input `input` holds no start tag of more attributes than allowed.
    bool admits(const xmlParserInput& input);

private:
    enum class Place : uint8_t { kOutside, kAngle, kTag, kQuoted, kBang, kComment, kCData, kInstruction, kDeclaration };

    void take(char c);
    /// Goes back outside once `end` has been seen whole.
    void awaitEnd(char c, std::string_view end);

    size_t start_ = SIZE_MAX;  ///< Where the unparsed input began when the count started.
    size_t scanned_ = 0;       ///< How far it has been counted, from its start.
    Place place_ = Place::kOutside;
    char quote_ = 0;
    size_t matched_ = 0;  ///< Of the end that is awaited, or of the word behind "<!".
    char word_[8] = {};
    size_t attributes_ = 0;
};

}  // namespace QZ::Xml
