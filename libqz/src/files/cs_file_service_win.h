#pragma once

#include "files/cs_file_service.h"
#include "platform/directory_reader.h"
#include "platform/file_system.h"

/// The part of the file service that calls the platform layer.
class CSFileService_WIN final : public CSFileService {
public:
    using CSFileService::CSFileService;

    int obtainFileInfo(const std::string& path, CODateTime& creationTime, CODateTime& lastWriteTime,
                       CODateTime& lastAccessTime, uint64_t& size, bool utc) override;
    int obtainFileTimes(const std::string& path, int64_t& creationTime, int64_t& lastWriteTime, int64_t& lastAccessTime,
                        uint64_t& size) override;

    bool isFile(const std::string& path) override { return platform::isFile(path); }
    int removeFile(const std::string& path) override { return removeFileAt(Location(path)); }
    int moveFile(const std::string& source, const std::string& destination) override;
    int moveFiles(const std::vector<std::string>& sources, const std::string& destinationDirectory,
                  std::vector<std::string>& newPaths) override;
    int copyFile(const std::string& source, const std::string& destination, bool overwrite) override;
    int copyFiles(const std::vector<std::string>& sources, const std::string& destinationDirectory,
                  std::vector<std::string>& newPaths) override;

    bool isDirectory(const std::string& path) override { return platform::isDirectory(path); }
    int createDirectory(const std::string& path) override { return createDirectoryAt(Location(path)); }
    int removeDirectory(const std::string& path, bool recursive) override;
    int copyDirectory(const std::string& source, const std::string& destination, bool overwrite) override;

    int obtainTempDirectory(std::string& path) override;
    int obtainUserHomeDirectory(std::string& path) override;
    int obtainUserDocumentDirectory(std::string& path) override;
    std::string obtainAppBundleDirectory() override;
    std::string obtainAppResourcesDirectory() override;
    std::string obtainAppResourceFilePath(const std::string& fileName) override;

    std::string obtainShortDirectoryPath(const std::string& path, bool createIfMissing) override;
    std::string obtainShortFilePath(const std::string& path, bool createParentIfMissing) override;

private:
    /// A path as messages show it and as the system takes it. The second cannot be derived from the
    /// first once a walk has met a name with a backslash.
    struct Location {
        explicit Location(const std::string& hostPath) : shown(hostPath), native(hostPath) {}

        Location child(const std::string& name) const;
        /// Empty for a bare name.
        Location parent() const;

        std::string shown;
        platform::NativePath native;
    };

    /// Logs and registers a failure; `operation` is the log tag behind the service's name.
    int report(const std::string& operation, const char* code, const std::string& message);
    int report(const std::string& operation, platform::SystemError error, const char* code, const std::string& message);

    int removeFileAt(const Location& file);
    int _copyFiles(const std::vector<std::string>& sources, const std::string& destinationDirectory, bool move,
                   std::vector<std::string>& newPaths);

    int createDirectoryAt(const Location& folder);
    int removeDirectoryAt(const Location& folder, bool recursive);
    int removeEntries(const Location& folder);
    int copyTree(const Location& source, const Location& destination, bool overwrite);
    int reportCopyFailure(const std::string& step, const Location& source, const Location& destination);
};
