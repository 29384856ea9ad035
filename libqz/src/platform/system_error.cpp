#include "platform/system_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

struct Translation {
    int native;
    SystemError error;
};

/// Where several reasons share a number, the first one describes it.
constexpr Translation kTranslations[] = {
    {ENOENT, SystemError::FileNotFound},
    {ENOTDIR, SystemError::PathNotFound},
    {EMFILE, SystemError::TooManyOpenFiles},
    {ENFILE, SystemError::TooManyOpenFiles},
    {EACCES, SystemError::AccessDenied},
    {EPERM, SystemError::AccessDenied},
    {EISDIR, SystemError::AccessDenied},
    {EBADF, SystemError::InvalidHandle},
    {ENOMEM, SystemError::NotEnoughMemory},
    {EXDEV, SystemError::NotSameDevice},
    {EROFS, SystemError::WriteProtected},
    {EBUSY, SystemError::SharingViolation},
    {ETXTBSY, SystemError::SharingViolation},
    {ENOTSUP, SystemError::NotSupported},
    {ENOSYS, SystemError::NotSupported},
    {EEXIST, SystemError::FileExists},
    {EINVAL, SystemError::InvalidParameter},
    {EPIPE, SystemError::BrokenPipe},
    {ENOSPC, SystemError::DiskFull},
    {EDQUOT, SystemError::DiskFull},
    {ENOTEMPTY, SystemError::DirectoryNotEmpty},
    {ENAMETOOLONG, SystemError::NameTooLong},
    {EFBIG, SystemError::FileTooLarge},
    {EIO, SystemError::DeviceError},
    {EMLINK, SystemError::TooManyLinks},
    {ELOOP, SystemError::UnresolvableName},
};

}  // namespace

SystemError lastSystemError() {
    const auto* found = std::ranges::find(kTranslations, errno, &Translation::native);
    return found != std::end(kTranslations) ? found->error : SystemError::GeneralFailure;
}

std::string toDecimal(SystemError error) {
    return std::to_string(static_cast<uint32_t>(error));
}

int32_t toHResult(SystemError error) {
    constexpr uint32_t kSystemFailure = 0x80070000;
    return static_cast<int32_t>(kSystemFailure | static_cast<uint32_t>(error));
}

std::string describe(SystemError error) {
    const auto* found = std::ranges::find(kTranslations, error, &Translation::error);
    return found != std::end(kTranslations) ? ::strerrordesc_np(found->native) : "General failure";
}

}  // namespace platform
