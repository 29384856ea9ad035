#pragma once

#include <optional>
#include <string>

namespace platform {

enum class Composition { Canonical, Compatible };

/// The UTF-8 text, up to its first zero byte, in normalisation form C or KC. Nothing when that fails.
std::optional<std::u16string> normalize(const std::string& text, Composition composition);

}  // namespace platform
