// Where the client keeps its files: settings, logs, the saved sign-in.
#pragma once

#include <string>

namespace qm::auth {

// The state directory for a configured one: dir itself when it is not
// empty; else "Quellmarch" in the user's configuration directory. When that
// is unknown (no HOME), a private folder "Quellmarch-XXXXXX" made with mode
// 0700 in the system's temporary directory, the same one for the whole
// process; empty when it cannot be made. Makes nothing on disk otherwise.
std::string StateDir(const std::string& dir);

}  // namespace qm::auth
