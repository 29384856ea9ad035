#include <algorithm>

#include <qz/core/libqz_log.h>
#include <qz/files/ics_archive_service.h>
#include <qz/files/ics_file_service.h>

#include "core/errors.h"
#include "core/own.h"
#include "files/tar_header.h"
#include "platform/directory_reader.h"
#include "platform/file_system.h"

namespace {

using platform::NativePath;
using QZ::FileStream::OpenType;

constexpr char kExtractionFailed[] = "Failed to extract file content: ";

int copyBytes(ICSFileStream& source, ICSFileStream& target, uint64_t count) {
    constexpr uint64_t kChunkSize = 256 * 1024;
    const auto chunk = std::make_unique_for_overwrite<char[]>(std::min(count, kChunkSize));
    while (count > 0) {
        const uint64_t part = std::min(count, kChunkSize);
        if (const int error = source.read(chunk.get(), part)) return error;
        if (const int error = target.write(chunk.get(), part)) return error;
        count -= part;
    }
    return 0;
}

/// The parts of a name between separators of either kind, without the empty ones.
std::vector<std::string> componentsOf(std::string_view name) {
    std::vector<std::string> parts;
    while (!(name = ascii::trimLeft(name, "/\\")).empty()) {
        name.remove_prefix(parts.emplace_back(name.substr(0, name.find_first_of("/\\"))).size());
    }
    return parts;
}

std::string listedForm(std::string_view name) {
    std::string listed;
    for (const std::string& part : componentsOf(name)) listed += listed.empty() ? part : '\\' + part;
    return listed;
}

std::string entryNameFor(const std::string& path, const std::string& nameInTar) {
    return nameInTar.empty() ? NativePath(path).name() : NativePath(nameInTar).str();
}

/// Appends entries to an archive.
class Packer {
public:
    Packer(QZ::ICSAppFactory* app, ICSFileStream& archive, ICSArchiveService::Filter filter)
        : app_(app), archive_(archive), filter_(std::move(filter)) {}

    int addFile(const std::string& path, const std::string& name) {
        if (!keeps(path)) return 0;
        if (name.size() > TarHeader::kLongestName) return fail(app_, "File name is too long");
        const auto source = own(app_->obtainCSFileStreamFactory()->create());
        if (const int error = source->openFile(path, OpenType::Read, true, false)) return error;
        const uint64_t size = source->obtainFileSize();
        if (size > TarHeader::kLargestSize) return fail(app_, "File is too large");

        if (const int error = archive_.write(TarHeader::forFile(name, size).data(), TarHeader::kBlockSize)) {
            return error;
        }
        if (const int error = copyBytes(*source, archive_, size)) return error;
        return archive_.write(TarHeader().data(), TarHeader::paddingAfter(size));
    }

    int addDirectory(const std::string& path, std::string name) {
        if (!keeps(path)) return 0;
        if (!name.ends_with('/')) name += '/';
        if (name.size() > TarHeader::kLongestName) return fail(app_, "Directory name is too long");
        if (const int error = archive_.write(TarHeader::forDirectory(name).data(), TarHeader::kBlockSize)) return error;

        const auto entries = entriesOf(path);
        if (!entries) return fail(app_, "Can't read directory: " + path);
        for (const platform::DirectoryEntry& entry : *entries) {
            const std::string child = path + (path.ends_with('\\') ? "" : "\\") + entry.name;
            if (const int error = addEntry(entry, child, name + entry.name)) return error;
        }
        return 0;
    }

private:
    using Type = platform::DirectoryEntry::Type;

    /// Files first, then folders.
    static std::optional<std::vector<platform::DirectoryEntry>> entriesOf(const NativePath& folder) {
        auto reader = platform::DirectoryReader::open(folder);
        if (!reader) return std::nullopt;
        std::vector<platform::DirectoryEntry> entries;
        while (auto entry = reader->next()) {
            if (entry->type == Type::Device || entry->name == "." || entry->name == "..") continue;
            if (!entry->isLink || platform::isFile(folder.child(entry->name))) entries.push_back(std::move(*entry));
        }
        std::ranges::stable_partition(entries, [](const auto& entry) { return entry.type == Type::File; });
        return reader->hasFailed() ? std::nullopt : std::optional(std::move(entries));
    }

    int addEntry(const platform::DirectoryEntry& entry, const std::string& path, const std::string& name) {
        // As a path, such a name would lead somewhere else.
        if (entry.name.find('\\') != std::string::npos) {
            return keeps(path) ? fail(app_, "Name holds a backslash: " + path) : 0;
        }
        return entry.type == Type::File ? addFile(path, name) : addDirectory(path, name);
    }

    bool keeps(const std::string& path) const { return !filter_ || filter_(path); }

    QZ::ICSAppFactory* const app_;
    ICSFileStream& archive_;
    const ICSArchiveService::Filter filter_;
};

/// Walks the entries of an archive from its start, and writes them out.
class Unpacker {
public:
    Unpacker(QZ::ICSAppFactory* app, ICSFileStream& archive)
        : app_(app),
          archive_(archive),
          size_(archive.obtainFileSize()),
          files_(own(app->obtainCSFileServiceFactory()->create())) {}

    int list(bool directories, std::vector<std::string>& names) {
        while (hasNext() && succeeded(app_, readHeader())) {
            if (next_ > size_) return refuseSize();
            if (!header_.name().empty() && header_.isDirectory() == directories) {
                names.push_back(listedForm(header_.name()));
            }
        }
        return 0;
    }

    int extractFile(const std::string& wanted, const std::string& folder, const std::string& newName) {
        while (hasNext() && succeeded(app_, readHeader())) {
            if (header_.isDirectory() || header_.isLinkOrDevice() || wanted.empty() ||
                listedForm(header_.name()) != wanted) {
                continue;
            }
            const std::string target = inside(folder, newName.empty() ? componentsOf(wanted).back() : newName);
            return platform::isLink(target) ? refuseLink(target) : writeData(target);
        }
        return fail(app_, "Can't find specified file in tar");
    }

    /// Extracts into `root` the entries whose listed form begins with `prefix`, which is cut off.
    int extractBelow(const std::string& prefix, const std::string& root) {
        do {
            if (const int error = readHeader()) return error;
            if (!isWhole()) return refuseSize();
            const std::string name = listedForm(header_.name());
            if (name.empty() || header_.isLinkOrDevice() ||
                !ascii::equalIgnoringCase(name.substr(0, prefix.size()), prefix)) {
                continue;
            }
            if (std::ranges::count(componentsOf(name), "..") > 0) continue;
            if (const int error = extractEntry(root, name.substr(prefix.size()))) return error;
        } while (hasNext());
        return 0;
    }

    /// An empty folder is the current one.
    std::string inside(const std::string& folder, const std::string& name) {
        return folder.empty() ? name : files_->appendPathComponent(folder, name);
    }

    int createDirectory(const std::string& path) { return files_->createDirectory(path); }

private:
    bool hasNext() const { return next_ != size_; }
    bool isWhole() const { return dataOffset_ + header_.size() <= size_; }

    int readHeader() {
        if (const int error = archive_.seekReadPosition(static_cast<std::streamoff>(std::min(next_, size_)))) {
            return error;
        }
        if (const int error = archive_.read(header_.data(), TarHeader::kBlockSize)) return error;
        dataOffset_ = next_ + TarHeader::kBlockSize;
        next_ = dataOffset_ + header_.size() + TarHeader::paddingAfter(header_.size());
        return 0;
    }

    /// The failure that reading the entry's data would end with.
    int refuseSize() { return fail(app_, kExtractionFailed + std::string("Logical error on i/o operation.")); }

    int refuseLink(const std::string& path) {
        return fail(app_, kExtractionFailed + ("A link is in the way: " + path));
    }

    int extractEntry(const std::string& root, const std::string& name) {
        std::string target = root;
        for (const std::string& part : componentsOf(name)) {
            target = inside(target, part);
            if (part != "." && platform::isLink(target)) return refuseLink(target);
        }
        if (header_.isDirectory()) return createDirectory(target);
        // Without its folder the file fails to open, and that is the failure to hand out.
        ignoreError(app_, createDirectory(files_->obtainParentDirectory(target)));
        return writeData(target);
    }

    int writeData(const std::string& path) {
        if (!isWhole()) return refuseSize();
        const auto target = own(app_->obtainCSFileStreamFactory()->create());
        if (const int error = target->openFile(path, OpenType::Write, true)) return error;
        int error = copyBytes(archive_, *target, header_.size());
        if (error == 0) error = target->closeFile();
        return error == 0 ? 0 : fail(app_, kExtractionFailed + takeErrorMessage(app_, error));
    }

    QZ::ICSAppFactory* const app_;
    ICSFileStream& archive_;
    const uint64_t size_;
    const std::unique_ptr<ICSFileService> files_;
    TarHeader header_;
    uint64_t dataOffset_ = 0;
    uint64_t next_ = 0;
};

class CSArchiveService final : public ICSArchiveService {
public:
    explicit CSArchiveService(QZ::ICSAppFactory* app) : app_(app) {}

    int addFile(ICSFileStream* archive, const std::string& filePath, const std::string& nameInTar,
                Filter filter) override {
        if (!platform::isFile(filePath)) return fail(app_, "file does not exist");
        return Packer(app_, *archive, std::move(filter)).addFile(filePath, entryNameFor(filePath, nameInTar));
    }

    int addDirectory(ICSFileStream* archive, const std::string& directoryPath, const std::string& nameInTar,
                     Filter filter) override {
        if (!platform::isDirectory(directoryPath)) return fail(app_, "directory does not exist");
        return Packer(app_, *archive, std::move(filter))
            .addDirectory(directoryPath, entryNameFor(directoryPath, nameInTar));
    }

    bool isValidTar(ICSFileStream* archive) override {
        char magic[TarHeader::kMagicText.size() + 1];
        return succeeded(app_, archive->seekReadPosition(TarHeader::kMagicOffset)) &&
               succeeded(app_, archive->read(magic, sizeof magic)) &&
               std::string_view(magic, sizeof magic).starts_with(TarHeader::kMagicText);
    }

    int listFiles(ICSFileStream* archive, std::vector<std::string>& names) override {
        return Unpacker(app_, *archive).list(false, names);
    }

    int listDirectories(ICSFileStream* archive, std::vector<std::string>& names) override {
        return Unpacker(app_, *archive).list(true, names);
    }

    int extractFile(ICSFileStream* archive, const std::string& fileInTar, const std::string& destinationDirectory,
                    const std::string& destinationName) override {
        return Unpacker(app_, *archive).extractFile(listedForm(fileInTar), destinationDirectory, destinationName);
    }

    int extractDirectory(ICSFileStream* archive, const std::string& directoryInTar,
                         const std::string& destinationDirectory, bool createRoot,
                         const std::string& newRootName) override {
        qzAssert(createRoot || newRootName.empty());
        Unpacker unpacker(app_, *archive);
        std::string root = destinationDirectory;
        if (createRoot) {
            root = unpacker.inside(root, entryNameFor(directoryInTar, newRootName));
            if (const int error = unpacker.createDirectory(root)) return error;
        }
        return unpacker.extractBelow(listedForm(directoryInTar) + '\\', root);
    }

    int extractAll(ICSFileStream* archive, const std::string& destinationDirectory) override {
        return Unpacker(app_, *archive).extractBelow("", destinationDirectory);
    }

private:
    QZ::ICSAppFactory* const app_;
};

}  // namespace

ICSArchiveService* CSArchiveServiceFactory::create() {
    return new CSArchiveService(app_);
}
