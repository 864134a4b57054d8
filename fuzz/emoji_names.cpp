// The built-in pictures' names come from the embedded art; the fuzz run has
// none, so it names three (the emoji splitter and the sizes' keys read only
// the names).
#include "engine/embed.h"

namespace qm::embed {
const qm::engine::EmbeddedFS& assets() {
  static const qm::engine::EmbeddedFile files[] = {
      {"emoji/1f44d.png", {}}, {"emoji/2764.png", {}}, {"emoji/2b50.png", {}}};
  static const qm::engine::EmbeddedFS fs{"fuzz", files};
  return fs;
}
}  // namespace qm::embed
