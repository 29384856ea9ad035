#pragma once

#include <optional>
#include <set>

#include "core/json_walk.h"
#include "persistence/context.h"
#include "persistence/inflate.h"
#include "platform/directory_reader.h"

// Where documents are kept: work directories, packages and whole-graph documents.
namespace persistence {

inline constexpr char kMetaFile[] = "meta.json";
/// Of the folder into which a package load unpacks, followed by a UUID.
inline constexpr char kUnpackPrefix[] = ".Unpack-";

/// What the walk of a save leaves to be stored. Everything is keyed by UUID.
struct STSaveInfo {
    std::string rootUuid;
    std::string metaVersion;
    std::map<std::string, Document> documents;
    std::map<std::string, std::string> newResources;  ///< The paths of the host's files.
    std::set<std::string> reusedObjects;
    std::set<std::string> reusedResources;
    std::vector<ICMJsonForwardCompatible*> savedObjects;
};

/// An object document inside the whole-graph document that a load reads.
struct STStoredDocument {
    QZ::Json::Place place;
    size_t bytes = 0;  ///< Of its compact text.
};

/// What a load has in memory, by UUID. The documents stay in the graph, which outlives the load.
struct STLoadInfo {
    std::string rootUuid;
    std::unordered_map<std::string, STStoredDocument> documents;
    std::unordered_map<std::string, std::string> resourceData;  ///< Base64.
};

struct STMetaFileInfo {
    bool forwardCompatible = false;
    std::string version;
    std::string rootObjectUUID;
    std::optional<int64_t> numberOfFiles;
    int errorCode = 0;
};

/// The layout of a work directory. The names that these take must be plain.
struct WorkDirectory {
    std::string root;

    std::string inside(const std::string& name) const { return root + (root.ends_with('\\') ? "" : "\\") + name; }
    std::string jsonDirectory() const { return inside(".JsonForwardCompatible\\"); }
    std::string jsonZipDirectory() const { return inside(".JsonZip\\"); }
    std::string resourceZipDirectory() const { return inside(".ResourceZip\\"); }
    std::string metaFile() const { return jsonDirectory() + kMetaFile; }
    std::string jsonFile(const std::string& uuid) const { return jsonDirectory() + uuid + ".json"; }
    std::string jsonZipFile(const std::string& uuid) const { return jsonZipDirectory() + uuid + ".json.gz"; }
    std::string resourceZipFile(const std::string& uuid) const { return resourceZipDirectory() + uuid + ".gz"; }
};

/// The entries of a folder by name, read in one listing: a save of many documents asks once about the
/// names that it writes or reads instead of once for each. What a name holds may change after the
/// listing, as after any status call, so what is opened is checked again.
class Listing {
public:
    /// None when the folder cannot be read whole.
    static std::optional<Listing> of(const std::string& folder);

    bool holds(const std::string& name) const { return entries_.contains(name); }
    /// Whether a status call through links may find a FIFO, a device or a socket at `name`.
    bool mayBeSpecial(const std::string& name) const;
    /// Whether `name` is a regular file itself, no link.
    bool isPlainFile(const std::string& name) const;

private:
    /// The type, through links, and whether the entry is a link.
    std::unordered_map<std::string, std::pair<platform::DirectoryEntry::Type, bool>> entries_;
};

/// What follows the last separator of either kind.
std::string nameOf(const std::string& path);

/// Creates the folders, and completes a save that a kill interrupted after its commit, or discards
/// one that it interrupted before.
int createSaveLoadDirectories(const Context& context, const WorkDirectory& work, UseCase useCase);
int completeInterruptedSave(const Context& context, const WorkDirectory& work);
/// Replaces a regular file in one step, so that a failure or a kill leaves the former one whole.
int saveJsonDurably(const Context& context, COJson& document, const std::string& path);
/// The compressed text of documents that a save wrote, by UUID, for its package to take.
using CompressedDocuments = std::unordered_map<std::string, std::string>;

/// Writes the documents and the meta file so that the directory holds either the former content or
/// the new, after any failure or kill. Empties the compressed copy of each document, which tells the
/// next package to make it anew. With `compressed`, gives the compressed text of the documents there.
int saveToWorkDirectory(const Context& context, const WorkDirectory& work, const STSaveInfo& info,
                        CompressedDocuments* compressed = nullptr);
bool isOutdated(const std::string& compressedCopy);
STMetaFileInfo loadMetaFile(const Context& context, const std::string& path);

/// Takes the compressed copy of a document from `compressed` where it is there.
int generateOutputFile(const Context& context, const WorkDirectory& work, const STSaveInfo& info,
                       const std::string& path, const CompressedDocuments& compressed = {});
/// Everything that this writes is taken from `budget`. The documents that it writes are held in
/// `unpacked` too, as far as it takes them.
int extractInputFile(const Context& context, const WorkDirectory& work, const std::string& path, WriteBudget& budget,
                     UnpackedDocuments& unpacked);
/// Extracts only the meta file, into `directory` itself, and checks the number of entries against it.
STMetaFileInfo obtainMetaInfoFromFilePackage(const Context& context, const std::string& path,
                                             const std::string& directory);

int generateOutputJson(const Context& context, const STSaveInfo& info, Document& graph);
STLoadInfo extractInputJson(const ICOJsonValue& graph);

}  // namespace persistence
