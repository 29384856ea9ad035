#pragma once

#include <string>
#include <string_view>

namespace platform {

/// Both directions turn ill-formed input into U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

}  // namespace platform
