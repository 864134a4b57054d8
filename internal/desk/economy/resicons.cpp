/*
 * Asks resIconSource for a word's image and wraps it as a single frame, leaving the delays empty.
 */
#include "internal/desk/economy/resicons.h"

#include "internal/desk/kit/assets.h"

namespace qm::desk {

std::optional<emojiPic> resPic(std::string_view res) {
  if (!resIconSource) return std::nullopt;
  Image img = resIconSource(res);
  if (!img) return std::nullopt;
  emojiPic p;
  p.frames.push_back(std::move(img));
  return p;
}

}  // namespace qm::desk
