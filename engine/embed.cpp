/*
 * Finds one file by binary search and lists a directory by scanning the whole table, copying names
 * but not bytes.
 */
#include "engine/embed.h"

#include <algorithm>

namespace qm::engine {

std::optional<std::span<const unsigned char>> EmbeddedFS::open(std::string_view path) const {
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
  // The search gives the first path not below the one asked, which may be another file's.
  if (it == files.end() || it->path != path) return std::nullopt;
  return it->data;
}

std::vector<std::string> EmbeddedFS::list(std::string_view dir) const {
  std::string prefix(dir);
  // Without the slash, "art" would also match "artwork/a.png".
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  std::vector<std::string> out;
  for (const auto& f : files) {
    if (!f.path.starts_with(prefix)) continue;
    std::string_view rest = f.path.substr(prefix.size());
    // For "art", "art/a/b.png" leaves "a/b.png" and is skipped.
    if (rest.empty() || rest.find('/') != std::string_view::npos) continue;
    out.emplace_back(rest);
  }
  return out;
}

}  // namespace qm::engine
