// The fog of war over the map: unseen cells and everything beyond the
// world's low edges under a soft, drifting cloud, computed on the processor
// at one layer pixel per 5 × 5 screen pixels and drawn scaled over the map.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct Game;
struct playScene;

// The clouds' clock: the tick, held for fogDriftStep ticks at a time. They
// drift about a tenth of a screen pixel a tick at the usual zooms and are
// soft and drawn filtered from a layer of one pixel per 5 × 5, so moving them
// 4 times a second looks as smooth as 60 times, and a resting view's frames
// repeat in between. The step divides the water's turn (32 ticks), so the
// two change on the same frames.
inline constexpr int64_t fogDriftStep = 16;
inline int64_t fogClock(int64_t tick) { return tick - (tick % fogDriftStep + fogDriftStep) % fogDriftStep; }

// The colour pass's bytes where the fog is wholly clear or wholly full:
// there a pixel's bytes (RGBA packed, R the low byte) follow from its noise
// alone, and the noise's range [0, 1) is cut into `steps` equal spans. A
// span keeps its pixel where every noise value in it gives the same bytes,
// which the steps' monotony proves from its two ends (see build); the rest
// are worked out as before.
struct fogShades {
  static constexpr int steps = 16384;
  std::vector<uint32_t> px;  // 2 · steps: the clear spans, then the full ones
  uint32_t miss[2] = {};     // a value no span of that half holds: not kept
  // v at most clearTop is clear, at least fullFrom full (as the doubles
  // 0.3 and 0.3 + 0.48 compare them).
  float clearTop = 0, fullFrom = 0;
  // What it was built for.
  RGBA deep{}, light{};
  double density = -1;
  void build(RGBA deep, RGBA light, double density);
  bool builtFor(RGBA d, RGBA l, double den) const { return !px.empty() && d == deep && l == light && den == density; }
  // The kept bytes of value v with noise n, or false.
  bool at(float v, float n, uint32_t& out) const {
    size_t half;
    if (v <= clearTop)
      half = 0;
    else if (v >= fullFrom)
      half = 1;
    else
      return false;
    if (!(n >= 0.0f && n < 1.0f)) return false;
    out = px[half * steps + size_t(n * float(steps))];
    return out != miss[half];
  }
};
// The fog's colours and density under the skin's "game.fog" look.
struct fogSkinLook {
  RGBA deep{}, light{};
  double density = 0;
};
fogSkinLook fogSkinLookNow();
// As a world is entered: the tables for the look start to be built on a
// thread of their own (none when they are being built or are ready).
void prepareFogShades();
// The tables built aside into out when they are ready and for this look,
// and then not kept there; false otherwise (never waiting for them).
bool takeFogShades(fogShades& out, RGBA deep, RGBA light, double density);
// The colour pass's bytes of one pixel, worked out (as fogShades' are checked against).
uint32_t fogColourOf(float v, float noise, RGBA deep, RGBA light, double density);

// What the fog keeps on the play scene between frames.
struct fogState {
  std::vector<float> grid;   // the visibility grid, the blur scratch and the unblurred copy
  std::vector<float> band;   // a moved grid's band along an edge, blurred anew
  std::vector<float> corners;  // isometric: each cell's value and its right, lower and lower right neighbours'
  Image layer;               // bw × bh
  std::vector<uint8_t> pix;  // its RGBA bytes, straight alpha as the engine blends them
  int bw = 0, bh = 0;
  // Per-frame scratch: the model's answer for the grid, rows of floats and
  // integers for the layer's rows and the flat view's tables, the columns'
  // offsets, a row's bytes and the pixels of a row worked out in full.
  std::vector<uint8_t> seen;
  std::vector<float> work;
  std::vector<uint32_t> ints;
  std::vector<double> cols;
  std::vector<uint8_t> rowPix;
  std::vector<int32_t> redo;  // the colour pass's pixels the kept shades do not answer
  std::vector<int32_t> nearK;  // the isometric diagonals whose points may round apart
  // The isometric view's first octave: its lattice and its rows'
  // interpolations along the diagonals, and the diagonals' and
  // anti-diagonals' lattice columns and rows.
  std::vector<float> octRows;
  std::vector<int32_t> octRowInts;

  // What the blurred grid was made from: it is kept while the grid's cells
  // and the model's sight stay the same (the model held weakly, so another
  // model never passes for it).
  struct gridKey {
    int64_t gx0 = 0, gy0 = 0;
    int gw = 0, gh = 0;
    uint64_t vision = 0;
    bool iso = false;  // the isometric view keeps the corners too
    bool operator==(const gridKey&) const = default;
  };
  bool haveGrid = false, gridFogged = false;
  gridKey gridFor;
  std::weak_ptr<const void> gridMap;
  // What the layer's pixels were made from: the grid above, the view, the
  // look and the tick (the clouds' clock); a frame with all of them the same
  // draws the kept layer again.
  struct layerKey {
    double rx = 0, ry = 0, rw = 0, rh = 0, cx = 0, cy = 0, cell = 0;
    bool iso = false;
    int64_t tick = 0;
    RGBA deep{}, light{};
    double density = 0;
    bool operator==(const layerKey&) const = default;
  };
  fogShades shades;
  bool haveLayer = false;
  bool layerShows = false;  // some pixel of the layer has alpha
  layerKey layerFor;
};

// The largest grid the fog computes (cells); a view needing more shows none.
inline constexpr int64_t fogCellLimit = 400000;
// The least value an unseen cell keeps at its centre after the blur.
inline constexpr float fogFloor = 0.78f;

// m / 65535 for m below 65536, rounded as the division is, without one: the
// 16 bits over 65536 are exact, and the rest of the quotient is that over
// 65535 (checked for every m).
inline float fogUnit(uint32_t m) {
  const float x = float(int32_t(m)) * (1.0f / 65536);
  return x + x * (1.0f / 65535);
}
// The straight colour byte (before its cut to 255 and the integer part)
// that an alpha of al scales back to the premultiplied byte pre, pre·255/al
// + 0.5, from per = 255/al, one division for a pixel's three channels. That
// quotient plus a half is either whole (the division gives it exactly and
// the nudge keeps it whole) or at least 1/510 from a whole number, which the
// reciprocal's error (about 1e-13) and the nudge (2^-20) do not cross: the
// integer part is the division's for every pre and al (checked for all).
template <class D>
inline D fogStraight(const D& pre, const D& per) {
  return pre * per + (0.5 + 0x1p-20);
}
// Value noise on the integer lattice, in [0, 1].
float fogNoise(float x, float y);
// Two passes of the 5-tap blur, in place; scratch holds w·h floats.
void fogBlur(float* grid, float* scratch, int w, int h);
// The colour text's red, green and blue, else def's.
RGBA fogRGB(std::string_view text, RGBA def);
// Whether the layer's paint may take its eight-lane paths where the
// processor has them (on unless a test turns them off to check the others).
void fogAllowWide(bool on);
// Whether the isometric layer's eight-lane rows may take their first octave
// from its lattice rows' interpolations (on unless a test turns them off to
// check them against each pixel's hashed corners), and whether they compare
// every row's points with their diagonals' even where no point can round
// apart (off unless a test checks that claim).
void fogAllowOctaveRows(bool on);
void fogComparePointsAlways(bool on);
// What the last isometric layer painted did: its first octave from the
// lattice rows, its rows' points compared with the diagonals', and how many
// of them rounded apart (where compared).
struct fogPaintFacts {
  bool octaveRows = false, pointsCompared = false;
  int pointsApart = 0;
};
const fogPaintFacts& fogLastIsoPaint();
// Draws the layer over the map rectangle (device pixels), or nothing.
void drawFog(playScene& s, Game& g, Image& dst, rect mapN);

}  // namespace qm::desk
