#pragma once

#include <optional>
#include <string_view>

namespace platform {

enum class Composition { Canonical, Compatible };

/// Whether the UTF-8 texts, each up to its first zero byte, are equal in normalisation form C or KC.
/// Ill-formed bytes read as U+FFFD. Texts of any length are compared a piece at a time. Nothing when
/// the normalisation fails.
std::optional<bool> areEquivalent(std::string_view first, std::string_view second, Composition composition);

}  // namespace platform
