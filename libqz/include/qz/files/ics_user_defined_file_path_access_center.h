#pragma once

#include <string>

#include <qz/core/ics_factory.h>

/// A path that the user chose, with an opaque block of bytes that travels with it.
struct QZ_API STUserDefinedFilePath {
    STUserDefinedFilePath() = default;
    /// Copies the bytes. The length is kept even without any.
    STUserDefinedFilePath(std::string filePath, const void* bytes, int byteCount);
    STUserDefinedFilePath(const STUserDefinedFilePath& other);
    /// Unlike a copy, this sets the length to 0 when `other` has no data.
    STUserDefinedFilePath& operator=(const STUserDefinedFilePath& other);
    ~STUserDefinedFilePath();

    bool operator==(const STUserDefinedFilePath& other) const;

    std::string path;
    char* data = nullptr;  ///< From `new[]`, and owned by the record.
    int length = 0;
};

/// Grants access to paths that the user chose. This platform restricts none, so every request is
/// granted and stopping does nothing. Any thread may call any operation.
class QZ_API ICSUserDefinedFilePathAccessCenter {
public:
    virtual ~ICSUserDefinedFilePathAccessCenter() = default;

    virtual bool startAccessing(const STUserDefinedFilePath& path) = 0;
    virtual void stopAccessing(const STUserDefinedFilePath& path) = 0;
    virtual bool startAccessingAll() = 0;
    virtual void stopAccessingAll() = 0;
    virtual bool canAccess(const STUserDefinedFilePath& path) = 0;
};

class QZ_API ICSUserDefinedFilePathAccessCenterFactory : public ICSFactory {
public:
    virtual ICSUserDefinedFilePathAccessCenter* createCSUserDefinedFilePathAccessCenter() = 0;
    virtual ICSUserDefinedFilePathAccessCenter* obtainCSUserDefinedFilePathAccessCenter() = 0;
};

class QZ_API CSUserDefinedFilePathAccessCenterFactory
    : public QZ::CSSingleInstanceFactory<ICSUserDefinedFilePathAccessCenterFactory,
                                         ICSUserDefinedFilePathAccessCenter> {
public:
    using CSSingleInstanceFactory::CSSingleInstanceFactory;

    ICSUserDefinedFilePathAccessCenter* createCSUserDefinedFilePathAccessCenter() override;
    ICSUserDefinedFilePathAccessCenter* obtainCSUserDefinedFilePathAccessCenter() override;
};
