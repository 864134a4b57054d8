// Operating-system services the client needs beyond the engine: one
// interface here, one implementation file per system (platform_linux.cpp).
#pragma once

#include <expected>
#include <string>

namespace qm::platform {

// The absolute path of the running executable. Fails with a
// "platform: ..." text when the system cannot tell it.
std::expected<std::string, std::string> executablePath();

}  // namespace qm::platform
