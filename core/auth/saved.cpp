#include "core/auth/saved.h"

#include <filesystem>
#include <system_error>

namespace qm::auth {

std::optional<Saved> LoadSaved(const std::string&) { return std::nullopt; }

void ClearSaved(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(dir) / savedFileName, ec);
}

}  // namespace qm::auth
