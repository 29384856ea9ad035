/*
 * Wraps file access, JSON loading, schema checks and error reporting for saving and loading, using
 * services obtained from one app. Methods that return int give 0 on success; other results are
 * handed up unchanged, so callers can chain steps and stop at the first error. A handler's schema
 * text goes through `parseSchema`, which fills the info that `checkSchema` and `matches` then work
 * on. Blocks come back as pointers into the document they were taken from, which must outlive
 * them.
 */
#include "persistence/context.h"

#include <qz/core/libqz_log.h>

#include "platform/file_system.h"
#include "platform/replacing_file.h"

namespace persistence {

// The last three initializers read the member `app`, so it must stay declared before them: members
// are initialized in the order of their declaration, whatever the order here.
Context::Context(QZ::ICSAppFactory* appFactory)
    : app(appFactory),
      helper(app->obtainCSJsonForwardCompatibleSaveLoadHelperFactory()->create()),
      files(app->obtainCSFileServiceFactory()->create()),
      json(app->obtainCSJsonServiceFactory()->create()) {}

void Context::log(const std::string& line, bool isCritical) {
    const std::string text = "json | json_forward_compatible_save_load:" + line;
    if (isCritical)
        qzLogCritical(text);
    else
        qzLog(text, QZ::EventLogger::VerboseLevel::Normal);
}

// `logLine` goes to the log and `message` to the app. The `::` is needed, as a plain `fail` would
// find this method instead of the free function.
int Context::fail(const std::string& logLine, std::string message) const {
    log(logLine);
    return ::fail(app, std::move(message));
}

int Context::failForNull(const std::string& what) const {
    qzAssert(false);
    return fail("missing: " + what, "Missing " + what);
}

// Hands `result` back untouched, so a call can be wrapped in place; it adds a log line but reports
// no message of its own.
int Context::logged(int result, const std::string& logLine) {
    if (result != 0) log(logLine);
    return result;
}

int Context::checkPlainName(const std::string& name) const {
    // The length is spelled out because the literal holds a NUL, at which a string_view made
    // without it would end. Both separators are refused on every platform: "a/b" and "a\b" fail,
    // while "a..b" passes.
    constexpr std::string_view kForbidden("/\\\0", 3);
    if (!name.empty() && name != "." && name != ".." && name.find_first_of(kForbidden) == std::string::npos) return 0;
    return fail("invalid_name: " + name, "Not a plain name: " + name);
}

int Context::readText(const std::string& path, std::string& content) const {
    const auto stream = newStream();
    if (const int error = stream->openFile(path, OpenType::Read, false)) return error;
    return stream->readAll(content);
}

int Context::readBytes(const std::string& path, std::string& bytes) const {
    const auto stream = newStream();
    if (const int error = stream->openFile(path, OpenType::Read, true, false)) return error;
    return stream->readAll(bytes);
}

int Context::writeBytes(const std::string& path, std::string_view bytes) const {
    const auto stream = newStream();
    int error = stream->openFile(path, OpenType::Write, true);
    if (error == 0) error = stream->write(bytes.data(), bytes.size());
    // Closing counts towards the result, since an error may show only when the file is closed.
    if (error == 0) error = stream->closeFile();
    return error;
}

int Context::removeIfPresent(const std::string& path) const {
    // One call where the name is free or holds a file or a link, as it nearly always does.
    const platform::SystemError removed = platform::removeFile(path);
    // A missing parent folder counts as success too: nothing is there to remove.
    if (!platform::failed(removed) || removed == platform::SystemError::FileNotFound ||
        removed == platform::SystemError::PathNotFound) {
        return 0;
    }
    if (platform::isLink(path)) {
        const platform::SystemError error = platform::removeFile(path);
        if (!platform::failed(error)) return 0;
        return fail("remove_failed:" + std::to_string(static_cast<uint32_t>(error)) + ": " + path,
                    "Error removing file.\r\n" + path);
    }
    // What `isFile` denies, such as a folder, stays in place and gives 0.
    return files->isFile(path) ? files->removeFile(path) : 0;
}

int Context::writeNew(const std::string& path, const std::function<int(const std::string&)>& write) const {
    // Lives until `write` has returned. The callback gets the path for reopening this file, which
    // need not be `path`.
    const platform::NewFile file(path);
    const std::optional<std::string> reopened = file.reopenPath().toHostPath();
    if (!file || !reopened) return fail("create_failed: " + path, "Cannot open file.\r\n" + path);
    return write(*reopened);
}

int Context::rename(const std::string& source, const std::string& destination) const {
    const platform::SystemError error = platform::renameFile(source, destination);
    // A rename cannot cross file systems, so the file service moves the file instead, and its
    // result is returned as it is.
    if (error == platform::SystemError::NotSameDevice) return files->moveFile(source, destination);
    if (!platform::failed(error)) return 0;
    return fail("rename_failed:" + std::to_string(static_cast<uint32_t>(error)) + ": " + source,
                "Error moving file.\r\n" + source + "\r\n" + destination);
}

// On POSIX systems, flushing a file does not make its name durable; a new or renamed entry needs a
// flush of its folder as well.
int Context::flushFolder(const std::string& folder) const {
    const platform::SystemError error = platform::flushDirectory(folder);
    if (!platform::failed(error)) return 0;
    return fail("flush_folder_failed:" + std::to_string(static_cast<uint32_t>(error)) + ": " + folder,
                "Failed to flush file.\r\n" + folder);
}

// Gives 0 for an empty file, a folder and a missing path alike, so 0 does not tell whether the
// file exists.
size_t Context::sizeOf(const std::string& path) {
    const auto status = platform::fileStatus(path);
    return status && !status->isDirectory ? static_cast<size_t>(status->size) : 0;
}

int Context::checkNotSpecial(const std::string& path) const {
    // Opening a FIFO to read or to write waits for its other end, without a bound.
    if (!platform::holdsSpecialFile(path)) return 0;
    return fail("not_a_regular_file: " + path, "Not a regular file: " + path);
}

int Context::loadJson(const std::string& path, Document& document) const {
    if (const int error = checkNotSpecial(path)) return error;
    COJson* loaded = nullptr;
    const int error = json->loadJsonFile(path, &loaded);
    // Takes ownership even when loading failed, so the previous content of `document` is gone by
    // then; only a special file leaves it untouched.
    document.reset(loaded);
    return error;
}

std::vector<Json> Context::sortedBlocks(Json document) const {
    std::vector<Json> blocks = blocksOf(document);
    if (blocks.size() < 2) return blocks;
    // Stored versions need not be ordered consistently, which this sort survives.
    std::vector<std::pair<std::string, Json>> versioned;
    versioned.reserve(blocks.size());
    // Reads each version once, not at every comparison. The sort is stable: blocks of versions 2,
    // 1, 2 come out as 1, then the first 2, then the second.
    for (Json block : blocks) versioned.emplace_back(QZ::Json::textOf(*block, keywords::kVersion), block);
    sortStably(versioned, [&](const auto& first, const auto& second) {
        return helper->compareVersions(first.first, second.first) < 0;
    });
    std::vector<Json> sorted;
    sorted.reserve(versioned.size());
    for (const auto& [version, block] : versioned) sorted.push_back(block);
    return sorted;
}

std::string Context::latestVersion(Json document) const {
    const std::vector<Json> blocks = sortedBlocks(document);
    return blocks.empty() ? std::string() : versionOf(blocks.back());
}

// With several meta blocks, the one of the lowest version wins, wherever it stands in the
// document; without one, the result is null.
Json Context::metaBlock(Json document) const {
    const std::vector<Json> blocks = sortedBlocks(document);
    const auto found = std::ranges::find_if(blocks, isMeta);
    return found != blocks.end() ? *found : nullptr;
}

// Expects a fresh `info`, because the lists are appended to. After an error it is left partly
// filled.
int Context::parseSchema(const std::string& text, std::vector<std::string> reusables, STHandlerSchemaInfo& info) const {
    const auto parse = [&](const std::string& source, Document& document) {
        document = std::make_unique<COJson>(source);
        if (document->getIsValidJson()) return 0;
        return fail("prepare_handler_json_schema_info:failed_to_parse_json_schema:" + source,
                    "Failed to parse json schema.");
    };
    for (std::string& builtIn : helper->obtainReusableJsonSchemas()) reusables.push_back(std::move(builtIn));
    if (const int error = parse(text, info.schema)) return error;
    for (const std::string& reusable : reusables) {
        if (const int error = parse(reusable, info.reusables.emplace_back())) return error;
    }
    // Made only after every text has parsed, since it is handed pointers to documents that `info`
    // owns.
    info.prepared = std::make_unique<PreparedSchema>(*helper, info.schema.get(), pointersTo(info.reusables));
    // Made outside any scratch scope of the schema, so they last as long as it.
    const std::vector<Json> blocks = blocksOf(info.schema.get());
    for (const PreparedSchema::Block& block : info.prepared->ordered()) {
        // `position` counts blocks in document order. With versions 2, 1 in the document,
        // `ordered()` yields positions 1, 0, so the sorted list is blocks[1], blocks[0] and the
        // latest version is 2.
        info.sortedBlocks.push_back(blocks[block.position]);
        info.versions.insert(block.version);
    }
    if (!info.sortedBlocks.empty()) info.latestVersion = info.prepared->ordered().back().version;
    return 0;
}

int Context::checkSchema(STHandlerSchemaInfo& info, const std::string& step) const {
    // The verdict is kept apart from the fact that it was reached, so an invalid schema is also
    // validated just once, yet fails every call under its own `step`.
    if (!info.isValidated) {
        const auto validator = own(app->obtainCSJsonSchemaValidatorFactory()->create());
        info.isValid = validator->validateSchema(info.schema.get(), pointersTo(info.reusables));
        info.isValidated = true;
    }
    if (info.isValid) return 0;
    return fail(step + ":json_schema_invalid: \r\n" + info.schema->obtainJsonString(), "Json schema is invalid.");
}

// Needs an `info` that `parseSchema` completed, as `prepared` is dereferenced. A mismatch is
// logged and returned as false, without an error for the app.
bool Context::matches(const STHandlerSchemaInfo& info, Json content, ValidateMode mode) const {
    // As the validator of the interface checks, without making one for each object.
    const CheckResult result = checkContent(*info.prepared, Node::of(content), mode);
    if (result.detail == Detail::Success) return true;
    logValidation("validate_content:fail; errorMessage= " + messageOf(result));
    return false;
}

// Entering A, B, A fails at the second A. Both checks precede the push, so a refused uuid is not
// added; with a limit of 3, the fourth nested object is refused.
int Ancestry::enter(const Context& context, const std::string& uuid) {
    if (std::ranges::find(uuids_, uuid) != uuids_.end()) {
        return context.fail("object_cycle: " + uuid, "Object contains itself: " + uuid);
    }
    if (uuids_.size() == QZ::JsonForwardCompatible::kMaxObjectDepth) {
        return context.fail("objects_too_deep: " + uuid, "Objects are nested too deeply");
    }
    uuids_.push_back(uuid);
    return 0;
}

std::vector<std::string> listOf(Json meta, const char* key) {
    // A null `meta` is allowed, but one that is present must have the key.
    qzAssert(!meta || meta->hasJsonValue(key));
    return stringsOf(memberOf(meta, key));
}

// Accepts either separator: "a/b\c" gives "a/b", and a bare "c" gives an empty string.
std::string parentOf(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

std::map<std::string, DeclaredType> childTypesOf(SaveHandler& handler) {
    std::map<std::string, DeclaredType> types;
    for (const auto& [id, meta] : handler.obtainSubHandlerMetas()) {
        // The returned map owns the handlers, so they last only as long as it does.
        types[id] = {own(meta.handler), meta.title, meta.description};
    }
    return types;
}

}  // namespace persistence
