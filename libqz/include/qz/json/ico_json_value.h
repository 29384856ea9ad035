#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <qz/core/api.h>

class COJson;
class COJsonValue;

enum class COJsonValueType : int { Object = 1, Array, String, Number, Bool, Null };

/// A handle on one value of a JSON document. `COJsonValue` is the only implementation that the
/// library accepts. Text is UTF-8, and is not validated.
///
/// Every handle that an operation returns is new, belongs to the document and lives as long as that
/// does: never delete one. A handle on a member or element is good only until its container gains
/// or loses one, or is rewritten. A document and its handles serve one thread at a time.
class QZ_API ICOJsonValue {
public:
    virtual ~ICOJsonValue() = default;

    /// The document that this handle belongs to.
    virtual COJson* getJsonRoot() const = 0;
    /// Whether that document came from text that parsed, or is a copy.
    virtual bool getIsValidJson() const = 0;

    virtual COJsonValueType obtainType() = 0;
    virtual bool isObject() const = 0;
    virtual bool isArray() const = 0;
    virtual bool isString() const = 0;
    /// An integer passes the test of every type whose range holds it, and is never a double.
    virtual bool isInt() const = 0;
    virtual bool isInt64() const = 0;
    virtual bool isUInt() const = 0;
    virtual bool isUInt64() const = 0;
    /// Written as a floating-point number, or parsed from a fraction, an exponent or over 64 bits.
    virtual bool isDouble() const = 0;
    /// A double that a float holds exactly: 0.5, but not 0.1.
    virtual bool isFloat() const = 0;
    virtual bool isBool() const = 0;
    virtual bool isNumber() const = 0;
    virtual bool isNull() const = 0;

    /// Only an object has members. They are searched in order, and the first of a name wins.
    virtual bool hasJsonValue(const std::string& key) const = 0;
    /// Another handle on this value, of whatever type.
    virtual COJsonValue* obtainObject() const = 0;
    /// In document order, duplicates included.
    virtual std::vector<std::string> obtainJsonKeys() = 0;
    /// These four return null when there is no such member or element.
    virtual COJsonValue* obtainJsonValue(const std::string& key) const = 0;
    virtual COJsonValue* operator[](uint64_t index) const = 0;
    virtual COJsonValue* operator[](const std::string& key) const = 0;
    virtual COJsonValue* obtainArrayItem(uint64_t index) const = 0;
    /// The number of elements, or of an object's members; 0 for anything else.
    virtual uint64_t obtainArraySize() const = 0;

    /// Each kind has three getters. The two with a key read a member only if it passes the kind's
    /// is-test, so `obtainDouble` does not read an integer member; otherwise they leave `out` alone and
    /// return false, or return `defaultValue`. A variable that is not const selects the `out` form.
    ///
    /// Without a key they read this value: an integer getter any integer, cut to its width, and
    /// `obtainDouble` and `obtainFloat` any number. Other values read as empty, 0 or false.
    virtual bool obtainString(const std::string& key, std::string& out) const = 0;
    virtual std::string obtainString(const std::string& key, const std::string& defaultValue) const = 0;
    virtual std::string obtainString() const = 0;
    virtual bool obtainInt(const std::string& key, int& out) const = 0;
    virtual int obtainInt(const std::string& key, const int& defaultValue) const = 0;
    virtual int obtainInt() const = 0;
    virtual bool obtainInt64(const std::string& key, int64_t& out) const = 0;
    virtual int64_t obtainInt64(const std::string& key, const int64_t& defaultValue) const = 0;
    virtual int64_t obtainInt64() const = 0;
    virtual bool obtainUInt(const std::string& key, unsigned int& out) const = 0;
    virtual unsigned int obtainUInt(const std::string& key, const unsigned int& defaultValue) const = 0;
    virtual unsigned int obtainUInt() const = 0;
    virtual bool obtainUInt64(const std::string& key, uint64_t& out) const = 0;
    virtual uint64_t obtainUInt64(const std::string& key, const uint64_t& defaultValue) const = 0;
    virtual uint64_t obtainUInt64() const = 0;
    virtual bool obtainDouble(const std::string& key, double& out) const = 0;
    virtual double obtainDouble(const std::string& key, const double& defaultValue) const = 0;
    virtual double obtainDouble() const = 0;
    virtual bool obtainFloat(const std::string& key, float& out) const = 0;
    virtual float obtainFloat(const std::string& key, const float& defaultValue) const = 0;
    virtual float obtainFloat() const = 0;
    virtual bool obtainBool(const std::string& key, bool& out) const = 0;
    virtual bool obtainBool(const std::string& key, const bool& defaultValue) const = 0;
    virtual bool obtainBool() const = 0;

    /// The member `key`, appended as null if it is missing. Anything but an object becomes one first.
    virtual COJsonValue* addKeyValue(const std::string& key) = 0;
    /// Appends `value` as `addArrayItem` would. If `key` exists, returns that member and changes
    /// nothing, not even who owns `value`.
    virtual COJsonValue* addKeyValue(const std::string& key, ICOJsonValue* value, bool autoFree) = 0;
    /// Appends a null element. Anything but an array becomes one first.
    virtual COJsonValue* addArrayItem() = 0;
    /// Appends `value`, which must not be or contain this value, and returns a handle on the element.
    ///
    /// A value of this document is moved, leaving null behind, and the document takes its handle.
    /// A value of another document is copied; with `autoFree` this document also takes the handle or
    /// document passed, unless a document owns that already. A value nested deeper than text may be
    /// is not copied: the result is null and nothing changes.
    virtual COJsonValue* addArrayItem(ICOJsonValue* value, bool autoFree) = 0;

    /// The last member takes the place of the one removed. Removing what is not there does nothing.
    virtual void removeKeyValue(const std::string& key) = 0;
    virtual void removeArrayItem(uint64_t index) = 0;
    virtual void removeLastArrayItem() = 0;

    /// Makes this an empty object or array, even if it was one with content.
    virtual void writeObject() = 0;
    virtual void writeArray() = 0;

    /// With a key, a writer replaces the value of `addKeyValue(key)`; without, this value.
    virtual void writeString(const std::string& key, const std::string& value) = 0;
    virtual void writeString(std::string value) = 0;
    virtual void writeInt(const std::string& key, const int& value) = 0;
    virtual void writeInt(int value) = 0;
    virtual void writeInt64(const std::string& key, const int64_t& value) = 0;
    virtual void writeInt64(int64_t value) = 0;
    virtual void writeUInt(const std::string& key, const unsigned int& value) = 0;
    virtual void writeUInt(unsigned int value) = 0;
    virtual void writeUInt64(const std::string& key, const uint64_t& value) = 0;
    virtual void writeUInt64(uint64_t value) = 0;
    virtual void writeDouble(const std::string& key, const double& value) = 0;
    virtual void writeDouble(double value) = 0;
    virtual void writeFloat(const std::string& key, const float& value) = 0;
    virtual void writeFloat(float value) = 0;
    virtual void writeBool(const std::string& key, const bool& value) = 0;
    virtual void writeBool(bool value) = 0;
    virtual void writeNull(const std::string& key) = 0;
    virtual void writeNull() = 0;

    /// Compact, or indented by two spaces, with each double in the shortest digits that read back to
    /// it. JSON has no NaN or infinity: the text stops short at one. A tree nested deeper than text
    /// may be (`QZ::Json::kMaxDepth`) gives "".
    virtual std::string obtainJsonString() = 0;
    virtual std::string obtainJsonStringPretty() = 0;
};
