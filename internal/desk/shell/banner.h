// The banner over the map while something is placed or moved, and texts
// that differ between the mouse and the touch layouts.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "internal/desk/kit/kit.h"
#include "internal/desk/shell/game.h"
#include "internal/lang/lang.h"

namespace qm::desk {

// The banner over the map while something is being placed or moved: a box
// with the text centred over the map rectangle mapR (logical pixels), below
// alertBottom, and a cancel button under it on the phone layout, or on both
// layouts with always. Safe to call inside Game::mapSpace.
void mapBannerBtn(Game& g, Image& dst, rect mapR, double alertBottom, std::string_view text,
                  const std::function<void()>& cancel, std::string_view label, bool always);
// mapBannerBtn with the label "X", the button on the phone layout only.
void mapBanner(Game& g, Image& dst, rect mapR, double alertBottom, std::string_view text,
               const std::function<void()>& cancel);

// The formatted translation of touchKey on the phone layout, else of mouseKey.
std::string modeText(const Game& g, std::string_view mouseKey, std::string_view touchKey,
                     std::span<const lang::Arg> args = {});

}  // namespace qm::desk
