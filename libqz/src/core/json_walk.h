#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The library's own ways through the values of a JSON document, for the areas that read, check or
// move whole documents: no handle is made and no text is printed on the way. Hosts reach values only
// through handles, each of which the document keeps until it goes. Declared here, among the
// internals that every area may include, and built by the json area, which alone sees inside a
// document; nothing here is exported.
class COJson;
class ICOJsonValue;
enum class COJsonValueType : int;

namespace QZ::Json {

/// A value inside a document, named without a handle. It is valid while the document lives and the
/// value is not replaced.
class [[gnu::visibility("hidden")]] Place {
public:
    Place() = default;

    /// The value that `handle` designates.
    static Place of(const ICOJsonValue& handle);
    /// Null for null.
    static Place of(const ICOJsonValue* handle) { return handle ? of(*handle) : Place(); }

    explicit operator bool() const { return value_ != nullptr; }
    bool operator==(const Place&) const = default;
    /// Tells values apart, as for a key of a cache.
    const void* identity() const { return value_; }

    /// As `ICOJsonValue::obtainType` tells it.
    COJsonValueType type() const;
    bool isArray() const;
    bool isObject() const;
    bool isString() const;
    bool isDouble() const;
    /// Whether it is the boolean true.
    bool isTrue() const;
    // The three below read null as an empty value, so that lookups can be chained.

    /// The elements of an array, the members of an object, else 0.
    size_t size() const;
    /// Element `index` of an array; null past its end or for anything else.
    Place item(size_t index) const;
    /// The first member `key` of an object, found by a scan; null when there is none.
    Place member(std::string_view key) const;
    /// The string, or empty for anything else.
    std::string text() const;
    /// The string, valid as long as the value; empty for anything else.
    std::string_view view() const;
    /// The compact text, as `ICOJsonValue::obtainJsonString` prints it; empty past the nesting that
    /// text may hold.
    std::string compactText() const;
    /// The length of the value's compact text; none for a value that text cannot hold (too deep, or a
    /// number that is not finite).
    std::optional<size_t> printedSize() const;
    /// A new document with the same content; null for a value nested deeper than text may be.
    std::unique_ptr<COJson> copy() const;

private:
    friend class PlaceAccess;
    explicit Place(const void* value) : value_(value) {}

    const void* value_ = nullptr;
};

/// A member of an object, named by a view of the document's own text.
struct [[gnu::visibility("hidden")]] PlaceMember {
    std::string_view name;
    Place value;
};

/// The members of `object` in order, repeats included; none for anything but an object.
[[gnu::visibility("hidden")]] std::vector<PlaceMember> membersOf(Place object);

/// The elements of `array` in order; none for anything but an array.
[[gnu::visibility("hidden")]] std::vector<Place> itemsOf(Place array);

/// The nesting of arrays and objects in `value`, itself included, counted up to `limit` + 1 at most.
[[gnu::visibility("hidden")]] size_t nestingOf(Place value, size_t limit);

/// Calls `visit` with the name and the place of each member of `object`, in order, repeats included;
/// nothing for anything but an object.
[[gnu::visibility("hidden")]] void forEachMember(const ICOJsonValue& object,
                                                 const std::function<void(std::string_view, Place)>& visit);
[[gnu::visibility("hidden")]] void forEachMember(Place object,
                                                 const std::function<void(std::string_view, Place)>& visit);

/// The nesting of arrays and objects in `value`, itself included, counted up to `limit` + 1 at most.
[[gnu::visibility("hidden")]] size_t nestingOf(const ICOJsonValue& value, size_t limit);

/// Appends to the object `target` a member `key` that holds a copy of `value`, which may be of
/// another document, without looking for a member of that name: the caller knows that there is none.
/// Refuses, changing nothing, a value that text cannot hold: nested deeper than `depthLimit` or
/// holding a number that is not finite.
[[gnu::visibility("hidden")]] bool appendCopy(ICOJsonValue& target, std::string_view key, const ICOJsonValue& value,
                                              size_t depthLimit);
[[gnu::visibility("hidden")]] bool appendCopy(ICOJsonValue& target, std::string_view key, Place value,
                                              size_t depthLimit);

/// Appends to the array `target` a copy of `value`, refused as `appendCopy` refuses it.
[[gnu::visibility("hidden")]] bool appendItemCopy(ICOJsonValue& target, Place value, size_t depthLimit);

/// Appends to the object `target` a string member `key`, without looking for a member of that name.
[[gnu::visibility("hidden")]] void appendString(ICOJsonValue& target, std::string_view key, std::string_view text);

/// The string member `key` of `object`, found without building a key or a handle; empty when there is
/// none or it is not a string.
[[gnu::visibility("hidden")]] std::string_view textOf(const ICOJsonValue& object, std::string_view key);

/// The type of the first member `key` of `object`, found without building a key or a handle; none
/// when there is no such member or `object` is no object.
[[gnu::visibility("hidden")]] std::optional<COJsonValueType> typeOfMember(const ICOJsonValue& object,
                                                                          std::string_view key);

/// Frees, when it ends, the handles that `document` made meanwhile. For the library's own walks of
/// a document that it keeps, such as a parsed template: no host holds those handles, which would
/// otherwise pile up for as long as the document lives. Nothing may use them after the scope. The
/// plain handles freed are kept for the document's next walk to take.
class [[gnu::visibility("hidden")]] ScratchHandles {
public:
    explicit ScratchHandles(COJson& document);
    ScratchHandles(const ScratchHandles&) = delete;
    ScratchHandles& operator=(const ScratchHandles&) = delete;
    ~ScratchHandles();

private:
    COJson& document_;
    size_t mark_;
};

/// A new handle to `place`, a value of the document that `within` belongs to, which owns the handle
/// as it owns those that its operations return. For what a host must be given as a handle.
[[gnu::visibility("hidden")]] ICOJsonValue* handleOf(const ICOJsonValue& within, Place place);

/// Appends to the object `target` a member `key` that holds an array of `texts`, without looking for
/// a member of that name: the caller knows that there is none.
[[gnu::visibility("hidden")]] void appendStrings(ICOJsonValue& target, std::string_view key,
                                                 const std::vector<std::string>& texts);

/// Marks a document that the library built as valid, as one parsed from text is.
[[gnu::visibility("hidden")]] void markValid(COJson& document);

}  // namespace QZ::Json
