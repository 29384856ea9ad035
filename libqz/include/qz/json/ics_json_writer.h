#pragma once

#include <cstdint>
#include <string>

#include <qz/core/ics_factory.h>
#include <qz/json/co_json.h>

/// Writes JSON to a file piece by piece, for one thread at a time. Each operation returns 0 or an
/// error id.
///
/// A step fails when the writer is not open, for NaN or infinity, for an end without its start, for
/// a start or a tree that would nest deeper than text may be (`QZ::Json::kMaxDepth`), and once the
/// file has refused a write. A refused tree writes none of itself. Otherwise the order of the steps is not checked. The
/// text goes to the file whenever 64 KiB have gathered or a root value is complete.
class QZ_API ICSJsonWriter {
public:
    virtual ~ICSJsonWriter() = default;

    /// Opens the file. Calls nest, and each needs its `endWriting`, even one that failed.
    virtual int beginWriting() = 0;
    /// The outermost call closes the file, and fails if any of the text did not reach it.
    virtual int endWriting() = 0;

    virtual int writeStartObject() = 0;
    virtual int writeEndObject() = 0;
    virtual int writeStartArray() = 0;
    virtual int writeEndArray() = 0;

    /// Writes a whole tree, or null for a null pointer.
    virtual int writeJsonValue(ICOJsonValue* value) = 0;

    virtual int writeKey(const std::string& key) = 0;
    virtual int writeKeyJsonValue(const std::string& key, ICOJsonValue* value) = 0;
    virtual int writeKeyString(const std::string& key, const std::string& value) = 0;
    virtual int writeKeyInt(const std::string& key, int value) = 0;
    virtual int writeKeyInt64(const std::string& key, int64_t value) = 0;
    virtual int writeKeyUInt(const std::string& key, unsigned int value) = 0;
    virtual int writeKeyUInt64(const std::string& key, uint64_t value) = 0;
    virtual int writeKeyDouble(const std::string& key, double value, int maxDecimalPlaces) = 0;
    virtual int writeKeyFloat(const std::string& key, float value, int maxDecimalPlaces) = 0;
    virtual int writeKeyBool(const std::string& key, bool value) = 0;
    virtual int writeKeyNull(const std::string& key) = 0;

    /// The same as `writeJsonValue`.
    virtual int writeJson(ICOJsonValue* value) = 0;
    virtual int writeString(const std::string& value) = 0;
    virtual int writeInt(int value) = 0;
    virtual int writeInt64(int64_t value) = 0;
    virtual int writeUInt(unsigned int value) = 0;
    virtual int writeUInt64(uint64_t value) = 0;
    /// Cuts, without rounding, after `maxDecimalPlaces` (at least 1; 324 keeps every digit). The limit
    /// stays in force for the doubles of trees written later.
    virtual int writeDouble(double value, int maxDecimalPlaces) = 0;
    virtual int writeFloat(float value, int maxDecimalPlaces) = 0;
    virtual int writeBool(bool value) = 0;
    virtual int writeNull() = 0;
};

class QZ_API ICSJsonWriterFactory : public ICSFactory {
public:
    /// A writer that is not open yet. `overwrite` wins over `append`; with neither, the file must not exist.
    virtual ICSJsonWriter* create(const std::string& path, bool overwrite, bool append, bool pretty) = 0;
};

class QZ_API CSJsonWriterFactory : public QZ::CSBoundFactory<ICSJsonWriterFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSJsonWriter* create(const std::string& path, bool overwrite, bool append, bool pretty) override;
};
