/*
 * Converts paths between UTF-8 and wide text, opens and closes files with or without an exclusive
 * lock, and cuts names out of paths. An exclusive open returns a stream and a lock together, both
 * owned by the caller until `qzCloseFileExclusive` takes them back. Failures come back as null,
 * empty or false results, with a log line for those of the lock.
 */
#include <algorithm>

#include <qz/core/libqz_tools_file.h>

#include "core/lock_file.h"
#include "core/log.h"
#include "core/own.h"
#include "platform/broken_pipe_guard.h"
#include "platform/file_lock.h"
#include "platform/stdio_files.h"
#include "platform/unicode.h"

namespace {

// Both in UTF-16 units.
constexpr size_t kLongPathLength = 248;
constexpr size_t kFullPathLimit = 4096;

// Widens byte by byte without decoding, so it suits ASCII only, such as the prefixes below.
std::wstring widen(std::string_view ascii) {
    return {ascii.begin(), ascii.end()};
}

std::wstring fullPathOrUnchanged(const std::wstring& path) {
    const auto native = platform::fullPath(qzWideStringToString(path));
    const auto full = native ? native->toHostPath() : std::nullopt;
    if (!full) return path;
    std::wstring wide = qzStringToWideString(*full);
    return wide.size() < kFullPathLimit ? wide : path;
}

}  // namespace

std::wstring qzStringToWideString(const std::string& text) {
    const std::u16string units = platform::toUtf16(text);
    // One element for each UTF-16 unit even where `wchar_t` is wider, so a character above 0xFFFF
    // takes two; the function below accepts both forms.
    return {units.begin(), units.end()};
}

std::string qzWideStringToString(const std::wstring& text) {
    constexpr char16_t kReplacement = 0xFFFD;
    std::u16string units;
    units.reserve(text.size());
    for (const wchar_t element : text) {
        const auto value = static_cast<char32_t>(element);
        // Values up to 0xFFFF, surrogates included, pass through as they are. Above that, 0xD7C0
        // is 0xD800 less 0x40, which takes off the 0x10000 that a pair leaves out: 0x1F600 gives
        // 0xD7C0 + 0x7D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (value <= 0xFFFF) {
            units += static_cast<char16_t>(value);
        } else if (value <= 0x10FFFF) {
            // Where wchar_t is wide enough, a literal holds such a character whole.
            units += static_cast<char16_t>(0xD7C0 + (value >> 10));
            units += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
        } else {
            units += kReplacement;
        }
    }
    return platform::toUtf8(units);
}

std::wstring qzObtainExtendedFilePath(const std::wstring& path) {
    std::wstring full = fullPathOrUnchanged(path);
    if (full.size() < kLongPathLength || full.starts_with(widen(platform::kLongPathPrefix))) return full;
    // The two leading backslashes give way to the network prefix: of `\\server\share`,
    // `server\share` is kept.
    if (full.starts_with(LR"(\\)")) return widen(platform::kLongNetworkPathPrefix) + full.substr(2);
    return widen(platform::kLongPathPrefix) + full;
}

void qzObtainExtendedFilePath_wchar_t(const wchar_t* path, wchar_t** result) {
    if (!result) return;
    // The array is one longer than the text and starts zeroed, so the copy needs no terminator of
    // its own. It comes from `new[]` and must go back through `qzFreeString_wchar_t`.
    const std::wstring extended = qzObtainExtendedFilePath(path ? path : L"");
    *result = new wchar_t[extended.size() + 1]();
    std::ranges::copy(extended, *result);
}

void qzFreeString_wchar_t(wchar_t* text) {
    delete[] text;
}

std::FILE* qzOpenFile(const std::string& path, const std::string& mode) {
    return path.empty() || mode.empty() ? nullptr : platform::openStdioFile(path, mode);
}

bool qzCloseFile(std::FILE* stream) {
    // Closing writes out what is buffered, perhaps to a pipe whose reader has gone.
    const platform::BrokenPipeGuard guard;
    // False can mean that buffered text was not written; the stream is gone even then and must not
    // be closed again.
    return stream && std::fclose(stream) == 0;
}

namespace {

/// Without `followsLink`, the file is opened for reading and writing and never emptied.
STExclusiveFile openExclusive(const std::string& path, const std::string& mode, bool followsLink) {
    // A truncating mode empties the file only under the lock, not while another holder writes to it.
    const bool truncates = followsLink && !path.empty() && platform::truncatesFile(mode);
    Handle<std::FILE, qzCloseFile> stream(truncates || !followsLink
                                              ? platform::openStdioFileForLaterTruncation(path, mode, followsLink)
                                              : qzOpenFile(path, mode));
    if (!stream) return {};

    auto lock = platform::FileLock::open(path, followsLink);
    if (!lock) {
        logNormal("failed to exclusive open file 1: " + path);
        return {};
    }
    if (!lock->lock()) {
        logNormal("failed to exclusive open file 2: " + path);
        return {};
    }
    if (truncates && !platform::emptyStdioFile(stream.get())) return {};
    // Only here do both leave their owners; on the failures above, the handle closes the stream.
    return {stream.release(), lock.release()};
}

}  // namespace

STExclusiveFile qzOpenFileExclusive(const std::string& path, const std::string& mode) {
    return openExclusive(path, mode, true);
}

STExclusiveFile openLockFile(const std::string& path) {
    // The empty path is refused here because `openExclusive` without `followsLink` does not go
    // through `qzOpenFile`, which has that check.
    return path.empty() ? STExclusiveFile() : openExclusive(path, "r+", false);
}

bool qzCloseFileExclusive(STExclusiveFile file) {
    if (!file.stream || !file.handle) return false;

    // The stream goes first, so that the next holder finds everything that this one wrote.
    const bool isClosed = qzCloseFile(file.stream);
    if (!own(static_cast<platform::FileLock*>(file.handle))->unlock()) logNormal("failed to exclusive close file");
    return isClosed;
}

std::string qzExtractFileName(std::string path) {
    return path.substr(path.find_last_of("\\/") + 1);
}

std::string qzRemoveExtension(std::string path) {
    return path.substr(0, path.rfind('.'));
}

void qzSplitFilename(std::string path, std::string& stem, std::string& extension) {
    const std::string name = path.substr(path.rfind('\\') + 1);
    const size_t dot = name.rfind('.');
    // The last dot divides: "a.tar.gz" gives "a.tar" and "gz". Without a dot, npos makes the stem
    // the whole name and the extension is empty.
    stem = name.substr(0, dot);
    extension = dot == std::string::npos ? "" : name.substr(dot + 1);
}
