#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include <zlib.h>

#include "persistence/stores.h"
#include "platform/directory_reader.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"

namespace persistence {
namespace {

int writeAndFlush(const Context& context, COJson& document, const std::string& path) {
    if (const int error = context.json->saveJsonFilePretty(&document, path, true)) return error;
    return context.newStream()->flushToDisk(path);
}

/// The text that `ICSJsonService::saveJsonFilePretty` writes of `document`, or none for a document
/// that it refuses: nested too deep, or holding a number that is not finite.
std::optional<std::string> fileTextOf(COJson& document) {
    if (!QZ::Json::Place::of(document).printedSize()) return std::nullopt;
    const std::string text = document.obtainJsonStringPretty();
    // Files hold CR LF, as the service writes them; no string holds a line end of its own.
    std::string withReturns;
    withReturns.reserve(text.size() + text.size() / 8);
    for (const char byte : text) {
        if (byte == '\n') withReturns += '\r';
        withReturns += byte;
    }
    return withReturns;
}

/// Compresses texts into gzip members (RFC 1952) with the header that the data converter writes: no
/// name, no time, no system. One stream serves all the documents of a save, reset for each, since
/// setting one up costs more than compressing a small document.
class Gzipper {
public:
    Gzipper() {
        isReady_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, kMemoryLevel,
                                Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Gzipper() {
        if (isReady_) deflateEnd(&stream_);
    }
    Gzipper(const Gzipper&) = delete;
    Gzipper& operator=(const Gzipper&) = delete;

    /// Empty where the text is beyond what one call takes or zlib fails.
    std::string compress(std::string_view text) {
        if (!isReady_ || text.size() > UINT_MAX / 2 || deflateReset(&stream_) != Z_OK) return {};
        gz_header header{};
        header.os = 0;
        if (deflateSetHeader(&stream_, &header) != Z_OK) return {};
        std::string compressed(deflateBound(&stream_, static_cast<uLong>(text.size())), '\0');
        // zlib reads the input without writing it, whatever its declaration says.
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream_.avail_in = static_cast<uInt>(text.size());
        stream_.next_out = reinterpret_cast<Bytef*>(compressed.data());
        stream_.avail_out = static_cast<uInt>(compressed.size());
        if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) return {};
        compressed.resize(stream_.total_out);
        return compressed;
    }

private:
    static constexpr int kGzipWindow = 16 + MAX_WBITS;
    static constexpr int kMemoryLevel = 8;

    z_stream stream_{};
    bool isReady_ = false;
};

/// Writes `document` anew at `path`, flushed, and with `gzipper` its compressed text to `compressed`.
/// The text is written in one call through the file made here; a document that a file cannot hold, or
/// a write that fails, takes the JSON service's way, which reports it as for any other file.
int writeNewAndFlush(const Context& context, COJson& document, const std::string& path, Gzipper* gzipper,
                     std::string& compressed) {
    if (const std::optional<std::string> text = fileTextOf(document)) {
        platform::NewFile file(path);
        if (file && file.write(*text) && file.flushToDisk() && file.close()) {
            if (gzipper) compressed = gzipper->compress(*text);
            return 0;
        }
    }
    return context.writeNew(path,
                            [&](const std::string& reopened) { return writeAndFlush(context, document, reopened); });
}

int replaceInOneStep(const Context& context, COJson& document, const std::string& path) {
    const std::string temporary = path + ".tmp";
    int error = context.removeIfPresent(temporary);
    // Starting from a copy keeps the permissions.
    if (error == 0) error = context.files->copyFile(path, temporary, false);
    if (error == 0) error = writeAndFlush(context, document, temporary);
    if (error == 0) error = context.files->moveFile(temporary, path);
    if (error != 0) ignoreError(context.app, context.removeIfPresent(temporary));
    return error;
}

/// A document without a copy has its copy made anew in any case, so a link or a FIFO in the place of
/// one goes, and is never opened.
int markOutdated(const Context& context, const std::string& compressedCopy) {
    if (!platform::isRegularFile(compressedCopy)) return context.removeIfPresent(compressedCopy);
    if (isOutdated(compressedCopy)) return 0;
    return context.newStream()->openFile(compressedCopy, OpenType::Write, true);
}

bool isUuid(std::string_view text) {
    constexpr size_t kLength = 36;
    if (text.size() != kLength) return false;
    for (size_t index = 0; index < kLength; ++index) {
        const bool isDash = index == 8 || index == 13 || index == 18 || index == 23;
        if (isDash ? text[index] != '-' : !std::isxdigit(static_cast<unsigned char>(text[index]))) return false;
    }
    return true;
}

/// A package load unpacks into a folder of its own, which a kill leaves behind. Two calls on one work
/// directory do not run at once, so any such folder is left over.
void removeEndedUnpacking(const Context& context, const WorkDirectory& work) {
    for (const std::string& name : context.files->listDirectories(work.root)) {
        const std::string_view prefix = kUnpackPrefix;
        if (!name.starts_with(prefix) || !isUuid(std::string_view(name).substr(prefix.size()))) continue;
        ignoreError(context.app, context.files->removeDirectory(work.inside(name), true));
    }
}

}  // namespace

std::optional<Listing> Listing::of(const std::string& folder) {
    auto reader = platform::DirectoryReader::open(platform::NativePath(folder));
    if (!reader) return std::nullopt;
    Listing listing;
    while (std::optional<platform::DirectoryEntry> entry = reader->next()) {
        listing.entries_.emplace(std::move(entry->name), std::make_pair(entry->type, entry->isLink));
    }
    if (reader->hasFailed()) return std::nullopt;
    return listing;
}

bool Listing::mayBeSpecial(const std::string& name) const {
    const auto entry = entries_.find(name);
    return entry != entries_.end() && entry->second.first == platform::DirectoryEntry::Type::Device;
}

bool Listing::isPlainFile(const std::string& name) const {
    const auto entry = entries_.find(name);
    return entry != entries_.end() && entry->second.first == platform::DirectoryEntry::Type::File &&
           !entry->second.second;
}

std::string nameOf(const std::string& path) {
    return path.substr(path.find_last_of("\\/") + 1);
}

int createSaveLoadDirectories(const Context& context, const WorkDirectory& work, UseCase useCase) {
    if (work.root.empty()) return context.failForNull("work directory");
    // The service writes, lists and removes in its own folders: a link in place of one would lead it
    // to the files of another folder.
    for (const std::string& folder : {work.jsonDirectory(), work.jsonZipDirectory(), work.resourceZipDirectory()}) {
        if (platform::isLink(folder))
            return context.fail("folder_is_a_link: " + folder, "Not a regular folder: " + folder);
    }
    removeEndedUnpacking(context, work);
    if (const int error = context.files->createDirectory(work.jsonDirectory())) return error;
    if (useCase == UseCase::Package) {
        if (const int error = context.files->createDirectory(work.jsonZipDirectory())) return error;
        if (const int error = context.files->createDirectory(work.resourceZipDirectory())) return error;
    }
    return completeInterruptedSave(context, work);
}

int saveJsonDurably(const Context& context, COJson& document, const std::string& path) {
    if (platform::isRegularFile(path)) return replaceInOneStep(context, document, path);
    // A link stays, and the file behind it is replaced in one step as well.
    const std::optional<std::string> target = platform::linkTarget(path).toHostPath();
    if (target && *target != path && platform::isRegularFile(*target)) {
        return replaceInOneStep(context, document, *target);
    }

    // A new file has nothing to lose, and a move would put a file in the place of a device.
    const int error = writeAndFlush(context, document, path);
    if (error != 0 && platform::isRegularFile(path)) ignoreError(context.app, context.files->removeFile(path));
    return error;
}

namespace {

constexpr char kStaged[] = ".pending";

/// Lists the documents of a save whose new versions all stand beside the former ones, flushed: once
/// it is in place, the save is as good as done, and any call that meets it completes it.
std::string commitFile(const WorkDirectory& work) {
    return work.metaFile() + ".commit";
}

std::string stagedMetaFile(const WorkDirectory& work) {
    return work.metaFile() + ".tmp";
}

int stageMetaFile(const Context& context, const WorkDirectory& work, const STSaveInfo& info) {
    const size_t files =
        info.documents.size() + info.newResources.size() + info.reusedObjects.size() + info.reusedResources.size() + 1;
    COJson meta;
    meta.writeBool("ForwardCompatible", true);
    meta.writeString("Version", info.metaVersion);
    meta.writeString(kRootObjectUuid, info.rootUuid);
    meta.writeInt("NumberOfFiles", static_cast<int>(files));

    return context.writeNew(stagedMetaFile(work), [&](const std::string& temporary) {
        if (const int error = context.json->saveJsonFilePretty(&meta, temporary, true)) return error;
        return Context::logged(context.newStream()->flushToDisk(temporary), "save_mata:flush_disk_fail");
    });
}

int commit(const Context& context, const WorkDirectory& work, const STSaveInfo& info) {
    COJson list;
    list.writeArray();
    for (const auto& [uuid, document] : info.documents) list.addArrayItem()->writeString(uuid);
    const std::string temporary = commitFile(work) + ".tmp";
    int error = context.writeNew(temporary, [&](const std::string& reopened) {
        if (const int failure = context.json->saveJsonFile(&list, reopened, true)) return failure;
        return context.newStream()->flushToDisk(reopened);
    });
    // The move returns once the new name is on disk.
    if (error == 0) error = context.files->moveFile(temporary, commitFile(work));
    if (error != 0) ignoreError(context.app, context.removeIfPresent(temporary));
    return error;
}

/// The documents that the commit list names. The list is made once every staged document is
/// flushed, and every call removes what an unfinished save staged, so a list that has been damaged
/// since stands for all the staged documents there are.
std::vector<std::string> committedUuids(const Context& context, const WorkDirectory& work) {
    Document list;
    if (succeeded(context.app, context.loadJson(commitFile(work), list)) && list->isArray()) {
        std::vector<std::string> uuids = stringsOf(list.get());
        const bool isPlain = std::ranges::all_of(
            uuids, [&](const std::string& uuid) { return succeeded(context.app, context.checkPlainName(uuid)); });
        if (isPlain && uuids.size() == list->obtainArraySize()) return uuids;
    }
    std::vector<std::string> uuids;
    for (std::string& name : context.files->listFiles(work.jsonDirectory())) {
        if (!name.ends_with(std::string(".json") + kStaged)) continue;
        name.resize(name.size() - std::strlen(".json") - std::strlen(kStaged));
        if (succeeded(context.app, context.checkPlainName(name))) uuids.push_back(std::move(name));
    }
    return uuids;
}

/// Puts the staged documents and meta file in the place of the former ones. Each step can be done
/// again, so a kill in the middle leaves the rest to the next call. A save that has just staged
/// `uuids` itself knows them to be there; a later call finds them through the commit list.
int switchToStaged(const Context& context, const WorkDirectory& work, std::optional<std::vector<std::string>> uuids) {
    const bool isJustStaged = uuids.has_value();
    if (!uuids) uuids = committedUuids(context, work);
    const bool keepsCopies = context.files->isDirectory(work.jsonZipDirectory());
    // Of a save that writes many documents, a missing copy is told by one listing.
    const std::optional<Listing> copies =
        keepsCopies && uuids->size() > 1 ? Listing::of(work.jsonZipDirectory()) : std::nullopt;
    for (const std::string& uuid : *uuids) {
        const std::string staged = work.jsonFile(uuid) + kStaged;
        if (!isJustStaged && !platform::isRegularFile(staged)) continue;
        // The mark comes first: whatever fails next, no package can take the old copy.
        const std::string copy = work.jsonZipFile(uuid);
        const bool hasCopy = keepsCopies && (!copies || copies->holds(nameOf(copy)));
        if (const int error = hasCopy ? markOutdated(context, copy) : 0) return error;
        if (const int error = context.rename(staged, work.jsonFile(uuid))) return error;
    }
    if (platform::isRegularFile(stagedMetaFile(work))) {
        if (const int error = context.rename(stagedMetaFile(work), work.metaFile())) {
            return Context::logged(error, "save_mata:move_file_fail");
        }
    }
    // The new names last together before the commit list goes.
    if (const int error = context.flushFolder(work.jsonDirectory())) return error;
    return context.files->removeFile(commitFile(work));
}

void discardStaged(const Context& context, const WorkDirectory& work) {
    for (const std::string& name : context.files->listFiles(work.jsonDirectory())) {
        if (name.ends_with(kStaged)) ignoreError(context.app, context.files->removeFile(work.jsonDirectory() + name));
    }
}

}  // namespace

int completeInterruptedSave(const Context& context, const WorkDirectory& work) {
    if (platform::isFile(commitFile(work))) return switchToStaged(context, work, std::nullopt);
    discardStaged(context, work);
    return 0;
}

int saveToWorkDirectory(const Context& context, const WorkDirectory& work, const STSaveInfo& info,
                        CompressedDocuments* compressed) {
    // Every document goes beside the former one first, so that a kill or a failure before the commit
    // leaves the former content, and one after it the new.
    int error = 0;
    // A name that the listing shows free or holding a file needs no status call of its own.
    const std::optional<Listing> present = info.documents.size() > 1 ? Listing::of(work.jsonDirectory()) : std::nullopt;
    std::vector<std::string> staged;
    staged.reserve(info.documents.size());
    std::optional<Gzipper> gzipper;
    if (compressed) gzipper.emplace();
    for (auto entry = info.documents.begin(); error == 0 && entry != info.documents.end(); ++entry) {
        const std::string path = work.jsonFile(entry->first);
        error = !present || present->mayBeSpecial(nameOf(path)) ? context.checkNotSpecial(path) : 0;
        std::string copy;
        if (error == 0) {
            error = writeNewAndFlush(context, *entry->second, path + kStaged, gzipper ? &*gzipper : nullptr, copy);
        }
        if (error == 0) staged.push_back(entry->first);
        if (error == 0 && !copy.empty()) compressed->emplace(entry->first, std::move(copy));
    }
    if (error == 0) error = stageMetaFile(context, work, info);
    if (error == 0) error = commit(context, work, info);
    if (error != 0) {
        discardStaged(context, work);
        return error;
    }
    return switchToStaged(context, work, std::move(staged));
}

bool isOutdated(const std::string& compressedCopy) {
    const auto status = platform::fileStatus(compressedCopy);
    return status && !status->isDirectory && status->size == 0;
}

STMetaFileInfo loadMetaFile(const Context& context, const std::string& path) {
    STMetaFileInfo info;
    Document meta;
    if (!context.files->isFile(path))
        info.errorCode =
            context.fail("load_meta_file:get_meta_file_failed:" + path, "Failed to load file, Meta File is missing");
    else if (!succeeded(context.app, context.loadJson(path, meta)))
        info.errorCode = context.fail("load_meta_file:parse_meta_file_failed:" + path,
                                      "Failed to load file, Meta File is in wrong format");
    if (info.errorCode != 0) return info;

    info.forwardCompatible = meta->obtainBool("ForwardCompatible", false);
    if (Json version = memberOf(meta.get(), "Version")) {
        info.version = version->isNumber() ? std::to_string(version->obtainDouble()) : version->obtainString();
    }
    info.rootObjectUUID = textOf(meta.get(), kRootObjectUuid);
    if (int count = 0; meta->obtainInt("NumberOfFiles", count)) info.numberOfFiles = count;
    return info;
}

}  // namespace persistence
