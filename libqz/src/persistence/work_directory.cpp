#include "persistence/stores.h"
#include "platform/file_system.h"

namespace persistence {
namespace {

int writeAndFlush(const Context& context, COJson& document, const std::string& path) {
    if (const int error = context.json->saveJsonFilePretty(&document, path, true)) return error;
    return context.newStream()->flushToDisk(path);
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

int markOutdated(const Context& context, const std::string& compressedCopy) {
    return context.newStream()->openFile(compressedCopy, OpenType::Write, true);
}

}  // namespace

int createSaveLoadDirectories(const Context& context, const WorkDirectory& work, UseCase useCase) {
    if (work.root.empty()) return context.failForNull("work directory");
    if (const int error = context.files->createDirectory(work.jsonDirectory())) return error;
    if (useCase != UseCase::Package) return 0;
    if (const int error = context.files->createDirectory(work.jsonZipDirectory())) return error;
    return context.files->createDirectory(work.resourceZipDirectory());
}

int saveJsonDurably(const Context& context, COJson& document, const std::string& path) {
    if (platform::isRegularFile(path)) return replaceInOneStep(context, document, path);

    // A new file has nothing to lose, and a move would put a file in the place of a link or a device.
    const int error = writeAndFlush(context, document, path);
    if (error != 0 && platform::isRegularFile(path)) ignoreError(context.app, context.files->removeFile(path));
    return error;
}

int saveObjectJsonsToJsonFiles(const Context& context, const WorkDirectory& work, const STSaveInfo& info) {
    const bool keepsCopies = context.files->isDirectory(work.jsonZipDirectory());
    for (const auto& [uuid, document] : info.documents) {
        // The mark comes first: whatever fails next, no package can take the old copy.
        if (const int error = keepsCopies ? markOutdated(context, work.jsonZipFile(uuid)) : 0) return error;
        if (const int error = context.checkNotSpecial(work.jsonFile(uuid))) return error;
        if (const int error = saveJsonDurably(context, *document, work.jsonFile(uuid))) return error;
    }
    return 0;
}

bool isOutdated(const std::string& compressedCopy) {
    const auto status = platform::fileStatus(compressedCopy);
    return status && !status->isDirectory && status->size == 0;
}

int saveMetaFile(const Context& context, const WorkDirectory& work, const STSaveInfo& info) {
    const size_t files =
        info.documents.size() + info.newResources.size() + info.reusedObjects.size() + info.reusedResources.size() + 1;
    COJson meta;
    meta.writeBool("ForwardCompatible", true);
    meta.writeString("Version", info.metaVersion);
    meta.writeString(kRootObjectUuid, info.rootUuid);
    meta.writeInt("NumberOfFiles", static_cast<int>(files));

    const std::string temporary = work.metaFile() + ".tmp";
    if (const int error = context.removeIfPresent(temporary)) return error;
    if (const int error = context.json->saveJsonFilePretty(&meta, temporary, true)) return error;
    if (const int error = context.newStream()->flushToDisk(temporary)) {
        return Context::logged(error, "save_mata:flush_disk_fail");
    }
    return Context::logged(context.files->moveFile(temporary, work.metaFile()), "save_mata:move_file_fail");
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
