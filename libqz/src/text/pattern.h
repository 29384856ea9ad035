#pragma once

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "text/pattern_characters.h"

/// Patterns as trees. Nodes name each other by their index, and nothing that builds, walks or destroys
/// a tree is recursive, so a pattern may nest to any depth.
namespace pattern {

using NodeId = size_t;

/// References have one digit, so later groups need not be remembered.
inline constexpr size_t kMaxCaptures = 9;

struct Text {
    char32_t character;
};

struct Repeat {
    NodeId content;
    size_t min;
    size_t max;
};

/// "a|b|c" is a choice between "a" and a second choice.
struct Select {
    NodeId left;
    NodeId right;
};

struct Seq {
    std::vector<NodeId> items;
};

struct Group {
    NodeId content;
    size_t capture;  ///< From 0.
};

struct Ref {
    size_t capture;  ///< From 0.
};

using Node = std::variant<Text, Charset, Repeat, Select, Seq, Group, Ref>;

struct Tree {
    std::vector<Node> nodes;
    std::optional<NodeId> root;  ///< Nothing for a pattern that produces nothing.
};

/// Leaves out whatever produces nothing, which then takes no part in any random choice.
Tree parse(std::string_view pattern);

/// Strings longer than this are not made.
inline constexpr size_t kMaxLength = size_t{1} << 20;

/// Empty when the string would be longer than `kMaxLength`, or would take more than 16 times as many
/// steps to make.
std::string generate(const Tree& tree, std::mt19937_64& engine);

}  // namespace pattern
