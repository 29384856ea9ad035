#include "persistence/stores.h"

namespace persistence {

int createSaveLoadDirectories(const Context& context, const WorkDirectory& work, UseCase useCase) {
    if (work.root.empty()) return context.failForNull("work directory");
    if (const int error = context.files->createDirectory(work.jsonDirectory())) return error;
    if (useCase != UseCase::Package) return 0;
    if (const int error = context.files->createDirectory(work.jsonZipDirectory())) return error;
    return context.files->createDirectory(work.resourceZipDirectory());
}

int saveJsonDurably(const Context& context, COJson& document, const std::string& path) {
    if (const int error = context.json->saveJsonFilePretty(&document, path, true)) return error;
    return context.newStream()->flushToDisk(path);
}

int compressFile(const Context& context, const std::string& source, const std::string& target) {
    const std::string temporary = target + ".tmp";
    if (const int error = context.converter().gzipFile(source, temporary)) return error;
    return context.files->moveFile(temporary, target);
}

int saveObjectJsonsToJsonFiles(const Context& context, const WorkDirectory& work, UseCase useCase,
                               const STSaveInfo& info) {
    for (const auto& [uuid, document] : info.documents) {
        // The compressed copy goes first: whatever fails next, no package can take an outdated one.
        const std::string copy = work.jsonZipFile(uuid);
        const bool hadCopy = context.files->isFile(copy);
        if (const int error = hadCopy ? context.files->removeFile(copy) : 0) return error;
        if (const int error = saveJsonDurably(context, *document, work.jsonFile(uuid))) return error;
        if (!hadCopy || useCase == UseCase::Package) continue;
        if (const int error = compressFile(context, work.jsonFile(uuid), copy)) return error;
    }
    return 0;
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
    if (const int error = context.json->saveJsonFilePretty(&meta, temporary, true)) return error;
    if (const int error = context.newStream()->flushToDisk(temporary))
        return Context::logged(error, "save_mata:flush_disk_fail");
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
    if (Json version = memberOf(meta.get(), "Version"))
        info.version = version->isNumber() ? std::to_string(version->obtainDouble()) : version->obtainString();
    info.rootObjectUUID = textOf(meta.get(), kRootObjectUuid);
    if (int count = 0; meta->obtainInt("NumberOfFiles", count)) info.numberOfFiles = count;
    return info;
}

}  // namespace persistence
