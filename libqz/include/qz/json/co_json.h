#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include <qz/core/co_buffer.h>
#include <qz/json/ico_json_value.h>

namespace QZ::Json {

/// Text with more objects and arrays inside one another than this is not valid. Trees built through
/// the interface may be deeper, but are then neither printed, copied nor written.
inline constexpr size_t kMaxDepth = 1024;

class Access;

}  // namespace QZ::Json

class QZ_API COJsonValue : public ICOJsonValue {
public:
    /// A null value outside the tree of `root`. It is the caller's until it is added to that tree.
    explicit COJsonValue(COJson* root);
    /// Another handle on the same value, which is the caller's.
    COJsonValue(const COJsonValue& other);
    COJsonValue& operator=(const COJsonValue&) = delete;
    ~COJsonValue() override;

    COJson* getJsonRoot() const override;
    bool getIsValidJson() const override;

    COJsonValueType obtainType() override;
    bool isObject() const override;
    bool isArray() const override;
    bool isString() const override;
    bool isInt() const override;
    bool isInt64() const override;
    bool isUInt() const override;
    bool isUInt64() const override;
    bool isDouble() const override;
    bool isFloat() const override;
    bool isBool() const override;
    bool isNumber() const override;
    bool isNull() const override;

    bool hasJsonValue(const std::string& key) const override;
    COJsonValue* obtainObject() const override;
    std::vector<std::string> obtainJsonKeys() override;
    COJsonValue* obtainJsonValue(const std::string& key) const override;
    COJsonValue* operator[](uint64_t index) const override;
    COJsonValue* operator[](const std::string& key) const override;
    COJsonValue* obtainArrayItem(uint64_t index) const override;
    uint64_t obtainArraySize() const override;
    /// Every member of an object with a handle on its value, in document order, duplicates
    /// included, in one pass; empty for anything else. Not part of `ICOJsonValue`.
    std::vector<std::pair<std::string, COJsonValue*>> obtainJsonMembers() const;

    bool obtainString(const std::string& key, std::string& out) const override;
    std::string obtainString(const std::string& key, const std::string& defaultValue) const override;
    std::string obtainString() const override;
    bool obtainInt(const std::string& key, int& out) const override;
    int obtainInt(const std::string& key, const int& defaultValue) const override;
    int obtainInt() const override;
    bool obtainInt64(const std::string& key, int64_t& out) const override;
    int64_t obtainInt64(const std::string& key, const int64_t& defaultValue) const override;
    int64_t obtainInt64() const override;
    bool obtainUInt(const std::string& key, unsigned int& out) const override;
    unsigned int obtainUInt(const std::string& key, const unsigned int& defaultValue) const override;
    unsigned int obtainUInt() const override;
    bool obtainUInt64(const std::string& key, uint64_t& out) const override;
    uint64_t obtainUInt64(const std::string& key, const uint64_t& defaultValue) const override;
    uint64_t obtainUInt64() const override;
    bool obtainDouble(const std::string& key, double& out) const override;
    double obtainDouble(const std::string& key, const double& defaultValue) const override;
    double obtainDouble() const override;
    bool obtainFloat(const std::string& key, float& out) const override;
    float obtainFloat(const std::string& key, const float& defaultValue) const override;
    float obtainFloat() const override;
    bool obtainBool(const std::string& key, bool& out) const override;
    bool obtainBool(const std::string& key, const bool& defaultValue) const override;
    bool obtainBool() const override;

    COJsonValue* addKeyValue(const std::string& key) override;
    COJsonValue* addKeyValue(const std::string& key, ICOJsonValue* value, bool autoFree) override;
    COJsonValue* addArrayItem() override;
    COJsonValue* addArrayItem(ICOJsonValue* value, bool autoFree) override;

    void removeKeyValue(const std::string& key) override;
    void removeArrayItem(uint64_t index) override;
    void removeLastArrayItem() override;

    void writeObject() override;
    void writeArray() override;

    void writeString(const std::string& key, const std::string& value) override;
    void writeString(std::string value) override;
    void writeInt(const std::string& key, const int& value) override;
    void writeInt(int value) override;
    void writeInt64(const std::string& key, const int64_t& value) override;
    void writeInt64(int64_t value) override;
    void writeUInt(const std::string& key, const unsigned int& value) override;
    void writeUInt(unsigned int value) override;
    void writeUInt64(const std::string& key, const uint64_t& value) override;
    void writeUInt64(uint64_t value) override;
    void writeDouble(const std::string& key, const double& value) override;
    void writeDouble(double value) override;
    void writeFloat(const std::string& key, const float& value) override;
    void writeFloat(float value) override;
    void writeBool(const std::string& key, const bool& value) override;
    void writeBool(bool value) override;
    void writeNull(const std::string& key) override;
    void writeNull() override;

    std::string obtainJsonString() override;
    std::string obtainJsonStringPretty() override;

private:
    friend class COJson;
    friend class QZ::Json::Access;

    struct Cell;
    std::unique_ptr<Cell> cell_;
};

/// A JSON document, and the handle on its root value. Replaced and removed values, like handles,
/// keep their memory until the document is deleted.
///
/// Text must be exactly one JSON value, without comments or trailing commas, and its numbers must
/// fit a double. Any other text gives a null document whose `getIsValidJson` is false.
class QZ_API COJson : public COJsonValue {
public:
    /// Null, and not valid.
    COJson();
    /// These two read up to the first zero byte.
    explicit COJson(const std::string& text);
    explicit COJson(const char* text);
    /// These two skip a leading byte-order mark and read all `length` bytes, so a zero byte among
    /// them makes the text invalid. No document refers to its text, so the bytes may go afterwards
    /// whatever `keepCopy` says.
    COJson(const char* data, size_t length, bool keepCopy);
    explicit COJson(const COBuffer* buffer);

    COJson(const COJson&) = delete;
    COJson& operator=(const COJson&) = delete;
    ~COJson() override;

    /// A new document with the same content, which the caller deletes; null when this is nested deeper
    /// than text may be (`QZ::Json::kMaxDepth`).
    COJson* copy();

private:
    friend class COJsonValue;
    friend class QZ::Json::Access;

    void addToAutoFree(ICOJsonValue* value);

    struct Storage;
    std::unique_ptr<Storage> storage_;
};
