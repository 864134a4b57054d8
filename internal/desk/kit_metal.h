// The bronze and iron look of the kit: textures for buttons, plates and
// panels. This is the plain form the metal look stands on: flat fills in the
// metal's colours with a one-pixel frame, so every screen already draws its
// surfaces in the right places; the computed textures replace these bodies.
#pragma once

#include <cstdint>
#include <string_view>

#include "internal/desk/kit.h"

namespace qm::desk {

enum texKind : uint8_t {
  texBronze = 0,
  texBronzeHover = 1,
  texBronzeSel = 2,
  texBronzeMain = 3,
  texBronzeMainHover = 4,
  texBronzePress = 5,
  texBronzeOff = 6,
  texShadow = 7,
  texIronBar = 8,
  texIronSheet = 9,
  texIronBox = 10,
  texIronPlain = 11,
  texIronFlat = 12,
};

// Draws the texture of kind over r (logical pixels), placed on whole device
// pixels; nothing when r is under 3 device pixels on either side.
void drawTex(Image& dst, rect r, texKind kind);
// The iron window panel over r.
void drawIronPanel(Image& dst, rect r);
// A bronze button with a centred label; returns true on the frame it is clicked.
bool bronzeButton(Image& dst, rect r, std::string_view label, bool enabled, bool main, bool selected);

}  // namespace qm::desk
