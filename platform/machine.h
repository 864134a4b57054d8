// Who this machine is: the operating system's machine identifier, the host
// name and the system's and processor's names. One interface here, one
// implementation per system (machine_linux.cpp).
#pragma once

#include <string>

namespace qm::platform {

// The operating system's machine identifier as it is stored (untrimmed), or
// the empty text when it cannot be read.
std::string MachineID();

// The host name as the system reports it, or the empty text.
std::string HostName();

// The operating system's short name in lower case ("linux", "windows").
const char* OSName();

// The processor architecture's short name ("amd64", "arm64", ...).
const char* ArchName();

}  // namespace qm::platform
