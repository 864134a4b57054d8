// Showing a file this program wrote with the desktop's own handler: a fresh
// private folder under the system's temporary directory to write it in, and
// opening a file from such a folder only. The path travels as one program
// argument, never through a shell.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qm::platform {

// Makes a new folder with a random name beginning with prefix in the
// system's temporary directory, mode 0700, made in one step so that nobody
// can have planted it; returns its full path. Fails with a "platform: ..."
// text.
std::expected<std::string, std::string> MakeTempPrivateDir(std::string_view prefix);

// Whether path names a regular file (not a link) whose folder is dir
// itself, with a name of letters, digits, ".", "-" and "_" only.
bool openableLocalFile(const std::string& path, const std::string& dir);

// Opens path with the system's file handler (xdg-open here, started through
// spawnOpener of opener.h) without waiting. Refuses anything
// openableLocalFile refuses; fails with a "platform: ..." text when the
// handler cannot be started.
std::expected<void, std::string> openLocalFile(const std::string& path, const std::string& dir);

}  // namespace qm::platform
