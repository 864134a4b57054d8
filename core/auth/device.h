// The device identity: which folder holds its file. The identity is worked
// out on first use after the folder is set, and again after every change.
#pragma once

#include <string>

namespace qm::auth {

// Points the device identity at dir and forgets any identity worked out
// before, so that the next request works it out again. Never fails.
void SetDeviceDir(const std::string& dir);

}  // namespace qm::auth
