// Tidying up after a self-update replaced the executable.
#pragma once

#include <chrono>
#include <string>

namespace qm::auth {

// Removes the running executable's ".new" file and, in a background task,
// its ".old" file (which may still be in use for a moment). Gives up
// silently when the executable's path is unknown.
void CleanupOld();

// CleanupOld for the executable at exe: removes exe + ".new" now and tries
// to remove exe + ".old" up to tries times, gap apart, in a background task
// that stops as soon as the file is gone. A later call replaces the task.
void cleanupBeside(const std::string& exe, int tries, std::chrono::milliseconds gap);

}  // namespace qm::auth
