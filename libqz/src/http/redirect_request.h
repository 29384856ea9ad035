#pragma once

#include <string>
#include <string_view>

/// What the first line of a browser's request asks of the redirect listener.
struct RedirectRequest {
    enum class Kind { Incomplete, Preflight, Get, MalformedGet, Other };

    /// The result refers to `received`.
    static RedirectRequest parse(std::string_view received);

    /// The decoded value of the first query parameter of that name, or an empty text.
    std::string obtainQueryValue(std::string_view name) const;

    Kind kind;
    std::string_view target = {};
};
