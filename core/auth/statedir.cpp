#include "core/auth/statedir.h"

#include <cstdlib>
#include <filesystem>

namespace qm::auth {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The user's configuration directory as the XDG rules give it; empty when unknown.
std::string userConfigDir() {
  std::string xdg = env("XDG_CONFIG_HOME");
  if (!xdg.empty()) return xdg;
  std::string home = env("HOME");
  if (home.empty()) return {};
  return (std::filesystem::path(home) / ".config").string();
}

std::string tempDir() {
  std::string t = env("TMPDIR");
  return t.empty() ? std::string("/tmp") : t;
}

}  // namespace

std::string StateDir(const std::string& dir) {
  if (!dir.empty()) return dir;
  std::string base = userConfigDir();
  if (base.empty()) base = tempDir();
  return (std::filesystem::path(base) / "Quellmarch").string();
}

}  // namespace qm::auth
