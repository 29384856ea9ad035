#include "platform/module.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_descriptor.h"
#include "platform/file_system.h"
#include "platform/native_path.h"

namespace platform {
namespace {

/// The folders in which the loader looks for a bare name that this library asks for, in its order:
/// LD_LIBRARY_PATH as the process started with it, this library's run path, the system's folders.
std::vector<std::string> searchedFolders() {
    Dl_info symbol = {};
    void* self = nullptr;  // This library's own link map, which the loader takes for a handle.
    Dl_serinfo size = {};
    if (::dladdr1(reinterpret_cast<void*>(&searchedFolders), &symbol, &self, RTLD_DL_LINKMAP) == 0 || !self ||
        ::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0) {
        return {};
    }
    std::vector<std::max_align_t> buffer(size.dls_size / sizeof(std::max_align_t) + 1);
    auto* const list = reinterpret_cast<Dl_serinfo*>(buffer.data());
    *list = size;
    if (::dlinfo(self, RTLD_DI_SERINFO, list) != 0) return {};

    std::vector<std::string> folders;
    for (unsigned int i = 0; i < list->dls_cnt; ++i) folders.emplace_back(list->dls_serpath[i].dls_name);
    return folders;
}

/// The subfolders of `folder` that the loader tries before it: one for each level of the processor
/// that it knows, and in older loaders also chains of feature and platform names.
std::vector<std::filesystem::path> featureFolders(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "glibc-hwcaps", error)) {
        found.push_back(entry.path());
    }

    const char* const platform = reinterpret_cast<const char*>(::getauxval(AT_PLATFORM));
    const std::string_view names[] = {"tls", "haswell", "xeon_phi", "avx512_1", platform ? platform : "x86_64"};
    std::vector<std::pair<std::filesystem::path, int>> pending{{folder, 0}};
    while (!pending.empty()) {
        const auto [at, depth] = pending.back();
        pending.pop_back();
        if (depth == 3) continue;
        for (const std::string_view name : names) {
            if (!std::filesystem::is_directory(at / name, error)) continue;
            found.push_back(at / name);
            pending.emplace_back(at / name, depth + 1);
        }
    }
    return found;
}

/// What an ELF file asks of the loader: the libraries that it needs, and the folders that it names
/// for them, `$ORIGIN` put in.
struct Dependencies {
    std::vector<std::string> needed;
    std::vector<std::string> runPath;  ///< Searched after LD_LIBRARY_PATH.
    std::vector<std::string> rPath;    ///< Searched before it, when there is no run path.
};

template <class Value>
bool readAt(int descriptor, uint64_t offset, Value* values, size_t count = 1) {
    const auto size = static_cast<ssize_t>(sizeof(Value) * count);
    return ::pread(descriptor, values, size, static_cast<off_t>(offset)) == size;
}

/// The forms that the loader may give `$LIB`: the C library's own folder below the root, which is
/// where the loader's build puts it, and the two usual ones. A folder too many costs a look only.
const std::vector<std::string>& libFolderForms() {
    static const std::vector<std::string> forms = [] {
        std::vector<std::string> found{"lib", "lib64"};
        Dl_info symbol = {};
        if (::dladdr(reinterpret_cast<void*>(&::getauxval), &symbol) != 0 && symbol.dli_fname) {
            std::string folder = std::filesystem::path(symbol.dli_fname).parent_path().relative_path().string();
            if (folder.starts_with("usr/")) folder.erase(0, 4);
            if (!folder.empty() && std::find(found.begin(), found.end(), folder) == found.end())
                found.push_back(folder);
        }
        return found;
    }();
    return forms;
}

/// Puts in the loader's tokens, bare or in braces: `$ORIGIN`, `$PLATFORM`, and `$LIB` in the form `lib`. In one
/// pass, so that the work grows with the text. Nothing when a token has no value, as the loader then
/// drops the folder; any other `$` stays as it is.
std::optional<std::string> putInTokens(std::string_view folder, const std::string& origin, const std::string& lib) {
    const char* const platform = reinterpret_cast<const char*>(::getauxval(AT_PLATFORM));
    const std::string platformName = platform ? platform : "";
    const auto isNamePart = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::string result;
    for (size_t at = 0; at < folder.size();) {
        const size_t sign = folder.find('$', at);
        result.append(folder.substr(at, sign - at));
        if (sign == std::string_view::npos) break;

        const bool braced = folder.substr(sign + 1).starts_with('{');
        const size_t nameAt = sign + 1 + braced;
        size_t nameEnd = nameAt;
        while (nameEnd < folder.size() && isNamePart(folder[nameEnd])) ++nameEnd;
        const std::string_view name = folder.substr(nameAt, nameEnd - nameAt);
        const bool closed = !braced || (nameEnd < folder.size() && folder[nameEnd] == '}');
        const std::string* value = nullptr;
        if (closed && name == "ORIGIN") value = &origin;
        if (closed && name == "LIB") value = &lib;
        if (closed && name == "PLATFORM") {
            if (!platform) return std::nullopt;
            value = &platformName;
        }
        if (!value) {
            result += '$';
            at = sign + 1;
            continue;
        }
        result += *value;
        at = nameEnd + braced;
    }
    return result;
}

/// The folders of a search path, in its order, its tokens put in: one for each form of `$LIB`.
std::vector<std::string> splitFolders(const std::string& list, const std::string& origin) {
    std::vector<std::string> folders;
    for (size_t begin = 0; begin <= list.size();) {
        size_t end = list.find(':', begin);
        if (end == std::string::npos) end = list.size();
        const std::string_view folder = std::string_view(list).substr(begin, end - begin);
        const bool namesLib =
            folder.find("$LIB") != std::string_view::npos || folder.find("${LIB}") != std::string_view::npos;
        for (const std::string& lib : namesLib ? libFolderForms() : std::vector<std::string>{""}) {
            if (auto expanded = putInTokens(folder, origin, lib); expanded && !expanded->empty()) {
                folders.push_back(std::move(*expanded));
            }
        }
        begin = end + 1;
    }
    return folders;
}

/// Reads the dynamic section of a 64-bit ELF file; nothing for any other file, which the loader refuses.
/// The file is opened without waiting, and read only when it is a regular one.
std::optional<Dependencies> readDependencies(const std::string& path) {
    const FileDescriptor file(
        retryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }));
    struct stat status = {};
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;

    Dependencies found;
    Elf64_Ehdr header = {};
    if (!readAt(file.get(), 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr)) {
        return found;
    }
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    if (!readAt(file.get(), header.e_phoff, segments.data(), segments.size())) return found;

    // The dynamic section gives addresses; the loadable segments tell where they lie in the file.
    const auto offsetOf = [&](uint64_t address) -> std::optional<uint64_t> {
        for (const Elf64_Phdr& segment : segments) {
            if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
                address - segment.p_vaddr < segment.p_filesz) {
                return address - segment.p_vaddr + segment.p_offset;
            }
        }
        return std::nullopt;
    };
    const auto dynamic = std::find_if(segments.begin(), segments.end(),
                                      [](const Elf64_Phdr& segment) { return segment.p_type == PT_DYNAMIC; });
    if (dynamic == segments.end() || dynamic->p_filesz > uint64_t(status.st_size)) return found;
    std::vector<Elf64_Dyn> entries(dynamic->p_filesz / sizeof(Elf64_Dyn));
    if (!readAt(file.get(), dynamic->p_offset, entries.data(), entries.size())) return found;

    uint64_t strings = 0, stringsSize = 0;
    for (const Elf64_Dyn& entry : entries) {
        if (entry.d_tag == DT_STRTAB) strings = entry.d_un.d_ptr;
        if (entry.d_tag == DT_STRSZ) stringsSize = entry.d_un.d_val;
    }
    const auto stringsAt = offsetOf(strings);
    if (!stringsAt || stringsSize > uint64_t(status.st_size)) return found;
    std::string table(stringsSize, '\0');
    if (!readAt(file.get(), *stringsAt, table.data(), table.size())) return found;

    const std::string origin = std::filesystem::path(path).parent_path().string();
    for (const Elf64_Dyn& entry : entries) {
        if (entry.d_un.d_val >= table.size()) continue;
        const std::string text = table.c_str() + entry.d_un.d_val;
        if (entry.d_tag == DT_NEEDED) found.needed.push_back(text);
        if (entry.d_tag == DT_RUNPATH) found.runPath = splitFolders(text, origin);
        if (entry.d_tag == DT_RPATH) found.rPath = splitFolders(text, origin);
    }
    if (!found.runPath.empty()) found.rPath.clear();
    return found;
}

/// The names by which the loader finds the libraries already in the process, which it opens no more.
std::unordered_set<std::string> loadedNames() {
    std::unordered_set<std::string> names;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            if (info->dlpi_name && *info->dlpi_name) {
                static_cast<std::unordered_set<std::string>*>(found)->insert(
                    std::filesystem::path(info->dlpi_name).filename().string());
            }
            return 0;
        },
        &names);
    return names;
}

/// More libraries, and more folders to look in for one, than any module needs; a file set that leads to
/// more is refused, which bounds the walk.
constexpr size_t kMostLibraries = 1024;
constexpr size_t kMostFolders = 1024;

/// The folders in which the loader looks for a bare name, in its order, each once, each after its
/// subfolders for the processor's features, which it tries first. What a folder holds is read once.
class SearchedFolders {
public:
    explicit SearchedFolders(std::unordered_map<std::string, std::vector<std::string>>& features)
        : features_(features) {}

    void add(const std::vector<std::string>& folders) {
        for (const std::string& folder : folders) {
            if (!added_.insert(folder).second) continue;
            auto known = features_.find(folder);
            if (known == features_.end()) {
                std::vector<std::string> subfolders;
                for (const auto& subfolder : featureFolders(folder)) subfolders.push_back(subfolder.string());
                known = features_.emplace(folder, std::move(subfolders)).first;
            }
            all_.insert(all_.end(), known->second.begin(), known->second.end());
            all_.push_back(folder);
        }
    }

    const std::vector<std::string>& all() const { return all_; }
    /// How many folders were added, not counting their subfolders.
    size_t count() const { return added_.size(); }

private:
    std::unordered_map<std::string, std::vector<std::string>>& features_;
    std::unordered_set<std::string> added_;
    std::vector<std::string> all_;
};

/// Whether the system's loader would open nothing but regular files for `file` and for each library
/// that it would load with it: it opens what it finds as it stands, and waits on a pipe for its other
/// end without limit.
///
/// Each library that needs a name is checked for it in the folders that lead there for it, the older
/// search paths of every library on its way from the module included, so that which one the loader
/// meets first does not matter. Each file is read once, so that the walk grows with the libraries,
/// not the paths to them.
bool isSafeToOpen(const NativePath& file) {
    std::unordered_map<std::string, std::vector<std::string>> features;
    const std::vector<std::string> searched = searchedFolders();
    SearchedFolders common(features);
    common.add(searched);
    const std::unordered_set<std::string> loaded = loadedNames();

    // The files that a name leads to among `folders`; none when it is safe to leave to the loader, and
    // nothing when any folder holds something under the name that is no regular file. Every one is
    // followed, not only the first: the folders are more than the loader searches for some libraries,
    // and it passes over a file of another class or machine for the next. The system's cache of
    // libraries holds only what its installer put in place.
    const auto find = [](const std::string& name,
                         const std::vector<std::string>& folders) -> std::optional<std::vector<std::string>> {
        if (name.find('/') != std::string::npos) {
            if (!holdsRegularFile(NativePath::fromSystem(name))) return std::nullopt;
            return std::vector<std::string>{name};
        }
        std::vector<std::string> found;
        for (const std::string& folder : folders) {
            const std::string candidate = (std::filesystem::path(folder) / name).string();
            const NativePath path = NativePath::fromSystem(candidate);
            if (!fileStatus(path)) continue;
            if (!holdsRegularFile(path)) return std::nullopt;
            found.push_back(candidate);
        }
        return found;
    };

    struct Pending {
        std::string path;
        std::shared_ptr<const std::vector<std::string>> rPaths;  ///< Of the libraries on the way, nearest first.
    };
    std::unordered_set<std::string> followed;
    std::deque<Pending> pending;
    const auto follow = [&](const std::vector<std::string>& files,
                            const std::shared_ptr<const std::vector<std::string>>& rPaths) {
        for (const std::string& path : files) {
            if (followed.insert(path).second) pending.push_back({path, rPaths});
        }
        return followed.size() <= kMostLibraries;
    };
    const auto root = find(file.str(), common.all());
    if (!root || !follow(*root, std::make_shared<const std::vector<std::string>>())) return false;
    while (!pending.empty()) {
        const Pending at = std::move(pending.front());
        pending.pop_front();
        const auto dependencies = readDependencies(at.path);
        if (!dependencies) return false;

        auto rPaths = at.rPaths;
        if (!dependencies->rPath.empty()) {
            std::vector<std::string> chain;
            std::unordered_set<std::string> once;
            for (const auto* folders : {&dependencies->rPath, at.rPaths.get()}) {
                for (const std::string& folder : *folders) {
                    if (once.insert(folder).second) chain.push_back(folder);
                }
            }
            if (chain.size() > kMostFolders) return false;
            rPaths = std::make_shared<const std::vector<std::string>>(std::move(chain));
        }
        SearchedFolders folders(features);
        if (dependencies->runPath.empty()) folders.add(*rPaths);
        folders.add(searched);
        folders.add(dependencies->runPath);
        if (folders.count() > kMostFolders + searched.size()) return false;

        for (const std::string& name : dependencies->needed) {
            if (loaded.contains(name)) continue;
            const auto found = find(name, folders.all());
            if (!found || !follow(*found, rPaths)) return false;
        }
    }
    return true;
}
}  // namespace

Module Module::load(const std::string& path) {
    Module module;
    // To dlopen an empty name means the program itself.
    if (path.empty()) return module;

    const NativePath file = path == "libcurl.dll" ? NativePath::fromSystem("libcurl.so.4") : NativePath(path);
    if (!isSafeToOpen(file)) return module;
    module.handle_.reset(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
    return module;
}

bool Module::unload() {
    return handle_ && ::dlclose(handle_.release()) == 0;
}

void Module::Unloader::operator()(void* handle) const {
    ::dlclose(handle);
}

void* Module::findSymbol(const char* name) const {
    return handle_ ? ::dlsym(handle_.get(), name) : nullptr;
}

}  // namespace platform
