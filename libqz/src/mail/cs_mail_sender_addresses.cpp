#include <qz/mail/ics_mail_sender.h>

#include "core/ascii.h"

namespace {

bool isSeparator(char byte) {
    // Bytes from 0x80 up belong to the word they stand in: they are the letters of other scripts.
    return static_cast<unsigned char>(byte) <= ' ' || byte == ',' || byte == ';';
}

bool isEnclosed(std::string_view token, char open, char close) {
    return token.size() >= 2 && token.front() == open && token.back() == close;
}

/// Whether the byte at `at` follows an odd number of backslashes, which escape it.
bool isEscaped(std::string_view text, size_t at) {
    size_t backslashes = 0;
    while (backslashes < at && text[at - 1 - backslashes] == '\\') ++backslashes;
    return backslashes % 2 == 1;
}

std::string unquote(std::string_view token) {
    if (!isEnclosed(token, '"', '"')) return std::string(token);
    token = token.substr(1, token.size() - 2);
    std::string text;
    for (size_t i = 0; i < token.size(); ++i) {
        if (token[i] == '\\' && ++i == token.size()) break;
        text += token[i];
    }
    return text;
}

}  // namespace

bool CSMailSender::isEmailValid(const std::string& text) {
    const size_t at = text.find('@', 1);
    return at != std::string::npos && at + 1 < text.size() && text.find_first_of("\r\n") == std::string::npos;
}

std::vector<std::string> CSMailSender::parseMailsToVector(const std::string& text) {
    const std::string_view list = ascii::trim(text);
    std::vector<std::string> tokens;
    size_t start = 0;
    const auto emit = [&](size_t end, size_t next) {
        if (end > start) tokens.push_back(unquote(list.substr(start, end - start)));
        start = next;
    };

    bool inQuotes = false;
    bool inAngle = false;
    for (size_t i = 0; i < list.size(); ++i) {
        const char byte = list[i];
        const bool isOutside = !inQuotes && !inAngle;
        if (isOutside && isSeparator(byte)) {
            emit(i, i + 1);
        } else if (isOutside && byte == '<') {
            emit(i, i);
            inAngle = true;
        } else if (byte == '"' && !inQuotes) {
            inQuotes = true;
        } else if (byte == '"' ? !inAngle && !isEscaped(list, i) : byte == '>' && inAngle && !inQuotes) {
            emit(i + 1, i + 1);
            inQuotes = inAngle = false;
        }
    }
    emit(list.size(), list.size());
    return tokens;
}

std::vector<std::pair<std::string, std::string>> CSMailSender::parseMails(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> mailboxes;
    std::string name;
    for (const std::string& token : parseMailsToVector(text)) {
        if (isEnclosed(token, '<', '>')) {
            mailboxes.emplace_back(std::exchange(name, {}), token.substr(1, token.size() - 2));
        } else if (isEmailValid(token)) {
            mailboxes.emplace_back(std::exchange(name, {}), token);
        } else {
            name += name.empty() ? token : ' ' + token;
        }
    }
    return mailboxes;
}
