// Small drawing pieces shared by the map passes, the fog layer and the
// placement modes: the isometric tile size, the diamond outline and the
// hit-point colour ramp.
#pragma once

#include "internal/desk/kit/kit.h"
#include "internal/desk/play/layout.h"

namespace qm::desk {

// isoScale, the isometric tile width per flat cell size, is the play
// scene's (its projection uses it).

inline constexpr RGBA hpGreen{60, 200, 80, 255};
inline constexpr RGBA hpOrange{255, 165, 0, 255};
inline constexpr RGBA hpRed{220, 40, 40, 255};

// The outline of the diamond centred on (sx, sy), tw wide and th high: the
// four lines top → right → bottom → left → top at line width lw.
void strokeDiamond(Image& dst, RGBA c, double sx, double sy, double tw, double th, double lw);

// a towards b by t: each colour channel a + (b − a)·t rounded half up; alpha 255.
RGBA mixRGBA(RGBA a, RGBA b, double t);

// The colour of a hit-point fraction: red at 0 or less through orange at 0.5
// to green at 1 or more.
RGBA hpColour(double frac);

}  // namespace qm::desk
