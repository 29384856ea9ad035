#pragma once

#include <optional>
#include <string>
#include <string_view>

// Code pages go by their Windows numbers. 0 is the system's own, which is UTF-8 here.
namespace platform {

inline constexpr int kUtf8CodePage = 65001;

bool isCodePageKnown(int codePage);

/// What is ill-formed becomes U+FFFD, and what the target lacks "?", each character that is invisible
/// by default too. Nothing for an unknown code page. A text of any length passes a block at a time.
std::optional<std::string> convertCodePage(std::string_view text, int fromCodePage, int toCodePage);

}  // namespace platform
