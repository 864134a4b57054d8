// Where the client keeps its files: settings, logs, the saved sign-in.
#pragma once

#include <string>

namespace qm::auth {

// The state directory for a configured one: dir itself when it is not
// empty; else "Quellmarch" in the user's configuration directory, or in the
// system's temporary directory when that is unknown. Makes nothing on disk.
std::string StateDir(const std::string& dir);

}  // namespace qm::auth
