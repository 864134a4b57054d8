// Files compiled into the program (fonts, translation tables, art).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::engine {

struct EmbeddedFile {
  std::string_view path;  // relative to the bundle's root, '/' separated
  std::span<const unsigned char> data;
};

// A read-only bundle of embedded files, sorted by path.
struct EmbeddedFS {
  std::string_view name;
  std::span<const EmbeddedFile> files;

  // The bytes of one file; none when the bundle has no such path.
  std::optional<std::span<const unsigned char>> open(std::string_view path) const;
  // The plain names of the files directly inside dir ("" is the root), sorted.
  std::vector<std::string> list(std::string_view dir) const;
};

}  // namespace qm::engine
