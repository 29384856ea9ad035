#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <utility>

#include <qz/core/libqz_tools_number.h>
#include <qz/llm/co_tool_call.h>

namespace {

int64_t truncateOrZero(double number) {
    return number >= -0x1p63 && number < 0x1p63 ? static_cast<int64_t>(number) : 0;
}

// Not qzToInt64, which would read "010" as octal.
int64_t leadingDecimalOrZero(const std::string& text) {
    errno = 0;
    const int64_t integer = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0 ? integer : 0;
}

// Not qzToDouble, which would read "1e999" as infinity.
double leadingNumberOrZero(const std::string& text) {
    errno = 0;
    const double number = std::strtod(text.c_str(), nullptr);
    return errno == 0 ? number : 0;
}

/// Everything of `source` but its children.
COToolParameter copyWithoutChildren(const COToolParameter& source) {
    COToolParameter copy(source.name, source.type, source.description, source.required);
    copy.value = source.value;
    copy.enumValues = source.enumValues;
    return copy;
}

}  // namespace

COToolParameter::COToolParameter(const COToolParameter& other) : COToolParameter(copyWithoutChildren(other)) {
    // Each pair is a parameter whose children are still to be copied, and its copy.
    std::vector<std::pair<const COToolParameter*, COToolParameter*>> pending{{&other, this}};
    while (!pending.empty()) {
        const auto [source, copy] = pending.back();
        pending.pop_back();
        // Reserved first, so that the children do not move while their pairs wait.
        copy->children.reserve(source->children.size());
        for (const COToolParameter& child : source->children) {
            pending.emplace_back(&child, &copy->children.emplace_back(copyWithoutChildren(child)));
        }
    }
}

COToolParameter& COToolParameter::operator=(const COToolParameter& other) {
    // Copied first: `other` may be among the children that this assignment replaces.
    if (this != &other) *this = COToolParameter(other);
    return *this;
}

COToolParameter::~COToolParameter() {
    // Each parameter taken from the list gives its children to it, and so goes without any.
    std::vector<COToolParameter> pending = std::move(children);
    while (!pending.empty()) {
        COToolParameter last = std::move(pending.back());
        pending.pop_back();
        pending.insert(pending.end(), std::make_move_iterator(last.children.begin()),
                       std::make_move_iterator(last.children.end()));
        last.children.clear();
    }
}

std::string COToolParameter::getString() const {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* integer = std::get_if<int64_t>(&value)) return qzToString(*integer);
    if (const auto* number = std::get_if<double>(&value)) return qzToString(*number);
    if (const auto* truth = std::get_if<bool>(&value)) return *truth ? "true" : "false";
    return {};
}

int64_t COToolParameter::getInt() const {
    if (const auto* integer = std::get_if<int64_t>(&value)) return *integer;
    if (const auto* number = std::get_if<double>(&value)) return truncateOrZero(*number);
    if (const auto* text = std::get_if<std::string>(&value)) return leadingDecimalOrZero(*text);
    return 0;
}

double COToolParameter::getNumber() const {
    if (const auto* number = std::get_if<double>(&value)) return *number;
    if (const auto* integer = std::get_if<int64_t>(&value)) return static_cast<double>(*integer);
    if (const auto* text = std::get_if<std::string>(&value)) return leadingNumberOrZero(*text);
    return 0;
}

bool COToolParameter::getBool() const {
    if (const auto* truth = std::get_if<bool>(&value)) return *truth;
    if (const auto* text = std::get_if<std::string>(&value)) return *text == "true" || *text == "1";
    if (const auto* integer = std::get_if<int64_t>(&value)) return *integer != 0;
    return false;
}
