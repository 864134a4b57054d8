#include "core/auth/statedir.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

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

// A folder of this process's own in the temporary directory, made once per
// temporary directory: a fixed name there could be made first by anyone.
// Empty when it cannot be made.
std::string privateTempDir(const std::string& base) {
  static std::mutex mu;
  static std::map<std::string, std::string> made;
  std::lock_guard lock(mu);
  if (auto it = made.find(base); it != made.end()) return it->second;
  std::string tmpl = (std::filesystem::path(base) / "Quellmarch-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  std::string dir = ::mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
  made[base] = dir;
  return dir;
}

}  // namespace

std::string StateDir(const std::string& dir) {
  if (!dir.empty()) return dir;
  std::string base = userConfigDir();
  if (base.empty()) return privateTempDir(tempDir());
  return (std::filesystem::path(base) / "Quellmarch").string();
}

}  // namespace qm::auth
