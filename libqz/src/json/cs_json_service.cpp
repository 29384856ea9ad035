/*
 * Parses JSON texts and reads, writes and locks JSON files, returning 0 or an error code. Parsing
 * and plain loading put a new document in *out, which the caller owns even if the text was not
 * valid. The safe save writes a temporary file beside the target, flushes it and moves it into
 * place, and the safe load falls back on that same file when the target is missing. The event and
 * schema readers pass their input to a handler and return no document.
 */
#include <algorithm>
#include <cmath>

#include <qz/files/ics_file_service.h>
#include <qz/files/ics_file_stream.h>
#include <qz/json/ics_json_service.h>

#include "core/errors.h"
#include "core/lock_file.h"
#include "json/cs_json_schema_event_handler.h"
#include "json/document.h"
#include "json/event_reader.h"
#include "json/json_files.h"
#include "json/messages.h"
#include "platform/file_system.h"

namespace {

using namespace QZ::Json;

// Saving and loading must agree on this name, or loadJsonFileSafely() would not find a version
// whose final move did not happen.
std::string temporaryPathOf(const std::string& path) {
    return path + ".tmp";
}

// lockJsonFile() returns a record even when it gets no lock; a null stream is what tells.
bool isHeld(const STExclusiveFile* lock) {
    return lock && lock->stream;
}

/// Whether `value`, found inside `depth` containers, prints as text that parses again.
bool isStorable(const Value& value, size_t depth = 0) {
    // Infinity and NaN have no form in JSON, so a tree that holds one is refused.
    if (!value.IsObject() && !value.IsArray()) return !value.IsDouble() || std::isfinite(value.GetDouble());
    // Only containers count towards the limit. If it were 2, [[1]] would pass, with containers at
    // depths 0 and 1, and [[[1]]] would fail at depth 2. The test also bounds the recursion.
    if (depth == kMaxDepth) return false;
    const auto isStorableChild = [depth](const Value& child) { return isStorable(child, depth + 1); };
    if (value.IsArray()) return std::all_of(value.Begin(), value.End(), isStorableChild);
    return std::ranges::all_of(membersOf(value), isStorableChild, &Value::Member::value);
}

class CSJsonService final : public ICSJsonService {
public:
    explicit CSJsonService(QZ::ICSAppFactory* app) : app_(app) {}

    int parseJson(const COBuffer* buffer, COJson** out) override { return parse(out, buffer); }
    int parseJson(const char* data, uint64_t length, bool keepCopy, COJson** out) override {
        return parse(out, data, length, keepCopy);
    }
    int parseJson(const char* text, COJson** out) override { return parse(out, text); }
    int parseJson(const std::string& text, COJson** out) override { return parse(out, text); }

    int loadJsonFile(const std::string& path, COJson** out) override { return load(path, path, out); }

    // Without the lock *out is left as it was, so the caller must look at the result before using
    // it.
    int loadLockedJsonFile(STExclusiveFile* lock, const std::string& path, COJson** out) override {
        return isHeld(lock) ? loadJsonFileSafely(path, out) : failFor(kNotLocked, path);
    }

    int loadJsonFileSafely(const std::string& path, COJson** out) override {
        const std::string temporary = temporaryPathOf(path);
        // The temporary file is read only if the target is missing; when both exist, the target
        // wins. Errors name the path that was asked for.
        return load(!files()->isFile(path) && files()->isFile(temporary) ? temporary : path, path, out);
    }

    // Writes into the file itself, so an interrupted write can leave it cut short.
    // saveJsonFileSafely() keeps the old version in place until the new one is complete.
    int saveJsonFile(COJson* json, const std::string& path, bool overwrite) override {
        if (const int error = checkSavable(json, path, overwrite)) return error;
        return write<CompactPrinter>(*json, path);
    }

    int saveLockedJsonFile(STExclusiveFile* lock, COJson* json, const std::string& path, bool overwrite) override {
        return isHeld(lock) ? saveJsonFileSafely(json, path, overwrite) : failFor(kNotLocked, path);
    }

    int saveJsonFileSafely(COJson* json, const std::string& path, bool overwrite) override {
        const std::string temporary = temporaryPathOf(path);
        // The target needs its own test because checkSavable() is given the temporary name.
        // Without overwrite, a temporary file left from earlier therefore refuses the save too.
        if (!overwrite && files()->isFile(path)) return failFor(kAlreadyExists, path);
        if (const int error = checkSavable(json, temporary, overwrite)) return error;
        // The temporary file is made anew, so that nothing planted at its name (a link to another
        // file, say) is written through.
        static_cast<void>(platform::removeFile(temporary));
        // The x makes the open fail if something has taken the name again since the removal.
        if (const int error = write<CompactPrinter>(*json, temporary, "wx")) return error;
        // The content must be on the disk before the move; otherwise a power failure could leave
        // the name on a file without its data.
        if (const int error = flushToDisk(temporary)) return error;
        // One replacing move: there is no moment at which neither version has the name.
        return files()->moveFile(temporary, path);
    }

    int saveJsonFilePretty(COJson* json, const std::string& path, bool overwrite) override {
        if (const int error = checkSavable(json, path, overwrite)) return error;
        return write<PrettyPrinter>(*json, path);
    }

    // The lock sits on a file of its own because a safe save replaces the target, and a lock on
    // the target would stay with the replaced file. The record must be given back to
    // unlockJsonFile().
    STExclusiveFile* lockJsonFile(const std::string& path) override {
        return new STExclusiveFile(openLockFile(path + ".lock"));
    }

    STExclusiveFile* acquireJsonFileLock(const std::string& path) override { return lockJsonFile(path); }

    // Takes over the record and deletes it, so the pointer must not be used again. Null is
    // ignored.
    void unlockJsonFile(STExclusiveFile* lock) override {
        if (const auto record = own(lock)) qzCloseFileExclusive(*record);
    }

    int readJsonFileWithSchema(const std::string& path, std::function<void(ICOJsonValue*)> callback,
                               ICOJsonValue* schema) override {
        // The handler lives for this call alone, and the callback runs before the call returns.
        CSJsonSchemaEventHandler handler(std::move(callback), schema);
        return readJsonFileEvents(path, &handler);
    }

    int readJsonFileEvents(const std::string& path, ICSJsonReaderEventHandler* handler) override {
        const auto input = FileInput::open(path);
        if (!input) return failFor(kCannotOpenToRead, path);
        // The handler factory makes none, which a host may pass on.
        return handler && readEvents(input->stream(), *handler) ? 0 : failFor(kNotValid, path);
    }

    int readJsonStringWithSchema(const std::string& text, std::function<void(ICOJsonValue*)> callback,
                                 ICOJsonValue* schema) override {
        CSJsonSchemaEventHandler handler(std::move(callback), schema);
        return readJsonStringEvents(text, &handler);
    }

    int readJsonStringEvents(const std::string& text, ICSJsonReaderEventHandler* handler) override {
        // The stream ends at the first zero byte, so anything behind one in the text is not read.
        rapidjson::StringStream input(text.c_str());
        return handler && readEvents(input, *handler) ? 0 : fail(app_, kNotValidString);
    }

    int openJsonWriter(const std::string& path, bool overwrite, bool append, bool pretty,
                       ICSJsonWriter** out) override {
        *out = app_->obtainCSJsonWriterFactory()->create(path, overwrite, append, pretty);
        // The writer is handed out before its start is known to succeed, so after an error it
        // still has to go to closeJsonWriter().
        return (*out)->beginWriting();
    }

    // The writer is deleted once endWriting() has given its result.
    int closeJsonWriter(ICSJsonWriter* writer) override { return writer ? own(writer)->endWriting() : 0; }

private:
    template <class... Source>
    int parse(COJson** out, const Source&... source) {
        *out = new COJson(source...);
        return (*out)->getIsValidJson() ? 0 : fail(app_, kNotValid);
    }

    int load(const std::string& source, const std::string& reportedPath, COJson** out) {
        *out = new COJson();
        const auto input = FileInput::open(source);
        if (!input) return failFor(kCannotOpenToRead, reportedPath);
        // A text in memory is tried with the quick parse first and read again if a number is too
        // large. This stream is read once, so the slower parse that takes such numbers is asked
        // for at once.
        return Access::parse(input->stream(), **out, true) == Parsed::kValid ? 0 : failFor(kNotValid, reportedPath);
    }

    // Has to come before the file is opened, since opening with w empties what is there. A null
    // document is reported as one that cannot be written.
    int checkSavable(const COJson* json, const std::string& path, bool overwrite) {
        if (!overwrite && files()->isFile(path)) return failFor(kAlreadyExists, path);
        return json && isStorable(Access::valueOf(*json)) ? 0 : failFor(kCannotWrite, path);
    }

    template <template <class> class Printer>
    int write(const COJson& json, const std::string& path, const char* mode = "w") {
        const auto output = FileOutput::open(path, mode);
        if (!output) return failFor(kCannotOpenToWrite, path);
        // The result of close() counts as well, because buffered output may fail to reach the file
        // only then.
        return print<Printer>(Access::valueOf(json), *output) && output->close() ? 0 : failFor(kCannotWrite, path);
    }

    int flushToDisk(const std::string& path) {
        const auto stream = own(app_->obtainCSFileStreamFactory()->create());
        if (const int error = stream->openFile(path, QZ::FileStream::OpenType::Read, false)) return error;
        return stream->flushToDisk(path);
    }

    std::unique_ptr<ICSFileService> files() { return own(app_->obtainCSFileServiceFactory()->create()); }

    int failFor(const char* message, const std::string& path) { return fail(app_, withPath(message, path)); }

    QZ::ICSAppFactory* const app_;
};

}  // namespace

ICSJsonService* CSJsonServiceFactory::create() {
    return new CSJsonService(app_);
}
