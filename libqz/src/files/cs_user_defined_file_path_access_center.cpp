#include <cstring>
#include <utility>

#include <qz/files/ics_user_defined_file_path_access_center.h>

namespace {

class CSUserDefinedFilePathAccessCenter final : public ICSUserDefinedFilePathAccessCenter {
public:
    bool startAccessing(const STUserDefinedFilePath&) override { return true; }
    void stopAccessing(const STUserDefinedFilePath&) override {}
    bool startAccessingAll() override { return true; }
    void stopAccessingAll() override {}
    bool canAccess(const STUserDefinedFilePath&) override { return true; }
};

std::string_view bytesOf(const STUserDefinedFilePath& record) {
    return record.data && record.length > 0 ? std::string_view(record.data, record.length) : std::string_view();
}

}  // namespace

STUserDefinedFilePath::STUserDefinedFilePath(std::string filePath, const void* bytes, int byteCount)
    : path(std::move(filePath)), length(byteCount) {
    if (!bytes || length <= 0) return;
    data = new char[length];
    std::memcpy(data, bytes, length);
}

STUserDefinedFilePath::STUserDefinedFilePath(const STUserDefinedFilePath& other)
    : STUserDefinedFilePath(other.path, other.data, other.length) {}

STUserDefinedFilePath& STUserDefinedFilePath::operator=(const STUserDefinedFilePath& other) {
    if (this == &other) return *this;
    STUserDefinedFilePath copy(other);
    path = std::move(copy.path);
    std::swap(data, copy.data);
    length = data ? copy.length : 0;
    return *this;
}

STUserDefinedFilePath::~STUserDefinedFilePath() {
    delete[] data;
}

bool STUserDefinedFilePath::operator==(const STUserDefinedFilePath& other) const {
    return path == other.path && length == other.length && bytesOf(*this) == bytesOf(other);
}

ICSUserDefinedFilePathAccessCenter*
CSUserDefinedFilePathAccessCenterFactory::createCSUserDefinedFilePathAccessCenter() {
    return new CSUserDefinedFilePathAccessCenter();
}

ICSUserDefinedFilePathAccessCenter*
CSUserDefinedFilePathAccessCenterFactory::obtainCSUserDefinedFilePathAccessCenter() {
    return obtainInstance(&ICSUserDefinedFilePathAccessCenterFactory::createCSUserDefinedFilePathAccessCenter);
}
