// Whether the current scene holds the desktop UI scale at 1 this frame (the
// play scene while its tutorial shows a step: the tutorial's rectangles and
// window are laid out for scale 1). Set by the tutorial's room; unset: never.
#pragma once

#include <functional>

namespace qm::desk {

struct Game;

inline std::function<bool(Game&)> holdUIScaleOne;

}  // namespace qm::desk
