#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <qz/core/ics_factory.h>
#include <qz/core/libqz_tools_file.h>
#include <qz/json/co_json.h>
#include <qz/json/ics_json_reader_event_handler.h>
#include <qz/json/ics_json_writer.h>

/// Turns JSON text and files into documents and back. Holds no state; any thread may call it.
///
/// An `int` result is 0 or an error id. `*out` receives a new object that the caller owns, even
/// after a failure.
class QZ_API ICSJsonService {
public:
    virtual ~ICSJsonService() = default;

    /// Each reads its text as the matching constructor of `COJson` does.
    virtual int parseJson(const COBuffer* buffer, COJson** out) = 0;
    virtual int parseJson(const char* data, uint64_t length, bool keepCopy, COJson** out) = 0;
    virtual int parseJson(const char* text, COJson** out) = 0;
    virtual int parseJson(const std::string& text, COJson** out) = 0;

    /// A file that starts with a byte-order mark is not valid.
    virtual int loadJsonFile(const std::string& path, COJson** out) = 0;
    /// `loadJsonFileSafely`, if `lock` is held. If not, it fails and leaves `*out` alone.
    virtual int loadLockedJsonFile(STExclusiveFile* lock, const std::string& path, COJson** out) = 0;
    /// When there is no file at `path`, reads the temporary file that an interrupted safe save left.
    virtual int loadJsonFileSafely(const std::string& path, COJson** out) = 0;

    /// Writes compact text. A document that could not be loaded again, because it holds NaN or
    /// infinity or is nested too deeply, fails before the file is touched.
    virtual int saveJsonFile(COJson* json, const std::string& path, bool overwrite) = 0;
    /// `saveJsonFileSafely`, if `lock` is held.
    virtual int saveLockedJsonFile(STExclusiveFile* lock, COJson* json, const std::string& path, bool overwrite) = 0;
    /// Writes `path` + ".tmp", puts that on the disk and moves it over `path` in one step, so a
    /// failure leaves the old file. Without `overwrite`, neither file may exist; with it, whatever
    /// stands at the temporary name (a link, say) is removed and the temporary file made anew.
    virtual int saveJsonFileSafely(COJson* json, const std::string& path, bool overwrite) = 0;
    /// As `saveJsonFile`, but indented, with CR LF line ends.
    virtual int saveJsonFilePretty(COJson* json, const std::string& path, bool overwrite) = 0;

    /// Waits for the advisory lock on `path` + ".lock", against threads and processes alike. The
    /// record is never null, though its stream is after a failure; give it to `unlockJsonFile`.
    /// The lock file is created if need be and never emptied; a symbolic link there is refused.
    virtual STExclusiveFile* lockJsonFile(const std::string& path) = 0;
    /// The same as `lockJsonFile`.
    virtual STExclusiveFile* acquireJsonFileLock(const std::string& path) = 0;
    /// Releases and deletes the record, which may be null. The lock file stays.
    virtual void unlockJsonFile(STExclusiveFile* lock) = 0;

    /// Reads an object or array of any size, building only the targets that `schema` marks.
    ///
    /// A node of the schema is marked by a true "x-target", "target", "isTarget" or "$target"; without
    /// any mark the whole text is the target. An array's "maxItems" limits how many of its elements are
    /// built. `callback` gets each target that meets its node's "required", "$required", "minItems" and
    /// "maxItems", and copies what it keeps. A target that is a member arrives, and is checked, wrapped
    /// in an object under its name.
    virtual int readJsonFileWithSchema(const std::string& path, std::function<void(ICOJsonValue*)> callback,
                                       ICOJsonValue* schema) = 0;
    /// Reads an object or array of any size, building only the targets that `handler` asks for.
    /// A null `handler`, which is what the handler factory makes, reads nothing and is not valid.
    virtual int readJsonFileEvents(const std::string& path, ICSJsonReaderEventHandler* handler) = 0;
    /// The same two for a text, up to its first zero byte.
    virtual int readJsonStringWithSchema(const std::string& text, std::function<void(ICOJsonValue*)> callback,
                                         ICOJsonValue* schema) = 0;
    virtual int readJsonStringEvents(const std::string& text, ICSJsonReaderEventHandler* handler) = 0;

    /// Creates a writer and begins writing. Whatever the result, end it with `closeJsonWriter`.
    virtual int openJsonWriter(const std::string& path, bool overwrite, bool append, bool pretty,
                               ICSJsonWriter** out) = 0;
    /// Ends writing and deletes the writer.
    virtual int closeJsonWriter(ICSJsonWriter* writer) = 0;
};

class QZ_API ICSJsonServiceFactory : public ICSFactory {
public:
    virtual ICSJsonService* create() = 0;
};

class QZ_API CSJsonServiceFactory : public QZ::CSBoundFactory<ICSJsonServiceFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSJsonService* create() override;
};
