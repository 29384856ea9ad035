#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace url_text {

/// `url` without the password of its user information ("http://ann:secret@host/" becomes
/// "http://ann@host/"), for a log or a message. What stands before the path, the query or the fragment
/// is taken up to its last "@", so that no piece of a password that holds one is left.
inline std::string withoutPassword(std::string_view url) {
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const size_t at = url.substr(0, end).rfind('@');
    if (at == std::string_view::npos || at < start) return std::string(url);
    const size_t colon = url.substr(0, at).find(':', start);
    if (colon == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, colon)).append(url.substr(at));
}

}  // namespace url_text
