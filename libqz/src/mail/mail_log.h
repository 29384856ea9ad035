#pragma once

#include <string>

#include "core/log.h"

namespace mail {

inline constexpr char kLogPrefix[] = "Mail Sender | ";

inline void logStep(const std::string& tag) {
    logNormal(kLogPrefix + tag);
}

}  // namespace mail
