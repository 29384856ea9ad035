#pragma once

#include <string>
#include <tuple>
#include <vector>

#include <qz/core/api.h>

// Shortcuts to the fonts of the shared system information service. Any thread may call them.

/// Returns false on failure, and leaves no error registered.
QZ_API bool qzRegisterApplicationFont(const std::string& family, const std::string& text, bool flag,
                                      const std::string& path);

QZ_API std::vector<std::tuple<std::string, bool, std::string>> qzObtainApplicationFontFamilyInfo(
    const std::string& family);
