/*
 * Walks a folder in the manner of the C library's calls: an open makes a `DIR` that holds the
 * reader and one entry, each read overwrites that entry, and the close frees both.
 */
#include "core/directory.h"

#include <cerrno>

#include <qz/core/libqz_tools_file.h>

#include "platform/directory_reader.h"

namespace directory {
namespace {

int typeBits(platform::DirectoryEntry::Type type) {
    using Type = platform::DirectoryEntry::Type;
    if (type == Type::Device) return kDevice;
    return type == Type::Directory ? kDirectory : kFile;
}

}  // namespace

struct DIR {
    platform::DirectoryReader reader;
    dirent current;
};

DIR* opendir(const char* path) {
    auto reader = platform::DirectoryReader::open(std::string(path ? path : ""));
    if (reader) return new DIR{std::move(*reader), {}};
    errno = ENOENT;
    return nullptr;
}

DIR* openDirectoryWide(const wchar_t* path) {
    return opendir(qzWideStringToString(path ? path : L"").c_str());
}

dirent* readdir(DIR* folder) {
    if (!folder) return nullptr;
    // The result points into `folder`, so `closedir` ends its life too. With 260 bytes for a name,
    // 259 fit beside the terminator; a name of 260 is skipped and the loop asks for the next.
    dirent& current = folder->current;
    while (const auto entry = folder->reader.next()) {
        // Half a name could be another entry's, so one that does not fit is passed over.
        if (entry->name.size() >= sizeof current.d_name) continue;

        current.d_namlen = entry->name.copy(current.d_name, entry->name.size());
        current.d_name[current.d_namlen] = '\0';
        current.d_type = typeBits(entry->type);
        return &current;
    }
    return nullptr;
}

int closedir(DIR* folder) {
    if (!folder) {
        errno = EBADF;
        return -1;
    }
    delete folder;
    return 0;
}

}  // namespace directory
