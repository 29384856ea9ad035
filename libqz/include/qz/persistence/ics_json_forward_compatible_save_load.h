#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <qz/persistence/ics_json_forward_compatible_save_load_handler.h>

namespace QZ::JsonForwardCompatible {

/// Saving or loading more levels of objects than this fails, as a cycle does.
inline constexpr size_t kMaxObjectDepth = 256;

/// What one load may build, by its input. Each object that it loads or makes counts
/// `kLoadCostPerObject` bytes, plus its stored document, or for a placeholder the names copied into
/// it. A load whose count passes `kLoadBuildFactor` times the bytes of the distinct documents that it
/// read, plus `kLoadBuildAllowance`, fails with "Objects are repeated too often". A child of unknown
/// type reached on many paths becomes a placeholder on each path, but only the first placeholder of a
/// UUID holds the placeholders of its children; the others of that UUID hold none and share it, and a
/// save reuses their stored subtree from its documents. So what a load builds grows with the number
/// of child entries that it reads, whatever the sharing.
inline constexpr size_t kLoadCostPerObject = 256;
inline constexpr size_t kLoadBuildFactor = 8;
inline constexpr size_t kLoadBuildAllowance = size_t{1} << 20;

/// What one package load may write into the work directory and onto resource paths, by the size of
/// the package: the entries that it unpacks, and what their documents and resources decompress to,
/// at most `kLoadWriteFactor` times the package's bytes plus `kLoadWriteAllowance`. Deflate cannot
/// expand data by more than about 1,032 to 1 (a 258-byte match in two bits), so the factor sits just
/// above that and every package that a save writes loads back, however well its content compresses.
/// Past it goes only what tar hard links add by repeating an entry, and that load fails with
/// "Failed to load file, the package expands too much". A whole-graph load writes the resources it
/// restores within the bytes of their Base64 text plus `kLoadWriteAllowance`: a save gives each object
/// resources of its own, so only a graph that names one resource from many objects passes that.
inline constexpr size_t kLoadWriteFactor = 1040;
inline constexpr size_t kLoadWriteAllowance = size_t{16} << 20;

/// Makes a new placeholder. If it is empty, a load that needs one fails.
using UnknownObjectFactory = std::function<CMJsonForwardCompatibleUnknown*()>;

}  // namespace QZ::JsonForwardCompatible

struct QZ_API STFileMetaInfo {
    std::string rootObjectUUID;
    std::string version;
    bool isForwardCompatible = false;
    int errorCode = 0;
};

/// Stores and restores a graph of objects; see docs/persistence.md. For one operation at a time.
///
/// An `int` result is 0 or an error id. Root handlers stay the caller's, and `*out` is written only
/// on success, with a document that the caller deletes. What a newer version wrote survives in the
/// work directory alone, so save with the one that was loaded with.
///
/// A load hands a property function only versions that the template defines and that passed its
/// check; other stored versions are kept as data. It is bounded by `kLoadBuildFactor`. A save visits
/// an object shared by several parents once; one that is also held as a placeholder, under a type or
/// an object that this build cannot read, is written from the loaded object. An object loaded as fully
/// incompatible keeps its stored document; when its children change, the save fails with "Failed to
/// save, object is not compatible: " and its UUID, since a rewrite would lose the newer versions that
/// lock it. A package save remakes a missing
/// compressed copy from its document, and fails only when the document itself is missing.
class QZ_API ICSJsonForwardCompatibleSaveLoad {
public:
    using SaveHandler = ICSJsonForwardCompatibleSaveHandler;
    using LoadHandler = ICSJsonForwardCompatibleLoadHandler;
    using UnknownObjectFactory = QZ::JsonForwardCompatible::UnknownObjectFactory;

    virtual ~ICSJsonForwardCompatibleSaveLoad() = default;

    /// Writes a package beside the former one, with its permissions, flushes it and renames it over
    /// `path`: after any failure or kill, `path` holds the former package or the new one. The new one
    /// has no name while it is written (where the system allows; else "path.tmp"), so no link planted
    /// beside it is followed and two saves of one path at once each rename a whole package; it is
    /// named "path.tmp" for its rename, in place of whatever stands there. A save killed just then
    /// leaves "path.tmp", which the next save to the same path removes. A link at `path` stays one, and
    /// the file behind it is replaced; a FIFO, a device or a socket there is refused with "Not a
    /// regular file: ".
    /// After success, the work directory keeps only the compressed copies that the package holds, and
    /// those of resources that a stored document names, for a placeholder put back later; only
    /// files of their form go (".json.gz" in ".JsonZip", ".gz" in ".ResourceZip", or either with ".tmp"
    /// after it). Every call on a work directory refuses a link in place of ".JsonForwardCompatible",
    /// ".JsonZip" or ".ResourceZip" with "Not a regular folder: " and its path.
    virtual int saveAsFile(SaveHandler* handler, const std::string& path, const std::string& workDirectory) = 0;
    /// Unpacks the package into `workDirectory` without waiting for the disk: each file there is whole
    /// once it has its name, but after a crash load the package again, which stays the lasting copy.
    /// The entries pass through a folder ".Unpack-<uuid>" of the work directory; one that a killed load
    /// left is removed by the next call on the work directory. An entry that would land under a name
    /// of a save in progress (ending in ".pending", ".commit" or ".tmp") is refused as of unknown
    /// format, and a meta file held twice (also as "JSON_meta.json.gz") as corrupted.
    virtual int loadAsFile(LoadHandler* handler, const std::string& path, const std::string& workDirectory,
                           UnknownObjectFactory createUnknown) = 0;
    /// Leaves the package's "meta.json" in `workDirectory`.
    virtual STFileMetaInfo obtainFileMetaInfo(const std::string& path, const std::string& workDirectory) = 0;

    /// These two leave resource files where they are. A failed or killed save leaves the former
    /// content or the new, never a mix: documents are written beside the former ones and switched
    /// once all are on disk, and each call on a work directory first completes or removes what an
    /// interrupted save left there. A document or meta file of the work directory
    /// that is a FIFO, a device or a socket is refused with "Not a regular file: " and its path, and
    /// never opened, as opening it could wait without end.
    virtual int saveToDirectory(SaveHandler* handler, const std::string& workDirectory) = 0;
    virtual int loadFromDirectory(LoadHandler* handler, const std::string& workDirectory,
                                  UnknownObjectFactory createUnknown) = 0;

    /// One object without children, resources or UUID, or else the whole graph. Placeholders and fully
    /// incompatible children are left out, and such a root is refused.
    virtual int saveToMemory(SaveHandler* handler, ICOJsonValue** out, bool singleLevel) = 0;
    virtual int loadFromMemory(LoadHandler* handler, const ICOJsonValue* json, bool singleLevel,
                               UnknownObjectFactory createUnknown) = 0;

    /// The whole graph as one JSON file. A former file is replaced through "path.tmp", so a failure
    /// leaves it whole; a link stays one, and the file behind it is replaced so too. Only a device is
    /// written in place.
    virtual int saveToFileJson(SaveHandler* handler, const std::string& path) = 0;
    virtual int loadFromFileJson(LoadHandler* handler, const std::string& path, UnknownObjectFactory createUnknown) = 0;
    /// Succeeds, with empty texts, for a file that is not JSON.
    virtual STFileMetaInfo obtainJsonFileMetaInfo(const std::string& path) = 0;

    /// The templates of every type that the handler declares, with their definitions merged.
    virtual int generateForwardCompatibleSchema(SaveHandler* handler, ICOJsonValue** out) = 0;
    /// A draft 2020-12 schema of the whole-graph document, which accepts every document that a save
    /// writes. Its items follow the elements of a document, in version order. It is looser than the
    /// check of a save: it does not express "_REQUIRED_" inside a nested template, nor the rule that a
    /// critical list is repeated exactly. A definition at a version accepts what every definition of
    /// its name up to that version accepts, as a property new in that version combines them: those of
    /// the reusable documents and of any type, or, for a name that several types define, of the
    /// reusable documents and the type's own blocks, in a definition of that type named
    /// "<name>_<version> (<type>)". A reference to a name that is not defined at the very version that
    /// uses it accepts any value. The work grows with the schema written. A member of a value that bears one of the
    /// nine reserved names holds anything, since the check passes over it.
    virtual int generateStandardJsonSchema(SaveHandler* handler, ICOJsonValue** out) = 0;
};

class QZ_API ICSJsonForwardCompatibleSaveLoadFactory : public ICSFactory {
public:
    virtual ICSJsonForwardCompatibleSaveLoad* create() = 0;
};

class QZ_API CSJsonForwardCompatibleSaveLoadFactory
    : public QZ::CSBoundFactory<ICSJsonForwardCompatibleSaveLoadFactory> {
public:
    using CSBoundFactory::CSBoundFactory;

    ICSJsonForwardCompatibleSaveLoad* create() override;
};
