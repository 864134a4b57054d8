// The console's one export to the user's download folder: a file made new
// under a plain name, never over another file.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qm::desk {

// The user's download folder: XDG_DOWNLOAD_DIR from the environment, else
// from the user-dirs.dirs file of the configuration folder, else
// ~/Downloads; empty without a home folder.
std::string downloadsDir();
// Whether name can be a file's name inside the folder as it stands: not
// empty, not "." or "..", without "/", "\" or NUL.
bool plainName(std::string_view name);
// The name's k-th choice: k 1 is the name, then "report (2).pdf",
// "report (3).pdf" (the number before the last extension).
std::string numberedName(std::string_view name, int k);
// Writes data (mode 0600, whole or not at all) into dir under name, or the
// first numbered name that is free; an existing file is never replaced,
// also when another writer takes the name at the last moment. Returns the
// file's path, or the failure as a sentence.
std::expected<std::string, std::string> exportDownload(std::string_view name, std::string_view data,
                                                       const std::string& dir = downloadsDir());

}  // namespace qm::desk
