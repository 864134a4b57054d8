// Engraved text: a line of text with a dark copy one pixel below it, as if
// cut into the metal. The forum's plates and the job queues draw it.
#pragma once

#include <string_view>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

// The shadow under engraved text.
inline constexpr RGBA forumEdge{13, 10, 6, 255};

// Draws s at (x, y + 1) in forumEdge, then at (x, y) in c, both at size.
void forumEngrave(Image& dst, std::string_view s, double x, double y, double size, RGBA c);

}  // namespace qm::desk
