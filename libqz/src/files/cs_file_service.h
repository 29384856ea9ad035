#pragma once

#include <qz/files/ics_file_service.h>

/// The portable part of the file service: path arithmetic and listings.
class CSFileService : public ICSFileService {
public:
    explicit CSFileService(QZ::ICSAppFactory* app) : app_(app) {}

    std::string obtainAppDataDirectory() override;
    std::string obtainAppPreferencesDirectory() override;
    void reservedAppDirectoryOperationA() override {}
    void reservedAppDirectoryOperationB() override {}
    void reservedAppDirectoryOperationC() override {}

    std::string appendPathComponent(const std::string& directory, const std::string& name) override;
    std::string obtainLastPathComponent(const std::string& path) override;
    std::string obtainParentDirectory(const std::string& path) override;
    std::string obtainPathExtension(const std::string& path) override;
    std::string obtainFileBaseName(const std::string& path) override;
    std::string obtainDirectoryName(const std::string& path) override;
    std::string obtainParentOfDirectory(const std::string& path) override;

    std::vector<std::string> listFiles(const std::string& directory) override;
    std::vector<std::string> listDirectories(const std::string& directory) override;

protected:
    QZ::ICSAppFactory* const app_;
};
