/*
 * Drives the saving and loading of object trees in four settings, chosen by `UseCase`, and the
 * export of their schemas. The public methods check arguments, pick the setting and hand over to a
 * private method that puts the steps in order, while `TreeSaver` and `TreeLoader` walk the tree. A
 * save goes from handler to tree to work directory or graph, and a load goes the other way. A step
 * that returns a nonzero error ends the operation with that error. The calls on one instance share
 * `context_`, so a template parsed by one serves the next until a schema export clears them.
 */
#include <qz/core/libqz_log.h>

#include "persistence/schema_export.h"
#include "persistence/tree_loader.h"
#include "persistence/tree_saver.h"

namespace {

using namespace persistence;

class CSJsonForwardCompatibleSaveLoad final : public ICSJsonForwardCompatibleSaveLoad {
public:
    explicit CSJsonForwardCompatibleSaveLoad(QZ::ICSAppFactory* app) : context_(app) {}

    int saveAsFile(SaveHandler* handler, const std::string& path, const std::string& workDirectory) override {
        return saveAsFile(UseCase::Package, handler, path, {workDirectory});
    }

    int loadAsFile(LoadHandler* handler, const std::string& path, const std::string& workDirectory,
                   UnknownObjectFactory createUnknown) override {
        return loadAsFile(UseCase::Package, handler, path, {workDirectory}, std::move(createUnknown));
    }

    STFileMetaInfo obtainFileMetaInfo(const std::string& path, const std::string& workDirectory) override {
        const STMetaFileInfo meta = obtainMetaInfoFromFilePackage(context_, path, workDirectory);
        if (meta.errorCode != 0) return {"", "", false, meta.errorCode};
        // A package that can be read but is not forward compatible is no error: the caller gets
        // its version, an empty UUID and a false flag.
        return {meta.forwardCompatible ? meta.rootObjectUUID : "", meta.version, meta.forwardCompatible, 0};
    }

    int saveToDirectory(SaveHandler* handler, const std::string& workDirectory) override {
        // The path stays empty because the one step of a save that takes it, writing the package,
        // is skipped for a directory.
        return saveAsFile(UseCase::Directory, handler, "", {workDirectory});
    }

    int loadFromDirectory(LoadHandler* handler, const std::string& workDirectory,
                          UnknownObjectFactory createUnknown) override {
        return loadAsFile(UseCase::Directory, handler, "", {workDirectory}, std::move(createUnknown));
    }

    // On success the caller owns `*out`, which is released from its smart pointer as the last
    // step. On failure `*out` keeps its former value, so it must not be read then.
    int saveToMemory(SaveHandler* handler, ICOJsonValue** out, bool singleLevel) override {
        if (!handler || !out) return context_.failForNull(handler ? "output" : "handler");
        const ICMJsonForwardCompatible* root = handler->obtainObject();
        if (!root) return context_.failForNull("object");
        if (!isWritable(root->getCompatibleState())) {
            return context_.fail("save_to_memory:root_object_fully_incompatible_or_unknown",
                                 "Failed to save to memory, object is not compatible");
        }
        return singleLevel ? saveToMemorySingleLevel(*handler, *out) : saveToMemoryMultipleLevel(*handler, *out);
    }

    int loadFromMemory(LoadHandler* handler, const ICOJsonValue* json, bool singleLevel,
                       UnknownObjectFactory createUnknown) override {
        if (!handler || !json) return context_.failForNull(handler ? "json" : "handler");
        if (singleLevel) {
            return TreeLoader(context_, UseCase::SingleLevel).loadSingleObject(*handler, json->obtainObject());
        }
        qzAssert(createUnknown != nullptr);
        // A host may have built a graph deeper than any text can be, and the object document that holds
        // the excess is refused as the check of its content would.
        if (!isPrintable(json)) {
            return context_.fail("load_from_memory:graph_nested_too_deeply", "Object json does not match json schema.");
        }
        STLoadInfo stored = extractInputJson(*json);
        // A save gives each object resources of its own, so each is written once; a forged graph that
        // names one from many objects is held to what its data holds, plus the allowance.
        size_t data = 0;
        // This sum has to come before `stored` is moved into the loader. Texts of 300 and 700
        // bytes give a budget of 1000 plus the allowance, however many objects name them.
        for (const auto& [uuid, text] : stored.resourceData) data += text.size();
        WriteBudget budget(data + QZ::JsonForwardCompatible::kLoadWriteAllowance);
        TreeLoader loader(context_, UseCase::MultipleLevel, std::move(stored), std::move(createUnknown));
        loader.limitWrites(budget);
        return loader.loadTree(*handler);
    }

    int saveToFileJson(SaveHandler* handler, const std::string& path) override {
        ICOJsonValue* graph = nullptr;
        if (const int error = saveToMemory(handler, &graph, false)) return error;
        // The graph from `saveToMemory` belongs to this method. The temporary owner lives until
        // the whole statement ends, so the graph is freed after the write, whether that succeeded
        // or not.
        return saveJsonDurably(context_, *own(graph->getJsonRoot()), path);
    }

    int loadFromFileJson(LoadHandler* handler, const std::string& path, UnknownObjectFactory createUnknown) override {
        // `loadFromMemory` checks the handler as well, but only after the file would have been
        // read and parsed.
        if (!handler) return context_.failForNull("handler");
        std::string text;
        if (const int error = context_.readText(path, text)) return error;
        const COJson graph(text);
        if (!graph.getIsValidJson()) {
            return context_.fail("extract_load_file:unknown_json_format: " + path, "Invalid file format");
        }
        return loadFromMemory(handler, &graph, false, std::move(createUnknown));
    }

    STFileMetaInfo obtainJsonFileMetaInfo(const std::string& path) override {
        std::string text;
        const int error =
            context_.files->isFile(path) ? context_.readText(path, text) : fail(context_.app, "File does not exist");
        if (error != 0) return {"", "", false, error};
        COJson graph(text);
        return {textOf(&graph, kRootObjectUuid), textOf(&graph, kMetaVersion), true, 0};
    }

    int generateForwardCompatibleSchema(SaveHandler* handler, ICOJsonValue** out) override {
        return generateSchema(handler, SchemaForm::ForwardCompatible, out);
    }

    int generateStandardJsonSchema(SaveHandler* handler, ICOJsonValue** out) override {
        return generateSchema(handler, SchemaForm::Standard, out);
    }

private:
    // The order matters: the folders exist before the tree is saved into them, and the package is
    // made from what `saveToWorkDirectory` left in `compressed`, which stays empty for a
    // directory.
    int saveAsFile(UseCase useCase, SaveHandler* handler, const std::string& path, const WorkDirectory& work) {
        if (!handler) return context_.failForNull("handler");
        if (const int error = createSaveLoadDirectories(context_, work, useCase)) return error;
        TreeSaver saver(context_, useCase, work);
        if (const int error = saver.saveTree(*handler)) return error;
        const STSaveInfo& info = saver.info();
        CompressedDocuments compressed;
        const bool isPackage = useCase == UseCase::Package;
        if (const int error = saveToWorkDirectory(context_, work, info, isPackage ? &compressed : nullptr))
            return error;
        if (isPackage) {
            if (const int error = generateOutputFile(context_, work, info, path, compressed)) return error;
            // The states change only once the package has been written, so a save that fails
            // earlier leaves the objects marked as they were. Saves to a directory or to memory do
            // not reach this line.
            for (ICMJsonForwardCompatible* object : info.savedObjects) object->setCompatibleState(State::Compatible);
        }
        handler->onSaveFinished(info.savedObjects);
        return 0;
    }

    int loadAsFile(UseCase useCase, LoadHandler* handler, const std::string& path, const WorkDirectory& work,
                   UnknownObjectFactory createUnknown) {
        if (!handler) return context_.failForNull("handler");
        if (const int error = createSaveLoadDirectories(context_, work, useCase)) return error;
        // The limit grows with the size of the package, and the allowance leaves room for small
        // ones. For a directory the path is empty and the budget goes unused. Budget and
        // `unpacked` are declared before the loader, so they outlive it.
        WriteBudget budget(QZ::JsonForwardCompatible::kLoadWriteFactor * Context::sizeOf(path) +
                           QZ::JsonForwardCompatible::kLoadWriteAllowance);
        UnpackedDocuments unpacked;
        if (useCase == UseCase::Package) {
            // The package's meta information is checked first, so that one which fails here is
            // refused before its content is extracted.
            if (const int error = obtainMetaInfoFromFilePackage(context_, path, work.root).errorCode) return error;
            if (const int error = extractInputFile(context_, work, path, budget, unpacked)) return error;
        }
        // For a package this file comes from the extraction above; for a directory it must be
        // there already, from an earlier save.
        const STMetaFileInfo meta = loadMetaFile(context_, work.metaFile());
        if (meta.errorCode != 0) return meta.errorCode;
        TreeLoader loader(context_, useCase, {meta.rootObjectUUID, {}, {}}, std::move(createUnknown), work);
        if (useCase == UseCase::Package) {
            loader.limitWrites(budget);
            loader.readFirst(unpacked);
        }
        return loader.loadTree(*handler);
    }

    int saveToMemorySingleLevel(SaveHandler& handler, ICOJsonValue*& out) {
        Document document;
        if (const int error = TreeSaver(context_, UseCase::SingleLevel).saveObjectToJson(handler, {}, document)) {
            return error;
        }
        // The handler hears of its own object first and of the end of the save second. The list is
        // empty because no tree was walked.
        handler.onObjectSaved(document.get());
        handler.onSaveFinished({});
        out = document.release();
        return 0;
    }

    int saveToMemoryMultipleLevel(SaveHandler& handler, ICOJsonValue*& out) {
        TreeSaver saver(context_, UseCase::MultipleLevel);
        if (const int error = saver.saveTree(handler)) return error;
        Document graph;
        // The graph is built before the handler is told that the save finished, so a failure here
        // is not reported to it as a success.
        if (const int error = generateOutputJson(context_, saver.info(), graph)) return error;
        handler.onSaveFinished(saver.info().savedObjects);
        out = graph.release();
        return 0;
    }

    int generateSchema(SaveHandler* handler, SchemaForm form, ICOJsonValue** out) {
        if (!handler || !out) return context_.failForNull(handler ? "output" : "handler");
        // `obtainSchema` asks a handler for its template only when the cache has no entry for its
        // class, so clearing makes the export read the handlers' present texts. Any
        // `STHandlerSchemaInfo` pointer taken earlier dangles from here on.
        context_.schemas.clear();
        Document schema;
        if (const int error = exportSchema(context_, *handler, form, schema)) return error;
        *out = schema.release();
        return 0;
    }

    Context context_;
};

}  // namespace

// The caller owns the result, which keeps the plain `app_` pointer in its context and so must not
// outlive the factory's application.
ICSJsonForwardCompatibleSaveLoad* CSJsonForwardCompatibleSaveLoadFactory::create() {
    return new CSJsonForwardCompatibleSaveLoad(app_);
}
