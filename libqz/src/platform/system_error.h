#pragma once

#include <cstdint>
#include <string>

namespace platform {

/// Why a call failed, as the Windows error number that log lines show and callers compare with.
enum class SystemError : uint32_t {
    None = 0,
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    NotEnoughMemory = 8,
    NotSameDevice = 17,
    WriteProtected = 19,
    GeneralFailure = 31,
    SharingViolation = 32,
    NotSupported = 50,
    FileExists = 80,
    InvalidParameter = 87,
    BrokenPipe = 109,
    DiskFull = 112,
    DirectoryNotEmpty = 145,
    NameTooLong = 206,
    FileTooLarge = 223,
    DeviceError = 1117,
    TooManyLinks = 1142,
    UnresolvableName = 1921,
};

constexpr bool failed(SystemError error) {
    return error != SystemError::None;
}

/// What `errno` says now. Never `None`: a reason without a number of its own is `GeneralFailure`.
SystemError lastSystemError();

/// The number in decimal.
std::string toDecimal(SystemError error);

/// The failure as an HRESULT, which is negative.
int32_t toHResult(SystemError error);

/// The system's own description, in English.
std::string describe(SystemError error);

}  // namespace platform
