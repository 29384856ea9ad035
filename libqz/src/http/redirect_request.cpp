#include "http/redirect_request.h"

#include "core/ascii.h"

namespace {

constexpr size_t kNone = std::string_view::npos;

std::string decode(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i] == '+' ? ' ' : text[i];
        } else if (i + 2 < text.size()) {
            const int high = ascii::hexValue(text[i + 1]);
            const int low = ascii::hexValue(text[i + 2]);
            const bool isEscape = high >= 0 && low >= 0;
            decoded += isEscape ? static_cast<char>(high * 16 + low) : '%';
            if (isEscape) i += 2;
        }
    }
    return decoded;
}

}  // namespace

RedirectRequest RedirectRequest::parse(std::string_view received) {
    constexpr std::string_view kGet = "GET ";

    size_t end = received.find("\r\n");
    if (end == kNone) end = received.find('\n');
    if (end == kNone) return {Kind::Incomplete};

    std::string_view line = received.substr(0, end);
    if (line.starts_with("OPTIONS ")) return {Kind::Preflight};
    if (!line.starts_with(kGet)) return {Kind::Other};

    line.remove_prefix(kGet.size());
    const size_t version = line.find(" HTTP/");
    if (version == kNone) return {Kind::MalformedGet};
    return {Kind::Get, line.substr(0, version)};
}

std::string RedirectRequest::obtainQueryValue(std::string_view name) const {
    for (size_t separator = target.find('?'); separator != kNone;) {
        const size_t start = separator + 1;
        separator = target.find('&', start);
        const std::string_view pair = target.substr(start, separator - start);
        const size_t equals = pair.find('=');
        if (equals != kNone && pair.substr(0, equals) == name) return decode(pair.substr(equals + 1));
    }
    return {};
}
