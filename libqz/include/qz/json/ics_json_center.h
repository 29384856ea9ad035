#pragma once

#include <string>

#include <qz/core/ics_factory.h>
#include <qz/json/co_json.h>

/// Lets a thread hold a JSON file against other threads and processes while it reads and changes it.
/// Any thread may call any operation. An `int` result is 0 or an error id.
///
/// Paths are compared as text, so a thread that holds a file must not open it under another spelling.
class QZ_API ICSJsonCenter {
public:
    virtual ~ICSJsonCenter() = default;

    /// The same as `openForReadWrite`.
    virtual int open(const std::string& path, COJson** out) = 0;

    /// Waits for the file, then loads it. `*out` always receives a new document that the caller owns.
    ///
    /// The file is held until `close` even when it could not be loaded, as when it does not exist yet.
    /// Failing to take its lock file leaves it unheld. A thread that holds it already fails, and
    /// keeps the hold that it had.
    virtual int openForReadWrite(const std::string& path, COJson** out) = 0;

    /// `ICSJsonService::saveJsonFileSafely`, whoever holds the file.
    virtual int save(COJson* json, const std::string& path, bool overwrite) = 0;

    /// Does nothing unless the calling thread holds `path`.
    virtual void close(const std::string& path) = 0;
};

class QZ_API ICSJsonCenterFactory : public ICSFactory {
public:
    virtual ICSJsonCenter* createCSJsonCenter() = 0;
    virtual ICSJsonCenter* obtainCSJsonCenter() = 0;
};

class QZ_API CSJsonCenterFactory : public QZ::CSSingleInstanceFactory<ICSJsonCenterFactory, ICSJsonCenter> {
public:
    using CSSingleInstanceFactory::CSSingleInstanceFactory;

    ICSJsonCenter* createCSJsonCenter() override;
    ICSJsonCenter* obtainCSJsonCenter() override;
};
