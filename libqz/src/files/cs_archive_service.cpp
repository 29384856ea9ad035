#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>

#include <qz/core/libqz_log.h>
#include <qz/files/ics_archive_service.h>
#include <qz/files/ics_file_service.h>

#include "core/errors.h"
#include "core/own.h"
#include "core/tar_entry.h"
#include "files/file_stream_on.h"
#include "files/tar_header.h"
#include "platform/directory_reader.h"
#include "platform/file_system.h"
#include "platform/tree_walk.h"

bool QZ::Archive::appendFileEntry(std::string& archive, std::string_view name, std::string_view bytes) {
    if (name.size() > TarHeader::kLongestName || bytes.size() > TarHeader::kLargestSize) return false;
    TarHeader header = TarHeader::forFile(name, bytes.size());
    archive.append(header.data(), TarHeader::kBlockSize);
    archive.append(bytes);
    archive.append(TarHeader::paddingAfter(bytes.size()), '\0');
    return true;
}

namespace {

using platform::NativePath;
using QZ::FileStream::OpenType;

constexpr char kExtractionFailed[] = "Failed to extract file content: ";
/// The copies that hard links make together hold at most this many times the archive's bytes.
constexpr uint64_t kMostCopiesByLinks = 16;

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
    const auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
    for (auto part = name.begin(); part != name.end();) {
        const auto end = std::find_if(part, name.end(), isSeparator);
        if (end != part) parts.emplace_back(part, end);
        part = end == name.end() ? end : end + 1;
    }
    return parts;
}

std::string listedForm(std::string_view name) {
    std::string listed;
    for (const std::string& part : componentsOf(name)) listed += listed.empty() ? part : '\\' + part;
    return listed;
}

/// Whether the system could create a file of this listed name, wherever it went.
bool isCreatable(const std::string& listed) {
    const std::vector<std::string> parts = componentsOf(listed);
    return std::ranges::none_of(parts, platform::isNameTooLong) && !platform::isTooLong(listed);
}

std::string entryNameFor(const std::string& path, const std::string& nameInTar) {
    return nameInTar.empty() ? NativePath(path).name() : NativePath(nameInTar).str();
}

/// Appends entries to an archive.
class Packer {
public:
    Packer(QZ::ICSAppFactory* app, ICSFileStream& archive, ICSArchiveService::Filter filter)
        : app_(app), archive_(archive), filter_(std::move(filter)) {}

    /// Adds the file that `open` opens, unless the filter leaves `path` out.
    template <class Open>
    int addFile(const std::string& path, const std::string& name, Open open) {
        if (!keeps(path)) return 0;
        if (name.size() > TarHeader::kLongestName) return fail(app_, "File name is too long");
        platform::File file = open();
        // What the name led to when it was listed or checked need not be what was opened.
        if (file && !file.isRegular()) return fail(app_, "Not a regular file: " + path);
        int error = 0;
        const auto source = createFileStreamOn(app_, std::move(file), path, OpenType::Read, error);
        if (error != 0) return error;
        const uint64_t size = source->obtainFileSize();
        if (size > TarHeader::kLargestSize) return fail(app_, "File is too large");

        if (const int failure = archive_.write(TarHeader::forFile(name, size).data(), TarHeader::kBlockSize)) {
            return failure;
        }
        if (const int failure = copyBytes(*source, archive_, size)) return failure;
        return archive_.write(TarHeader().data(), TarHeader::paddingAfter(size));
    }

    /// Walks the tree by the folders it opened, and not by their names, so that a folder swapped for
    /// a link meanwhile ends the walk with an error instead of leading it out of the tree. The walk
    /// holds one folder at a time, and its depth costs no stack.
    int addDirectory(std::string path, std::string name) {
        if (!keeps(path)) return 0;
        if (const int error = checkFolderName(name)) return error;
        platform::SystemError ignored = platform::SystemError::None;
        auto top = platform::HeldFolder::open(path, ignored, true);
        if (!top) return refuseFolder(path);
        platform::TreeWalk walk(std::move(*top));
        std::vector<Level> levels;
        if (const int error = begin(walk.folder(), path, name, levels)) return error;
        while (!levels.empty()) {
            if (levels.back().next == levels.back().entries.size()) {
                levels.pop_back();
                if (levels.empty()) break;
                path.resize(levels.back().pathSize);
                name.resize(levels.back().nameSize);
                if (failed(walk.leave())) return refuseFolder(path);
                continue;
            }
            const size_t depth = levels.size();
            const platform::DirectoryEntry& entry = levels.back().entries[levels.back().next++];
            path += (path.ends_with('\\') ? "" : "\\") + entry.name;
            name += entry.name;
            int error = 0;
            if (entry.name.find('\\') != std::string::npos) {
                // As a path, such a name would lead somewhere else.
                error = keeps(path) ? fail(app_, "Name holds a backslash: " + path) : 0;
            } else if (entry.type == Type::File) {
                error = addFileOf(walk.folder(), entry, path, name);
            } else if (keeps(path)) {
                error = enter(walk, entry.name, path, name, levels);
            }
            if (error != 0) return error;
            if (levels.size() == depth) {
                path.resize(levels.back().pathSize);
                name.resize(levels.back().nameSize);
            }
        }
        return 0;
    }

private:
    using Type = platform::DirectoryEntry::Type;

    /// A folder of the walk: what is left of its entries, and its path and name.
    struct Level {
        std::vector<platform::DirectoryEntry> entries;
        size_t next = 0;
        size_t pathSize = 0;
        size_t nameSize = 0;
    };

    int checkFolderName(std::string& name) {
        if (!name.ends_with('/')) name += '/';
        return name.size() > TarHeader::kLongestName ? fail(app_, "Directory name is too long") : 0;
    }

    int refuseFolder(const std::string& path) { return fail(app_, "Can't read directory: " + path); }

    int enter(platform::TreeWalk& walk, const std::string& entry, const std::string& path, std::string& name,
              std::vector<Level>& levels) {
        if (const int error = checkFolderName(name)) return error;
        if (failed(walk.enter(entry))) return refuseFolder(path);
        return begin(walk.folder(), path, name, levels);
    }

    /// Writes the header of `folder` and reads its entries.
    int begin(const platform::HeldFolder& folder, const std::string& path, const std::string& name,
              std::vector<Level>& levels) {
        if (const int error = archive_.write(TarHeader::forDirectory(name).data(), TarHeader::kBlockSize)) return error;
        auto entries = entriesOf(folder);
        if (!entries) return refuseFolder(path);
        levels.push_back({std::move(*entries), 0, path.size(), name.size()});
        return 0;
    }

    /// Files first, then folders. Links to folders are left out, as are devices, FIFOs and sockets.
    static std::optional<std::vector<platform::DirectoryEntry>> entriesOf(const platform::HeldFolder& folder) {
        bool isWhole = false;
        auto entries = folder.entries(isWhole);
        if (!entries || !isWhole) return std::nullopt;
        std::erase_if(*entries, [](const auto& entry) {
            return entry.type == Type::Device || (entry.isLink && entry.type == Type::Directory);
        });
        std::ranges::stable_partition(*entries, [](const auto& entry) { return entry.type == Type::File; });
        return entries;
    }

    /// A link is followed to its file, and one that leads nowhere is passed over. A file that turned
    /// into a link after it was listed fails to open.
    int addFileOf(const platform::HeldFolder& folder, const platform::DirectoryEntry& entry, const std::string& path,
                  const std::string& name) {
        using platform::SystemError;
        SystemError error = SystemError::None;
        platform::File target;
        if (entry.isLink) {
            target = folder.openFile(entry.name, true, error);
            if (error == SystemError::FileNotFound || error == SystemError::PathNotFound ||
                error == SystemError::UnresolvableName) {
                return 0;
            }
        }
        return addFile(path, name,
                       [&] { return entry.isLink ? std::move(target) : folder.openFile(entry.name, false, error); });
    }

    bool keeps(const std::string& path) const { return !filter_ || filter_(path); }

    QZ::ICSAppFactory* const app_;
    ICSFileStream& archive_;
    const ICSArchiveService::Filter filter_;
};

/// The records "LENGTH KEY=VALUE\n" of a pax extended header in their order, or nothing when one is malformed.
std::optional<std::vector<std::pair<std::string, std::string>>> paxRecordsOf(std::string_view data) {
    std::vector<std::pair<std::string, std::string>> records;
    // Some writers pad the data with zero bytes.
    data = data.substr(0, data.find_last_not_of('\0') + 1);
    while (!data.empty()) {
        size_t length = 0;
        const auto [digitsEnd, failure] = std::from_chars(data.data(), data.data() + data.size(), length);
        const auto digits = static_cast<size_t>(digitsEnd - data.data());
        if (failure != std::errc() || length > data.size() || length < digits + 3 || *digitsEnd != ' ' ||
            data[length - 1] != '\n') {
            return std::nullopt;
        }
        const std::string_view record = data.substr(digits + 1, length - digits - 2);
        const size_t equals = record.find('=');
        if (equals == std::string_view::npos || equals == 0) return std::nullopt;
        records.emplace_back(record.substr(0, equals), record.substr(equals + 1));
        data.remove_prefix(length);
    }
    return records;
}

/// A decimal number that is the whole text.
std::optional<uint64_t> decimalOf(std::string_view text) {
    uint64_t number = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (failure != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return number;
}

/// Islands of data, (offset, length), in the order of the file.
using SparseMap = std::vector<std::pair<uint64_t, uint64_t>>;

SparseMap pairsOf(const std::vector<uint64_t>& numbers) {
    SparseMap map;
    for (size_t index = 0; index + 1 < numbers.size(); index += 2) map.emplace_back(numbers[index], numbers[index + 1]);
    return map;
}

/// Whether the islands follow each other inside a file of `realSize` bytes and hold `stored` bytes together.
bool fits(const SparseMap& map, uint64_t realSize, uint64_t stored) {
    uint64_t end = 0;
    uint64_t total = 0;
    for (const auto& [offset, length] : map) {
        if (offset < end || length > realSize || offset > realSize - length) return false;
        end = offset + length;
        total += length;
    }
    return total == stored;
}

/// Version 0.1 of GNU's sparse records: "offset,length,offset,length...".
std::optional<SparseMap> sparseMapOf(std::string_view text) {
    std::vector<uint64_t> numbers;
    while (!text.empty()) {
        const size_t comma = text.find(',');
        const auto number = decimalOf(text.substr(0, comma));
        if (!number) return std::nullopt;
        numbers.push_back(*number);
        text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
        if (comma != std::string_view::npos && text.empty()) return std::nullopt;
    }
    if (numbers.size() % 2 != 0) return std::nullopt;
    return pairsOf(numbers);
}

/// Text ends at its first zero byte, as in a header field.
std::string untilZero(std::string_view text) {
    return std::string(text.substr(0, text.find('\0')));
}

/// A stored name with what the list and extract operations need of it, worked out once: a name
/// that a global header gives every later entry is not gone through again for each of them.
struct EntryName {
    explicit EntryName(std::string_view stored) {
        stored = stored.substr(0, stored.find('\0'));
        endsWithSeparator = stored.ends_with('/');
        listed = listedForm(stored);
        isCreatable = ::isCreatable(listed);
    }

    std::string listed;
    bool isCreatable = false;
    bool endsWithSeparator = false;
};

using SharedName = std::shared_ptr<const EntryName>;

const SharedName& noName() {
    static const SharedName empty = std::make_shared<const EntryName>("");
    return empty;
}

/// One entry of an archive, as the metadata entries in front of it describe it.
struct Entry {
    enum class Kind { File, Directory, Other };

    Kind kind = Kind::Other;
    SharedName name = noName();
    uint64_t dataOffset = 0;
    uint64_t size = 0;  ///< Of the data stored.
    /// For a sparse file, where its stored data goes: the rest of it is holes.
    std::shared_ptr<const SparseMap> sparse;
    uint64_t realSize = 0;
};

/// Walks the entries of an archive from its start, and writes them out.
///
/// Besides the ustar layout it reads what today's writers add: the prefix field, pax extended headers
/// (`x` for the next entry, `g` for all that follow) with their `path`, `linkpath` and `size`, and GNU's
/// long names (`L`, `K`). Those entries are never files of their own. A hard link to an earlier file of
/// the archive stands for a copy of its data; other links, devices and FIFOs are passed over.
class Unpacker {
public:
    Unpacker(QZ::ICSAppFactory* app, ICSFileStream& archive)
        : app_(app),
          archive_(archive),
          size_(archive.obtainFileSize()),
          files_(own(app->obtainCSFileServiceFactory()->create())) {}

    int list(bool directories, std::vector<std::string>& names) {
        while (hasNext()) {
            if (const int error = readEntry()) {
                if (!isHeaderUnread_) return error;
                ignoreError(app_, error);
                return 0;
            }
            if (!isWhole()) return refuseSize();
            const auto wanted = directories ? Entry::Kind::Directory : Entry::Kind::File;
            // A name of nothing but separators has no listed form, and nothing is extracted for it; nor
            // for a name that the system cannot create.
            if (const EntryName& name = *entry_.name;
                !name.listed.empty() && entry_.kind == wanted && name.isCreatable) {
                names.push_back(name.listed);
            }
        }
        return 0;
    }

    int extractFile(const std::string& wanted, const std::string& folder, const std::string& newName) {
        while (hasNext()) {
            if (const int error = readEntry()) {
                if (!isHeaderUnread_) return error;
                ignoreError(app_, error);
                break;
            }
            if (entry_.kind != Entry::Kind::File || wanted.empty() || entry_.name->listed != wanted) continue;
            const std::string target = inside(folder, newName.empty() ? componentsOf(wanted).back() : newName);
            const NativePath native(target);
            platform::SystemError ignored = platform::SystemError::None;
            // The caller's folder, which may be a link; the file in it never is.
            const auto held = platform::HeldFolder::open(native.parent(), ignored, true);
            return writeData(held ? &*held : nullptr, native.name(), target);
        }
        return fail(app_, "Can't find specified file in tar");
    }

    /// Extracts into `root` the entries whose listed form begins with `prefix`, which is cut off.
    int extractBelow(const std::string& prefix, const std::string& root) {
        do {
            if (const int error = readEntry()) return error;
            if (!isWhole()) return refuseSize();
            const std::string& name = entry_.name->listed;
            if (name.empty() || entry_.kind == Entry::Kind::Other ||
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

    /// The folder that a directory is extracted into, unless a link stands in its place.
    int createRoot(const std::string& path) {
        rootFollowsLink_ = false;
        return platform::isLink(path) ? refuseLink(path) : createDirectory(path);
    }

private:
    /// Bounds what one metadata entry makes the reader hold; a path is far shorter.
    static constexpr uint64_t kLargestMetadata = 1 << 20;

    bool hasNext() const { return next_ != size_; }
    bool isWhole() const { return next_ <= size_ && entry_.dataOffset + entry_.size <= size_; }

    /// Reads headers up to the next entry that is not metadata. The archive may end after a global
    /// header, which leaves an entry of no kind; so does a block of zero bytes, which ends an archive.
    int readEntry() {
        std::map<std::string, std::string> local;
        std::vector<uint64_t> islands;  // Version 0.0 of GNU's sparse records: offset, length, offset...
        std::optional<std::string> longName;
        std::optional<std::string> longLinkName;
        entry_.sparse.reset();
        for (;;) {
            isHeaderUnread_ = true;
            if (const int error = readHeader()) return error;
            isHeaderUnread_ = false;
            if (header_.isZero()) {
                entry_.kind = Entry::Kind::Other;
                entry_.name = noName();
                return 0;
            }
            const char type = header_.type();
            if (!isMetadata(type)) break;
            if (!isWhole()) return refuseSize();
            std::string data;
            if (const int error = readMetadata(data)) return error;
            if (type == 'L' || type == 'K') {
                (type == 'L' ? longName : longLinkName) = untilZero(data);
            } else if (auto records = paxRecordsOf(data)) {
                for (auto& [key, value] : *records) {
                    if (type == 'x') {
                        if (!takeIsland(key, value, islands)) return refuseMetadata();
                        local.insert_or_assign(std::move(key), std::move(value));
                        continue;
                    }
                    // What was worked out of the record that this one replaces holds no more.
                    globalNames_.erase(key);
                    if (value.empty()) {
                        global_.erase(key);
                    } else {
                        global_.insert_or_assign(std::move(key), std::move(value));
                    }
                }
            } else {
                return refuseMetadata();
            }
            // The other metadata entries describe the next one: without it the archive is cut short.
            if (type == 'g' && !hasNext()) {
                entry_ = {};
                return 0;
            }
        }
        const auto field = [&](const std::string& key, std::optional<std::string> fallback,
                               std::string_view header) -> std::string {
            if (const auto mine = local.find(key); mine != local.end() && !mine->second.empty()) return mine->second;
            if (local.contains(key)) return std::string(header);
            if (const auto shared = global_.find(key); shared != global_.end()) return shared->second;
            return fallback ? *fallback : std::string(header);
        };
        entry_.name = nameOf("path", local, longName, header_.name());
        uint64_t size = header_.size();
        if (const std::string text = field("size", std::nullopt, ""); !text.empty()) {
            const auto number = decimalOf(text);
            if (!number) return refuseMetadata();
            size = std::min(*number, UINT64_MAX / 2);  // Far beyond any archive, and no sum wraps around.
        }
        setSize(size);
        if (const int error = readSparseMap(local, islands)) return error;
        entry_.kind = kindOf(header_.type(), *nameOf("linkpath", local, longLinkName, header_.linkName()));
        // Each link to a large file would cost a header and give a copy of it.
        if (copiedByLinks_ / kMostCopiesByLinks > size_) {
            return fail(app_, kExtractionFailed + std::string("Hard links copy too much more than the archive holds."));
        }
        // A name that could not be created holds as much as the archive gives it: it is never kept.
        if (const EntryName& name = *entry_.name;
            entry_.kind == Entry::Kind::File && !name.listed.empty() && isWhole() && name.isCreatable) {
            Entry data = entry_;
            data.name = noName();
            filesByName_.insert_or_assign(name.listed, std::move(data));
        }
        return 0;
    }

    /// The name that `key` of the entry's own records gives, else the global records, else GNU's long
    /// name, else the header. One of the global records is read once for all the entries it names.
    SharedName nameOf(const std::string& key, const std::map<std::string, std::string>& local,
                      const std::optional<std::string>& longName, std::string_view header) {
        if (const auto mine = local.find(key); mine != local.end()) {
            return std::make_shared<const EntryName>(mine->second.empty() ? header : mine->second);
        }
        if (const auto shared = global_.find(key); shared != global_.end()) {
            SharedName& name = globalNames_[key];
            if (!name) name = std::make_shared<const EntryName>(shared->second);
            return name;
        }
        return std::make_shared<const EntryName>(longName ? *longName : header);
    }

    static bool isMetadata(char type) { return type == 'x' || type == 'g' || type == 'L' || type == 'K'; }

    /// Collects the islands of version 0.0, whose records come in pairs: false when they do not.
    static bool takeIsland(const std::string& key, const std::string& value, std::vector<uint64_t>& islands) {
        const bool isOffset = key == "GNU.sparse.offset";
        if (!isOffset && key != "GNU.sparse.numbytes") return true;
        const auto number = decimalOf(value);
        if (!number || isOffset != (islands.size() % 2 == 0)) return false;
        islands.push_back(*number);
        return true;
    }

    /// Where the data of a sparse file goes, in each of GNU's forms: pax records of version 0.0 or
    /// 0.1, a map in front of the data (1.0), or the old header of type 'S' with its extension blocks.
    int readSparseMap(const std::map<std::string, std::string>& local, const std::vector<uint64_t>& islands) {
        const auto record = [&](const char* key) -> std::optional<std::string> {
            const auto found = local.find(key);
            return found == local.end() ? std::nullopt : std::optional(found->second);
        };
        SparseMap map;
        std::optional<uint64_t> realSize;
        if (const auto major = record("GNU.sparse.major")) {
            if (*major != "1" || record("GNU.sparse.minor").value_or("0") != "0") return refuseMetadata();
            if (const int error = readMapInFront(map)) return error;
            realSize = decimalOf(record("GNU.sparse.realsize").value_or(""));
        } else if (const auto text = record("GNU.sparse.map")) {
            auto parsed = sparseMapOf(*text);
            if (!parsed) return refuseMetadata();
            map = std::move(*parsed);
            realSize = decimalOf(record("GNU.sparse.size").value_or(""));
        } else if (!islands.empty()) {
            if (islands.size() % 2 != 0) return refuseMetadata();
            map = pairsOf(islands);
            realSize = decimalOf(record("GNU.sparse.size").value_or(""));
        } else if (header_.type() == 'S') {
            if (const int error = readOldSparseHeader(map)) return error;
            realSize = header_.sparseRealSize();
        } else {
            return 0;
        }
        if (!realSize) realSize = map.empty() ? 0 : map.back().first + map.back().second;
        if (!fits(map, *realSize, entry_.size)) return refuseMetadata();
        if (const auto name = record("GNU.sparse.name")) entry_.name = std::make_shared<const EntryName>(*name);
        entry_.sparse = std::make_shared<const SparseMap>(std::move(map));
        entry_.realSize = *realSize;
        return 0;
    }

    /// Version 1.0: decimal numbers, each ending with a new line, fill whole blocks at the start of the
    /// data: the count of islands, then each one's offset and length.
    int readMapInFront(SparseMap& map) {
        std::vector<uint64_t> numbers;
        std::string digits;
        std::optional<uint64_t> wanted;
        uint64_t consumed = 0;
        TarHeader block;
        while (!wanted || numbers.size() < *wanted) {
            if (consumed + TarHeader::kBlockSize > entry_.size) return refuseMetadata();
            const auto offset = static_cast<std::streamoff>(entry_.dataOffset + consumed);
            if (const int error = archive_.seekReadPosition(offset)) return error;
            if (const int error = archive_.read(block.data(), TarHeader::kBlockSize)) return error;
            consumed += TarHeader::kBlockSize;
            for (const char byte : std::string_view(block.data(), TarHeader::kBlockSize)) {
                if (wanted && numbers.size() == *wanted) break;
                if (byte != '\n') {
                    if (!ascii::isDigit(byte) || digits.size() == 20) return refuseMetadata();
                    digits += byte;
                    continue;
                }
                const auto number = decimalOf(digits);
                if (!number) return refuseMetadata();
                digits.clear();
                if (wanted) {
                    numbers.push_back(*number);
                } else if (*number > entry_.size / 4) {  // Each island takes at least four bytes of the map.
                    return refuseMetadata();
                } else {
                    wanted = *number * 2;
                }
            }
        }
        map = pairsOf(numbers);
        // The rest is the islands' data; where the entry ends stays where it was.
        entry_.dataOffset += consumed;
        entry_.size -= consumed;
        return 0;
    }

    /// The islands in the header, and in the blocks between it and the data while it says more follow.
    int readOldSparseHeader(SparseMap& map) {
        map = header_.sparseIslands(false);
        bool isExtended = header_.isSparseExtended(false);
        TarHeader extension;
        while (isExtended) {
            if (entry_.dataOffset + TarHeader::kBlockSize > size_) return refuseSize();
            if (const int error = archive_.seekReadPosition(static_cast<std::streamoff>(entry_.dataOffset))) {
                return error;
            }
            if (const int error = archive_.read(extension.data(), TarHeader::kBlockSize)) return error;
            entry_.dataOffset += TarHeader::kBlockSize;
            const SparseMap more = extension.sparseIslands(true);
            map.insert(map.end(), more.begin(), more.end());
            isExtended = extension.isSparseExtended(true);
        }
        setSize(entry_.size);
        return 0;
    }

    /// A hard link to an earlier file takes over that file's data. A folder is also what GNU's
    /// incremental archives mark 'D', and what the old layout stores as a file whose name ends in "/".
    Entry::Kind kindOf(char type, const EntryName& linkName) {
        if ((type == '5' && entry_.size == 0) || type == 'D') return Entry::Kind::Directory;
        if ((type == '0' || type == '\0') && entry_.name->endsWithSeparator) return Entry::Kind::Directory;
        if (type == '1') {
            const auto target = filesByName_.find(linkName.listed);
            if (target == filesByName_.end()) return Entry::Kind::Other;
            SharedName name = std::move(entry_.name);
            entry_ = target->second;
            entry_.name = std::move(name);
            copiedByLinks_ += entry_.size;
            return Entry::Kind::File;
        }
        // Links, devices, FIFOs and GNU's special entries; a type that POSIX leaves undefined is a file, as it asks.
        constexpr std::string_view kNoFiles = "23456MNVX";
        return kNoFiles.find(type) == std::string_view::npos ? Entry::Kind::File : Entry::Kind::Other;
    }

    int readHeader() {
        if (const int error = archive_.seekReadPosition(static_cast<std::streamoff>(std::min(next_, size_)))) {
            return error;
        }
        if (const int error = archive_.read(header_.data(), TarHeader::kBlockSize)) return error;
        entry_.dataOffset = headerDataOffset_ = next_ + TarHeader::kBlockSize;
        setSize(header_.size());
        return 0;
    }

    void setSize(uint64_t size) {
        entry_.size = size;
        next_ = entry_.dataOffset + size + TarHeader::paddingAfter(size);
        // A size near the top of the range must not wrap around into the archive.
        if (next_ < entry_.dataOffset) next_ = UINT64_MAX;
    }

    int readMetadata(std::string& data) {
        if (entry_.size > kLargestMetadata) return refuseMetadata();
        data.resize(entry_.size);
        return archive_.read(data.data(), data.size());
    }

    /// The failure that reading the entry's data would end with.
    int refuseSize() { return fail(app_, kExtractionFailed + std::string("Logical error on i/o operation.")); }

    int refuseMetadata() { return fail(app_, kExtractionFailed + std::string("Malformed metadata entry.")); }

    int refuseLink(const std::string& path) {
        return fail(app_, kExtractionFailed + ("A link is in the way: " + path));
    }

    int refuseFolder(const std::string& path, platform::SystemError error) {
        return fail(app_, "Can't create directory: " + path + "\r\n" + platform::describe(error));
    }

    /// The parts joined in the host's form.
    static std::string joined(std::span<const std::string> parts) {
        std::string path;
        for (const std::string& part : parts) path += path.empty() ? part : '\\' + part;
        return path;
    }

    int extractEntry(const std::string& root, const std::string& name) {
        const std::vector<std::string> parts = componentsOf(name);
        if (parts.empty()) return 0;
        const std::string target = inside(root, joined(parts));
        if (platform::isTooLong(target)) {
            return fail(app_, kExtractionFailed + std::string("The name is too long for this system."));
        }
        const bool isFolder = entry_.kind == Entry::Kind::Directory;
        if (!folders_) {
            // Without its folders a file fails to open, and that is the failure to hand out.
            if (!root.empty() && !platform::isDirectory(root)) {
                if (const int error = createDirectory(root); error != 0 && isFolder) return error;
            }
            platform::SystemError error = platform::SystemError::None;
            auto held = platform::HeldFolder::open(root, error, rootFollowsLink_);
            if (!held) return isFolder ? refuseFolder(root, error) : writeData(nullptr, "", target);
            folders_.emplace(std::move(*held));
        }
        const auto folders = std::span(parts).first(parts.size() - (isFolder ? 0 : 1));
        const platform::FolderWalk walk = folders_->walkTo(folders);
        if (walk.isLink) return refuseLink(inside(root, joined(folders.first(walk.made + 1))));
        if (isFolder) return failed(walk.error) ? refuseFolder(target, walk.error) : 0;
        return writeData(failed(walk.error) ? nullptr : &folders_->folder(), parts.back(), target);
    }

    /// Writes the entry's data into the file `name` of `folder`, which the messages call `path`.
    /// Without a folder the file fails to open.
    int writeData(const platform::HeldFolder* folder, const std::string& name, const std::string& path) {
        if (!isWhole()) return refuseSize();
        platform::SystemError ignored = platform::SystemError::None;
        platform::File file = folder ? folder->createFile(name, ignored) : platform::File();
        if (!file && folder && folder->kindOf(name) == platform::HeldFolder::Kind::Link) return refuseLink(path);
        int error = 0;
        const auto target = createFileStreamOn(app_, std::move(file), path, OpenType::Write, error);
        if (error != 0) return error;
        error = entry_.sparse ? writeIslands(*target) : writeBytes(*target);
        if (error == 0) error = target->closeFile();
        return error == 0 ? 0 : fail(app_, kExtractionFailed + takeErrorMessage(app_, error));
    }

    int writeBytes(ICSFileStream& target) {
        // Only a hard link's data lies elsewhere than right behind the header just read.
        if (entry_.dataOffset != headerDataOffset_) {
            if (const int error = archive_.seekReadPosition(static_cast<std::streamoff>(entry_.dataOffset))) {
                return error;
            }
        }
        return copyBytes(archive_, target, entry_.size);
    }

    /// Writes the islands of a sparse file where they belong, and leaves holes between them.
    int writeIslands(ICSFileStream& target) {
        uint64_t stored = entry_.dataOffset;
        uint64_t end = 0;
        for (const auto& [offset, length] : *entry_.sparse) {
            if (length == 0) continue;
            if (const int error = archive_.seekReadPosition(static_cast<std::streamoff>(stored))) return error;
            if (const int error = target.seekWritePosition(static_cast<std::streamoff>(offset))) return error;
            if (const int error = copyBytes(archive_, target, length)) return error;
            stored += length;
            end = offset + length;
        }
        if (end == entry_.realSize) return 0;
        // A file that ends in a hole gets its length from its last byte.
        if (const int error = target.seekWritePosition(static_cast<std::streamoff>(entry_.realSize - 1))) return error;
        return target.put('\0');
    }

    QZ::ICSAppFactory* const app_;
    ICSFileStream& archive_;
    const uint64_t size_;
    const std::unique_ptr<ICSFileService> files_;
    TarHeader header_;
    Entry entry_;
    uint64_t next_ = 0;
    uint64_t headerDataOffset_ = 0;  ///< Where the stream stands after the last header read.
    bool isHeaderUnread_ = false;
    std::map<std::string, std::string> global_;
    /// What the names among `global_` come to, once asked for.
    std::map<std::string, SharedName> globalNames_;
    uint64_t copiedByLinks_ = 0;
    /// The data of every file so far, for the hard links that name it.
    std::unordered_map<std::string, Entry> filesByName_;
    /// The root of the extraction once it exists, and the folder that the last entry went into.
    std::optional<platform::FolderMaker> folders_;
    /// Unless the root is one that the extraction created.
    bool rootFollowsLink_ = true;
};

class CSArchiveService final : public ICSArchiveService {
public:
    explicit CSArchiveService(QZ::ICSAppFactory* app) : app_(app) {}

    int addFile(ICSFileStream* archive, const std::string& filePath, const std::string& nameInTar,
                Filter filter) override {
        if (!platform::isFile(filePath)) return fail(app_, "file does not exist");
        // Reading a FIFO or a device could wait for its writer without end, and opening one would let a
        // writer that waits for it go on. What is opened is checked again.
        if (!platform::holdsRegularFile(filePath)) return fail(app_, "Not a regular file: " + filePath);
        return Packer(app_, *archive, std::move(filter)).addFile(filePath, entryNameFor(filePath, nameInTar), [&] {
            return platform::File::open(filePath, platform::File::Mode::Read);
        });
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
            if (const int error = unpacker.createRoot(root)) return error;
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
