#pragma once

#include <string>

#include <libetpan/libetpan.h>

#include <qz/core/ics_app_factory.h>

namespace mail {

/// The longest AUTH command that a server must take, its line end included.
inline constexpr size_t kMaxAuthLine = 12'288;

/// Logs in with the best mechanism that the server offers, as libetpan orders them. Returns a
/// MAILSMTP code.
///
/// libetpan writes every command into 512 bytes and cuts a longer one without its line end, so that the
/// server waits for the rest and the sender for the server. PLAIN and LOGIN, whose lines grow with the
/// user name and the password, are therefore written here, each line whole.
int authenticate(QZ::ICSAppFactory* app, mailsmtp* session, const std::string& user, const std::string& password);

}  // namespace mail
