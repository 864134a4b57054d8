/*
 * Builds the Windows names from plain numbers and a caller's read function, so no Windows call is
 * needed. windowsAdapterText asks for its values under the keys windowsAdapterKey makes.
 */
#include <fmt/core.h>

#include "platform/sysinfo.h"

namespace qm::platform {

std::string windowsOSText(unsigned major, unsigned minor, unsigned build) {
  std::string name;
  if (major == 10 && build >= 22000) {
    name = "Windows 11";
  } else if (major == 10) {
    name = "Windows 10";
  } else {
    name = fmt::format("Windows {}.{}", major, minor);
  }
  return fmt::format("{} (build {}), 64-bit", name, build);
}

std::string windowsAdapterKey(int n) {
  // Doubled braces print as single ones, and {:04} pads the number, so 1 ends the key in "0001".
  return fmt::format("SYSTEM\\CurrentControlSet\\Control\\Class\\{{4d36e968-e325-11ce-bfc1-08002be10318}}\\{:04}", n);
}

std::string windowsAdapterText(const std::function<std::string(const std::string&, const std::string&)>& read) {
  for (int n = 0; n < 8; ++n) {
    std::string key = windowsAdapterKey(n);
    std::string desc = read(key, "DriverDesc");
    // A key with only a version is skipped, so description and version come from the same adapter.
    if (desc.empty()) continue;
    std::string version = read(key, "DriverVersion");
    if (!version.empty()) desc += ", driver " + version;
    return desc;
  }
  return {};
}

}  // namespace qm::platform
