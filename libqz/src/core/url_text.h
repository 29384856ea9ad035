#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace url_text {

/// Where the authority of `url` begins: after its scheme and the slashes that follow it, of which
/// libcurl takes one to three ("http:/host", "http:///host"). Without a slash after the colon, what
/// stands before it is a user name, as libcurl reads it.
inline size_t authorityStart(std::string_view url) {
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isSchemeChar = [&](char c) {
        return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    };
    if (url.empty() || !isLetter(url.front())) return 0;
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || !std::all_of(url.begin(), url.begin() + colon, isSchemeChar)) return 0;
    const size_t start = std::min(url.find_first_not_of('/', colon + 1), url.size());
    return start == colon + 1 ? 0 : start;
}

/// `url` without the password of its user information ("http://ann:secret@host/" becomes
/// "http://ann@host/"), for a log or a message. What stands before the path, the query or the fragment
/// is taken up to its last "@", so that no piece of a password that holds one is left.
inline std::string withoutPassword(std::string_view url) {
    const size_t start = authorityStart(url);
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const size_t at = url.substr(0, end).rfind('@');
    if (at == std::string_view::npos || at < start) return std::string(url);
    const size_t colon = url.substr(0, at).find(':', start);
    if (colon == std::string_view::npos) return std::string(url);
    return std::string(url.substr(0, colon)).append(url.substr(at));
}

}  // namespace url_text
