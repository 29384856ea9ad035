#include <deque>

#include <qz/core/libqz_tools_file.h>
#include <qz/files/ics_archive_service.h>

#include "core/tar_entry.h"
#include "persistence/stores.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/replacing_file.h"

namespace persistence {
namespace {

constexpr char kJsonPrefix[] = "JSON_";
constexpr char kResourcePrefix[] = "RESOURCE_";
constexpr char kUnknownFormat[] = "Failed to extract file to load, encounter unknown format";

std::unique_ptr<ICSArchiveService> newArchiveService(const Context& context) {
    return own(context.app->obtainCSArchiveServiceFactory()->create());
}

/// The name that a package takes beside its path just before its rename, or while it is written where
/// a file cannot be without a name. A save killed meanwhile leaves it, and the next save removes it.
constexpr char kStagedSuffix[] = ".tmp";

std::string stagedPackage(const std::string& path) {
    return path + kStagedSuffix;
}

int logged(int result, const std::string& tag) {
    return Context::logged(result, "generate_save_file:" + tag);
}

class PackageWriter {
public:
    PackageWriter(const Context& context, const WorkDirectory& work, const STSaveInfo& info,
                  const CompressedDocuments& compressed)
        : context_(context), files_(*context.files), work_(work), info_(info), compressed_(compressed) {}

    int replace(const std::string& path) {
        if (const int error = files_.createDirectory(parentOf(path))) return logged(error, "create_dir_fail");
        int error = collectObjects();
        if (error == 0) error = collectResources();
        if (error == 0) error = flushCopies();
        if (error == 0) error = write(path);
        if (error == 0) removeUnusedCopies();
        return error;
    }

private:
    struct Entry {
        const char* prefix;
        std::string file;
        const std::string* bytes = nullptr;  ///< The file's content, where the save holds it.
    };

    /// The target is never seen half written, so a later save can trust it. Its name is on disk once
    /// `flushCopies` has run, before the package is written.
    int compress(const std::string& source, const std::string& target, bool isDocument) {
        const std::string temporary = target + ".tmp";
        const int error = context_.writeNew(temporary, [&](const std::string& reopened) {
            return isDocument ? compressDocument(source, reopened) : context_.converter().gzipFile(source, reopened);
        });
        return error != 0 ? error : context_.rename(temporary, target);
    }

    /// As `compress`, for a copy whose bytes the save holds. Where the system can, the copy is written
    /// without a name and takes the target's once whole, so that no temporary name is made and moved.
    /// An outdated copy in its place goes first: the copy of a document that has none is made anew as
    /// well. Any failure takes the way of `compress`, which reports it.
    int place(const std::string& bytes, const std::string& target) {
        const platform::NativePath path(target);
        platform::SystemError error = platform::writeWhole(path, bytes);
        if (error == platform::SystemError::FileExists && context_.removeIfPresent(target) == 0) {
            error = platform::writeWhole(path, bytes);
        }
        if (!platform::failed(error)) return 0;
        const std::string temporary = target + ".tmp";
        const int failure = context_.writeNew(
            temporary, [&](const std::string& reopened) { return context_.writeBytes(reopened, bytes); });
        return failure != 0 ? failure : context_.rename(temporary, target);
    }

    /// A document is the library's own writing and small beside what the save holds of it, so it is
    /// compressed whole; a host's resource may be of any size, and streams.
    int compressDocument(const std::string& source, const std::string& target) {
        std::string text;
        if (const int error = context_.readBytes(source, text)) return error;
        const auto compressed = own(context_.converter().gzipBuffer(COBuffer(text.data(), text.size())));
        return context_.writeBytes(target, compressed ? compressed->view() : std::string_view());
    }

    int addNew(const char* prefix, const std::string& source, const std::string& file, const std::string& kind,
               const std::string* bytes = nullptr) {
        entries_.push_back({prefix, file, bytes});
        const int error = bytes ? place(*bytes, file) : compress(source, file, prefix == kJsonPrefix);
        return logged(error, "gzip_" + kind + "_file_fail: " + file);
    }

    /// One flush for each folder makes the names of all new copies last.
    int flushCopies() {
        if (const int error = context_.flushFolder(work_.jsonZipDirectory())) return error;
        return context_.flushFolder(work_.resourceZipDirectory());
    }

    /// Takes the bytes of a copy that a former save made, for the package, in one read: a copy that
    /// is whole needs no other call. False, taking nothing, for an outdated copy, one that cannot be
    /// read so, or once the save holds as much as it may.
    bool holdCopy(const std::string& copy) {
        constexpr uint64_t kMostHeld = uint64_t{64} << 20;
        std::string bytes;
        if (!platform::readRegularFile(platform::NativePath(copy), kMostHeld - heldBytes_, bytes) || bytes.empty()) {
            return false;
        }
        heldBytes_ += bytes.size();
        entries_.push_back({kJsonPrefix, copy, &held_.emplace_back(std::move(bytes))});
        return true;
    }

    int addReused(const char* prefix, const std::string& file, const std::string& kind) {
        entries_.push_back({prefix, file});
        if (files_.isFile(file)) return 0;
        return context_.fail("generate_save_file:unmodified_" + kind + "_zip_file_not_exist: " + file, "");
    }

    int collectObjects() {
        for (const auto& [uuid, document] : info_.documents) {
            const auto held = compressed_.find(uuid);
            const std::string* bytes = held == compressed_.end() ? nullptr : &held->second;
            if (const int error = addNew(kJsonPrefix, work_.jsonFile(uuid), work_.jsonZipFile(uuid), "json", bytes)) {
                return error;
            }
        }
        // A work directory saved to directly, loaded from, or filled from uncompressed entries has a
        // document without its copy: the copy is made again from the document.
        const std::optional<Listing> copies =
            info_.reusedObjects.size() > 1 ? Listing::of(work_.jsonZipDirectory()) : std::nullopt;
        for (const std::string& uuid : info_.reusedObjects) {
            const std::string copy = work_.jsonZipFile(uuid);
            if (copies && copies->isPlainFile(nameOf(copy)) && holdCopy(copy)) continue;
            const std::string document = work_.jsonFile(uuid);
            const bool isRebuilt = (isOutdated(copy) || !files_.isFile(copy)) && files_.isFile(document);
            const int error =
                isRebuilt ? addNew(kJsonPrefix, document, copy, "json") : addReused(kJsonPrefix, copy, "json");
            if (error != 0) return error;
        }
        return 0;
    }

    int collectResources() {
        for (const auto& [uuid, source] : info_.newResources) {
            if (const int error = addNew(kResourcePrefix, source, work_.resourceZipFile(uuid), "resource")) {
                return error;
            }
        }
        for (const std::string& uuid : info_.reusedResources) {
            if (const int error = addReused(kResourcePrefix, work_.resourceZipFile(uuid), "resource")) return error;
        }
        return 0;
    }

    /// The package is written beside the former one and takes its place in one step, so that the path
    /// holds the former package or the new one after any failure or kill. Where the system allows, it
    /// has no name until it is whole: a link planted beside it finds nothing to follow, a concurrent save
    /// of the same path cannot take it, and a kill leaves nothing. Only for the rename does it take the
    /// name `stagedPackage`, after whatever stands there went. A link at the path stays one, and the file
    /// behind it is replaced, keeping its permissions.
    int write(const std::string& path) {
        const std::optional<std::string> target = platform::linkTarget(path).toHostPath();
        if (!target) return context_.fail("generate_save_file:open_file_fail", "Cannot open file.\r\n" + path);
        if (const int error = context_.checkNotSpecial(*target)) return error;
        platform::ReplacingFile staged(*target, kStagedSuffix);
        const std::optional<std::string> written = staged.reopenPath().toHostPath();
        if (!staged || !written) {
            return context_.fail("generate_save_file:open_file_fail", "Cannot open file.\r\n" + stagedPackage(*target));
        }
        if (const int error = writeArchive(*written)) return error;
        if (!staged.close()) {
            return context_.fail("generate_save_file:flush_disk_fail", "Failed to flush file.\r\n" + *target);
        }
        if (platform::failed(staged.commit())) {
            return context_.fail("generate_save_file:move_file_fail",
                                 "Error moving file.\r\n" + stagedPackage(*target) + "\r\n" + *target);
        }
        return context_.flushFolder(parentOf(*target));
    }

    /// The archive's bytes reach the disk when `path` closes.
    int writeArchive(const std::string& path) {
        // The meta file is last, so that a package cut short anywhere is refused.
        entries_.push_back({kJsonPrefix, work_.metaFile()});
        const auto stream = context_.newStream();
        if (const int error = stream->openFile(path, OpenType::Write, true)) return logged(error, "open_file_fail");
        const auto archive = newArchiveService(context_);
        // The entries whose bytes the save holds are gathered and written in large pieces; the archive
        // service reads the others from their files, as it would have read these.
        constexpr size_t kPieceSize = 1 << 20;
        std::string piece;
        const auto writePiece = [&] {
            const int error = piece.empty() ? 0 : stream->write(piece.data(), piece.size());
            piece.clear();
            return error;
        };
        for (const Entry& entry : entries_) {
            const std::string name = entry.prefix + qzExtractFileName(entry.file);
            if (entry.bytes && QZ::Archive::appendFileEntry(piece, name, *entry.bytes)) {
                if (const int error = piece.size() >= kPieceSize ? writePiece() : 0) return error;
                continue;
            }
            if (const int error = writePiece()) return error;
            if (const int error = archive->addFile(stream.get(), entry.file, name, {})) return error;
        }
        if (const int error = writePiece()) return error;
        return logged(stream->closeFile(), "close_file_fail");
    }

    /// Each edit of an object gives its resources new UUIDs, so the copies of former ones would pile up:
    /// only those that the package holds or a stored document names stay. Only names of the copies' own form go, and a
    /// link in place of either folder is refused, never followed.
    void removeUnusedCopies() {
        std::unordered_set<std::string> used;
        for (const Entry& entry : entries_) used.insert(entry.file);
        const bool knowsNamedResources = collectStoredResources(used);
        const std::pair<std::string, std::string> folders[] = {{work_.jsonZipDirectory(), ".json.gz"},
                                                               {work_.resourceZipDirectory(), ".gz"}};
        for (const auto& [directory, suffix] : folders) {
            if (directory == work_.resourceZipDirectory() && !knowsNamedResources) continue;
            const auto isUnused = [&](std::string_view name) {
                const bool isCopy = name.ends_with(suffix) || name.ends_with(suffix + ".tmp");
                return isCopy && !used.contains(directory + std::string(name));
            };
            const platform::SystemError error = platform::removeFilesIn(directory, isUnused);
            if (platform::failed(error)) {
                Context::log("remove_unused_copies_failed:" + std::to_string(static_cast<uint32_t>(error)) + ": " +
                             directory);
            }
        }
    }

    /// A placeholder, or an object that this build cannot write, is saved from its stored document,
    /// whose resources have no other copy; the host may put one back, after an undo say, long after a
    /// save without it. So the copies that any stored document names stay. A compressed document is
    /// made again from its document when missing, so those need no such care. False when a stored
    /// document cannot be read, and with it what it names.
    bool collectStoredResources(std::unordered_set<std::string>& used) const {
        for (const std::string& name : files_.listFiles(work_.jsonDirectory())) {
            if (!name.ends_with(".json") || name == kMetaFile) continue;
            const std::string uuid = qzRemoveExtension(name);
            if (info_.documents.contains(uuid) || info_.reusedObjects.contains(uuid)) continue;
            Document stored;
            if (!succeeded(context_.app, context_.loadJson(work_.jsonFile(uuid), stored))) return false;
            for (const std::string& resource : stringsOf(memberOf(context_.metaBlock(stored.get()), kResourceUuids))) {
                used.insert(work_.resourceZipFile(resource));
            }
        }
        return true;
    }

    const Context& context_;
    ICSFileService& files_;
    const WorkDirectory& work_;
    const STSaveInfo& info_;
    const CompressedDocuments& compressed_;
    std::vector<Entry> entries_;
    std::deque<std::string> held_;  ///< The bytes of copies read by `holdCopy`, which entries name.
    uint64_t heldBytes_ = 0;
};

std::string withoutPrefix(const std::string& entry) {
    return entry.substr(entry.find('_') + 1);
}

/// Whether the work directory keeps a file of this name for a save in progress: such a file tells the
/// next call which documents to put in place, so no package may leave one.
bool isBookkeepingName(const std::string& name) {
    return name.ends_with(".pending") || name.ends_with(".commit") || name.ends_with(".tmp");
}

int checkEntryName(const Context& context, const std::string& entry) {
    if (!entry.starts_with(kJsonPrefix) && !entry.starts_with(kResourcePrefix)) {
        return context.fail("extract_load_file:unknown_prefix_format: " + entry, kUnknownFormat);
    }
    const std::string name = withoutPrefix(entry);
    const std::string placed = name.ends_with(".gz") ? qzRemoveExtension(name) : name;
    if (isBookkeepingName(name) || isBookkeepingName(placed)) {
        return context.fail("extract_load_file:bookkeeping_entry: " + entry, kUnknownFormat);
    }
    return context.checkPlainName(placed);
}

/// Where a document is decompressed to in the scratch folder: a name that no entry can have.
constexpr char kUnpacked[] = "unpacked";

/// A document decompresses in memory up to this size; a longer one streams through a file.
constexpr size_t kLongestDocumentInMemory = size_t{16} << 20;

/// Puts `plain`, a document that `source` decompressed to, at `target`, complete before it has the
/// name. It takes the name itself where that is free, or else through `staged` in the scratch folder.
int placeDocument(const Context& context, const std::string& source, const std::string& staged,
                  const std::string& target, std::string_view plain) {
    if (!platform::failed(platform::writeWhole(target, plain))) return 0;
    platform::File file = platform::File::open(staged, platform::File::Mode::Write);
    const bool isWritten = file && file.write(plain);
    if (!file.close() || !isWritten) {
        if (platform::isRegularFile(staged)) platform::removeFile(staged);
        return context.fail("ungzip_file:" + source + ':' + staged, "Not able to ungzip the file.");
    }
    return context.rename(staged, target);
}

/// Puts an entry that was extracted into the scratch folder where the work directory keeps it. Each
/// file is complete before it takes its name there, and none waits for the disk: the package stays the
/// lasting copy of all of them. What a document decompresses to is taken from `budget`, and held in
/// `unpacked` for the load.
int placeEntry(const Context& context, const WorkDirectory& work, const std::string& file, const std::string& entry,
               WriteBudget& budget, UnpackedDocuments& unpacked) {
    const std::string name = withoutPrefix(entry);
    if (entry.starts_with(kResourcePrefix)) return context.rename(file, work.resourceZipDirectory() + name);
    if (name.ends_with(".gz")) {
        const std::string plainName = qzRemoveExtension(name);
        const std::string document = parentOf(file) + '\\' + kUnpacked + '\\' + plainName;
        std::string plain;
        const std::optional<int> inflated =
            gunzipToMemory(context, file, document, budget, kLongestDocumentInMemory, plain);
        // The former copy goes first and the new one comes last: wherever a failure or a kill stops
        // this, the copy beside the document is its own or none, which the next package makes anew.
        const std::string copy = work.jsonZipDirectory() + name;
        const std::string target = work.jsonDirectory() + plainName;
        if (!inflated) {
            unpacked.forget(plainName);
            if (const int error = gunzipWithin(context, file, document, budget)) return error;
            if (const int error = context.removeIfPresent(copy)) return error;
            if (const int error = context.rename(document, target)) return error;
            return context.rename(file, copy);
        }
        if (*inflated != 0) return *inflated;
        if (const int error = context.removeIfPresent(copy)) return error;
        if (const int error = placeDocument(context, file, document, target, plain)) return error;
        if (const int error = context.rename(file, copy)) return error;
        unpacked.hold(plainName, std::move(plain));
        return 0;
    }
    unpacked.forget(name);
    if (const int error = context.removeIfPresent(work.jsonZipDirectory() + name + ".gz")) return error;
    return context.rename(file, work.jsonDirectory() + name);
}

int extractMetaEntry(const Context& context, const std::string& path, const std::string& directory,
                     std::vector<std::string>& entries) {
    if (!context.files->isFile(path)) return fail(context.app, "File does not exist");
    if (directory.empty()) return context.failForNull("work directory");
    if (const int error = context.files->createDirectory(directory)) return error;
    const auto stream = context.newStream();
    if (const int error = stream->openFile(path, OpenType::Read, true, false)) return error;
    const auto archive = newArchiveService(context);
    if (!archive->isValidTar(stream.get())) {
        return context.fail("obtain_meta_info_from_file_package:unknown_tar_format: " + path,
                            "Failed to load file, encounter unknown format");
    }
    if (const int error = archive->listFiles(stream.get(), entries)) return error;
    // The load reads the meta file that unpacking leaves, so a second entry that unpacks to it could
    // show the load another one than this.
    const std::string metaEntry = std::string(kJsonPrefix) + kMetaFile;
    if (std::ranges::count(entries, metaEntry) + std::ranges::count(entries, metaEntry + ".gz") > 1) {
        return context.fail("obtain_meta_info_from_file_package:meta_file_is_repeated: " + path,
                            "Failed to load file, File is corrupted");
    }
    for (const std::string& name : {metaEntry, std::string(kMetaFile)}) {
        if (std::ranges::count(entries, name) > 0) {
            return archive->extractFile(stream.get(), name, directory, kMetaFile);
        }
    }
    return context.fail("obtain_meta_info_from_file_package:meta_file_is_missing: " + path,
                        "Failed to load file, Meta File is missing");
}

}  // namespace

int generateOutputFile(const Context& context, const WorkDirectory& work, const STSaveInfo& info,
                       const std::string& path, const CompressedDocuments& compressed) {
    const int error = PackageWriter(context, work, info, compressed).replace(path);
    if (error == 0) return 0;
    errorCenter(context.app).updateError(error, [](STError& record) {
        record.message = "Failed to generate output file" + (record.message.empty() ? "" : "\r\n" + record.message);
    });
    return error;
}

int extractInputFile(const Context& context, const WorkDirectory& work, const std::string& path, WriteBudget& budget,
                     UnpackedDocuments& unpacked) {
    const auto stream = context.newStream();
    if (const int error = stream->openFile(path, OpenType::Read, true, false)) return error;
    const auto archive = newArchiveService(context);
    if (!archive->isValidTar(stream.get())) {
        return context.fail("extract_load_file:unknown_tar_format: " + path, kUnknownFormat);
    }
    std::vector<std::string> entries;
    if (const int error = archive->listFiles(stream.get(), entries)) return error;
    for (const std::string& entry : entries) {
        if (const int error = checkEntryName(context, entry)) return error;
    }

    // One pass into a scratch folder: extracting by name would walk the archive once for each entry.
    const std::string scratch = work.inside(kUnpackPrefix + context.converter().createUUID());
    if (const int error = context.files->createDirectory(scratch + '\\' + kUnpacked)) return error;
    int error = archive->extractAll(stream.get(), scratch);
    // An entry that a package holds twice was extracted once, with the content of its last copy.
    std::unordered_set<std::string> placed;
    for (auto entry = entries.begin(); error == 0 && entry != entries.end(); ++entry) {
        if (!placed.insert(*entry).second) continue;
        if (!budget.take(Context::sizeOf(scratch + '\\' + *entry))) {
            error = context.fail("package_expands_too_much: " + path, kExpandsTooMuch);
        }
    }
    placed.clear();
    for (auto entry = entries.begin(); error == 0 && entry != entries.end(); ++entry) {
        if (placed.insert(*entry).second) {
            error = placeEntry(context, work, scratch + '\\' + *entry, *entry, budget, unpacked);
        }
    }
    ignoreError(context.app, context.files->removeDirectory(scratch, true));
    return error;
}

STMetaFileInfo obtainMetaInfoFromFilePackage(const Context& context, const std::string& path,
                                             const std::string& directory) {
    STMetaFileInfo info;
    std::vector<std::string> entries;
    info.errorCode = extractMetaEntry(context, path, directory, entries);
    if (info.errorCode != 0) return info;

    info = loadMetaFile(context, context.files->appendPathComponent(directory, kMetaFile));
    if (info.numberOfFiles && *info.numberOfFiles != std::ssize(entries)) {
        info.errorCode = context.fail("obtain_meta_info_from_file_package:meta_file_is_corrupted: " + path,
                                      "Failed to load file, File is corrupted");
    }
    return info;
}

}  // namespace persistence
