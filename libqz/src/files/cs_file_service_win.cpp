#include "files/cs_file_service_win.h"

#include <qz/time/ics_date_time_service.h>

#include "core/errors.h"
#include "core/own.h"
#include "platform/known_folders.h"

using platform::SystemError;

namespace {

/// Why a known folder is missing: the system names none, or its name cannot be written for a host.
constexpr SystemError kNoSuchFolder = SystemError::PathNotFound;

std::string hostPathOrEmpty(const std::optional<platform::NativePath>& folder) {
    return folder ? folder->toHostPath().value_or("") : "";
}

/// Hands the folder out with a trailing backslash, or else empties `path` and returns false.
bool handOut(const std::optional<platform::NativePath>& folder, std::string& path) {
    path = hostPathOrEmpty(folder);
    if (path.empty()) return false;
    if (!path.ends_with('\\')) path += '\\';
    return true;
}

}  // namespace

int CSFileService_WIN::report(const std::string& operation, const char* code, const std::string& message) {
    return logAndFailWithCode(app_, "file_service_win:" + operation, code, message);
}

int CSFileService_WIN::report(const std::string& operation, SystemError error, const char* code,
                              const std::string& message) {
    return report(operation + ':' + toDecimal(error), code, message);
}

int CSFileService_WIN::obtainFileInfo(const std::string& path, CODateTime& creationTime, CODateTime& lastWriteTime,
                                      CODateTime& lastAccessTime, uint64_t& size, bool utc) {
    const auto status = platform::fileStatus(path);
    if (!status || status->isDirectory) return report("obtain_file_info", "9001", "Cannot open file.\r\n" + path);

    const auto calendar = own(app_->obtainCSDateTimeServiceFactory()->create());
    creationTime = calendar->obtainLocalDateTimeFromTime(status->creationTime, !utc);
    lastWriteTime = calendar->obtainLocalDateTimeFromTime(status->lastWriteTime, !utc);
    lastAccessTime = calendar->obtainLocalDateTimeFromTime(status->lastAccessTime, !utc);
    size = status->size;
    return 0;
}

int CSFileService_WIN::obtainFileTimes(const std::string& path, int64_t& creationTime, int64_t& lastWriteTime,
                                       int64_t& lastAccessTime, uint64_t& size) {
    CODateTime creation;
    CODateTime lastWrite;
    CODateTime lastAccess;
    if (const int error = obtainFileInfo(path, creation, lastWrite, lastAccess, size, true)) return error;

    using QZ::DateTimeService::kTicksPerSecond;
    const auto calendar = own(app_->obtainCSDateTimeServiceFactory()->create());
    creationTime = calendar->convertDateTimeToTimePoint(creation) / kTicksPerSecond;
    lastWriteTime = calendar->convertDateTimeToTimePoint(lastWrite) / kTicksPerSecond;
    lastAccessTime = calendar->convertDateTimeToTimePoint(lastAccess) / kTicksPerSecond;
    return 0;
}

int CSFileService_WIN::removeFileAt(const Location& file) {
    if (!failed(platform::removeFile(file.native))) return 0;
    return report("remove_file:-1", "9009", "Error deleting file.\r\n" + file.shown);
}

int CSFileService_WIN::moveFile(const std::string& source, const std::string& destination) {
    const SystemError error = platform::moveFile(source, destination);
    if (!failed(error)) return 0;
    return report("move_file", error, "9015", "Error moving file.\r\n" + source + "\r\n" + destination);
}

int CSFileService_WIN::copyFile(const std::string& source, const std::string& destination, bool overwrite) {
    const SystemError error = platform::copyFile(source, destination, overwrite);
    if (!failed(error)) return 0;
    return report("copy_file", error, "9015", "Error copying file.\r\n" + source + "\r\n" + destination);
}

int CSFileService_WIN::moveFiles(const std::vector<std::string>& sources, const std::string& destinationDirectory,
                                 std::vector<std::string>& newPaths) {
    return _copyFiles(sources, destinationDirectory, true, newPaths);
}

int CSFileService_WIN::copyFiles(const std::vector<std::string>& sources, const std::string& destinationDirectory,
                                 std::vector<std::string>& newPaths) {
    return _copyFiles(sources, destinationDirectory, false, newPaths);
}

int CSFileService_WIN::_copyFiles(const std::vector<std::string>& sources, const std::string& destinationDirectory,
                                  bool move, std::vector<std::string>& newPaths) {
    if (sources.empty()) return 0;
    if (const int error = createDirectory(destinationDirectory)) return error;

    // Collected apart, since a caller may pass one list for both.
    std::vector<std::string> done;
    const auto transfer = [&](const std::string& source) {
        std::string name;
        const SystemError error = (move ? platform::moveInto : platform::copyInto)(source, destinationDirectory, name);
        if (failed(error)) {
            const std::string headline = move ? "Error moving files.\r\n" : "Error copying files.\r\n";
            return report("_copy_files:", "9017",
                          headline + source + "\r\n" + destinationDirectory + "\r\n" + describe(error));
        }
        done.push_back(appendPathComponent(destinationDirectory, name));
        return 0;
    };

    int result = 0;
    for (auto source = sources.begin(); source != sources.end() && result == 0; ++source) result = transfer(*source);
    newPaths = std::move(done);
    return result;
}

int CSFileService_WIN::obtainTempDirectory(std::string& path) {
    if (handOut(platform::tempFolder(), path)) return 0;
    return report("obtain_temp_directory", kNoSuchFolder, "9010", "Error obtaining temp path.\r\n");
}

int CSFileService_WIN::obtainUserHomeDirectory(std::string& path) {
    if (handOut(platform::homeFolder(), path)) return 0;
    return report("obtain_user_home_directory:" + std::to_string(toHResult(kNoSuchFolder)), "9019",
                  "Error obtaining user home path.\r\n");
}

int CSFileService_WIN::obtainUserDocumentDirectory(std::string& path) {
    if (handOut(platform::documentsFolder(), path)) return 0;
    return report("obtain_user_document_directory:" + std::to_string(toHResult(kNoSuchFolder)), "9016",
                  "Error obtaining user documents path.\r\n");
}

std::string CSFileService_WIN::obtainAppBundleDirectory() {
    return hostPathOrEmpty(platform::executableFolder());
}

std::string CSFileService_WIN::obtainAppResourcesDirectory() {
    return appendPathComponent(obtainAppBundleDirectory(), "resource");
}

std::string CSFileService_WIN::obtainAppResourceFilePath(const std::string& fileName) {
    return appendPathComponent(obtainAppResourcesDirectory(), fileName);
}

std::string CSFileService_WIN::obtainShortDirectoryPath(const std::string& path, bool createIfMissing) {
    if (createIfMissing) ignoreError(app_, createDirectory(path));
    return path;
}

std::string CSFileService_WIN::obtainShortFilePath(const std::string& path, bool createParentIfMissing) {
    if (createParentIfMissing) ignoreError(app_, createDirectoryAt(Location(path).parent()));
    return path;
}

ICSFileService* CSFileServiceFactory::create() {
    return new CSFileService_WIN(app_);
}
