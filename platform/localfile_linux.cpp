#include "platform/localfile.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/opener.h"

namespace qm::platform {

std::expected<std::string, std::string> MakeTempPrivateDir(std::string_view prefix) {
  std::error_code ec;
  const auto tmp = std::filesystem::temp_directory_path(ec);
  if (ec) return std::unexpected(std::string("platform: no temporary folder"));
  std::string pattern = (tmp / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp makes the folder with mode 0700 and fails rather than take one
  // that exists.
  if (!::mkdtemp(pattern.data())) return std::unexpected(std::string("platform: cannot make a private folder"));
  // mkdtemp has overwritten the six X's in place, so pattern now holds the new folder's real name.
  return pattern;
}

bool openableLocalFile(const std::string& path, const std::string& dir) {
  namespace fs = std::filesystem;
  const fs::path p(path);
  // Compares the paths as written and resolves nothing: with dir "/tmp/q", the parent of
  // "/tmp/q/../q/a" is "/tmp/q/../q" and is refused. A dir ending in a slash matches no file.
  if (!p.is_absolute() || dir.empty() || p.parent_path() != fs::path(dir)) return false;
  const std::string name = p.filename().string();
  if (name.empty() || name[0] == '.') return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
          c == '_'))
      return false;
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::expected<void, std::string> openLocalFile(const std::string& path, const std::string& dir) {
  if (!openableLocalFile(path, dir)) return std::unexpected(std::string("platform: not a file this program may open"));
  return spawnOpener({"xdg-open", "file://" + path});
}

}  // namespace qm::platform
