#pragma once

#include <functional>
#include <map>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>

#include <qz/files/ics_file_service.h>
#include <qz/files/ics_file_stream.h>
#include <qz/json/ics_json_service.h>
#include <qz/persistence/ics_json_forward_compatible_save_load.h>
#include <qz/persistence/ics_json_forward_compatible_save_load_helper.h>
#include <qz/persistence/ics_json_schema_validator.h>
#include <qz/text/ics_data_converter.h>

#include "core/errors.h"
#include "core/own.h"
#include "persistence/grammar.h"
#include "persistence/template_matcher.h"

namespace persistence {

using QZ::FileStream::OpenType;
using QZ::JsonForwardCompatible::State;
using QZ::JsonSchemaValidator::ValidateMode;
using SaveHandler = ICSJsonForwardCompatibleSaveHandler;
using LoadHandler = ICSJsonForwardCompatibleLoadHandler;

enum class UseCase { Package, Directory, SingleLevel, MultipleLevel };

inline constexpr char kObjectVersion[] = "ObjectVersion";
inline constexpr char kResourceUuids[] = "ResourceUUIDs";
inline constexpr char kChildObjectUuids[] = "ChildObjectUUIDs";

/// The parsed template of one type. A lookup leaves a handle in a document for as long as that
/// lives, so saves and loads read these within `QZ::Json::ScratchHandles`.
struct STHandlerSchemaInfo {
    Document schema;
    std::vector<Document> reusables;
    /// What every check of content against these shares, made with them.
    std::unique_ptr<PreparedSchema> prepared;
    /// The blocks of `schema` in version order, whose handles last as long as it.
    std::vector<Json> sortedBlocks;
    std::string latestVersion;
    std::unordered_set<std::string> versions;  ///< Those of every block.
    bool isValidated = false;
    bool isValid = false;
};

/// What the operations of one service share: collaborators, templates and the way to fail.
class Context {
public:
    explicit Context(QZ::ICSAppFactory* appFactory);

    ICSDataConverter& converter() const { return *app->obtainCSDataConverterFactory()->obtainCSDataConverter(); }
    std::unique_ptr<ICSFileStream> newStream() const { return own(app->obtainCSFileStreamFactory()->create()); }

    static void log(const std::string& line, bool isCritical = true);
    [[nodiscard]] int fail(const std::string& logLine, std::string message) const;
    [[nodiscard]] int failForNull(const std::string& what) const;
    /// Logs the line if `result` is an error, and returns `result`.
    static int logged(int result, const std::string& logLine);
    /// Refuses a name from stored data that, as a file name, would lead out of its folder.
    [[nodiscard]] int checkPlainName(const std::string& name) const;

    /// Refuses a path that names a FIFO, a device or a socket; a missing one passes.
    [[nodiscard]] int checkNotSpecial(const std::string& path) const;
    /// Removes the file at `path`, or the link itself where one stands there, so that writing the name
    /// afresh never follows a link planted at it.
    int removeIfPresent(const std::string& path) const;
    /// Makes a file anew at `path`, never through a link or a file put there meanwhile, and has
    /// `write` fill it through another path to the same file. Returns 0 or the error id.
    int writeNew(const std::string& path, const std::function<int(const std::string& reopened)>& write) const;
    int readText(const std::string& path, std::string& content) const;
    int readBytes(const std::string& path, std::string& bytes) const;
    int writeBytes(const std::string& path, std::string_view bytes) const;
    /// Replaces `destination` in one step without waiting for the disk; `flushFolder` makes the names
    /// of many such renames into one folder last together. Across file systems it is a move.
    int rename(const std::string& source, const std::string& destination) const;
    int flushFolder(const std::string& folder) const;
    /// The size of a regular file, or 0.
    static size_t sizeOf(const std::string& path);
    int loadJson(const std::string& path, Document& document) const;

    std::vector<Json> sortedBlocks(Json document) const;
    std::string latestVersion(Json document) const;
    /// The first block marked as meta, or null.
    Json metaBlock(Json document) const;

    int parseSchema(const std::string& text, std::vector<std::string> reusables, STHandlerSchemaInfo& info) const;
    bool matches(const STHandlerSchemaInfo& info, Json content, ValidateMode mode) const;

    /// The valid template of the handler's class, which is parsed and checked only once.
    template <class Handler>
    int obtainSchema(Handler& handler, const std::string& step, STHandlerSchemaInfo*& info) {
        const std::string key = typeid(handler).name();
        auto cached = schemas.find(key);
        if (cached == schemas.end()) {
            STHandlerSchemaInfo parsed;
            const std::string text = handler.obtainJsonSchema();
            if (const int error = parseSchema(text, handler.obtainReusableJsonSchemas(), parsed)) return error;
            cached = schemas.emplace(key, std::move(parsed)).first;
        }
        info = &cached->second;
        return checkSchema(*info, step);
    }

    QZ::ICSAppFactory* const app;
    const std::unique_ptr<ICSJsonForwardCompatibleSaveLoadHelper> helper;
    const std::unique_ptr<ICSFileService> files;
    const std::unique_ptr<ICSJsonService> json;
    std::unordered_map<std::string, STHandlerSchemaInfo> schemas;

private:
    int checkSchema(STHandlerSchemaInfo& info, const std::string& step) const;
};

/// The objects between the root and the one being saved or loaded.
class Ancestry {
public:
    /// Fails for a cycle, and for too many levels.
    int enter(const Context& context, const std::string& uuid);
    void leave() { uuids_.pop_back(); }

private:
    std::vector<std::string> uuids_;
};

/// The strings of an array that every meta block should have.
std::vector<std::string> listOf(Json meta, const char* key);

/// What comes before the last separator of either kind.
std::string parentOf(const std::string& path);

struct DeclaredType {
    std::unique_ptr<SaveHandler> handler;
    std::string title;
    std::string description;
};

/// The possible child types of a handler, by type identifier.
std::map<std::string, DeclaredType> childTypesOf(SaveHandler& handler);

}  // namespace persistence
