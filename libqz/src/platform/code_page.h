#pragma once

#include <optional>
#include <string>
#include <string_view>

// Code pages go by their Windows numbers. 0 is the system's own, which is UTF-8 here.
namespace platform {

inline constexpr int kUtf8CodePage = 65001;

bool isCodePageKnown(int codePage);

/// How much of a text goes to ICU at once, which counts in 32 bits.
inline constexpr size_t kCodePagePieceSize = size_t{1} << 20;

/// What is ill-formed becomes U+FFFD, and what the target lacks "?", each character that is invisible
/// by default too. Nothing for an unknown code page. A text of any length passes `pieceSize` bytes at
/// a time, at least 1.
std::optional<std::string> convertCodePage(std::string_view text, int fromCodePage, int toCodePage,
                                           size_t pieceSize = kCodePagePieceSize);

}  // namespace platform
