// The built-in bronze and iron look of the kit: buttons, plates, iron bars,
// sheets and panels, the backdrop behind the forms and the tinted plates
// behind headings and rows. Every surface is computed pixel by pixel at the
// exact device-pixel size it is drawn at, so edges and engraved lines stay
// one device pixel sharp at every UI scale; textures are cached by kind and
// size. Each framed piece asks the skin first (skin.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct playScene;

// A colour with channels on the 0 to 255 scale, kept unrounded while
// textures are computed.
struct rgb {
  double r = 0, g = 0, b = 0;
};
// The straight RGBA colour of c with alpha a (0 to 1): each channel rounded
// half away from zero, then clamped to 0 to 255.
RGBA rgba(rgb c, double a);
// a + (b − a) × t per channel.
rgb mix(rgb a, rgb b, double t);
// A pixel's distance from the nearest edge of a w × h picture.
int edgeDist(int x, int y, int w, int h);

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

// One bronze finish: gradient ends, highlight and shade lines, the dark and
// light engraved rings and the strengths of the light and dark hatching.
struct bronzeLook {
  rgb top, bottom, hi, lo, in1, in2;
  double hatchL = 0, hatchD = 0;
};
// The finish of a bronze kind; any other kind gets texBronze's.
bronzeLook bronzeOf(texKind kind);

// A computed picture: straight RGBA bytes, row after row.
struct picture {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  RGBA at(int x, int y) const;
};

// Pixel coverage (0 to 1) of (x, y) in a w × h picture whose corners are
// rounded with radius r: the top corners when top, the bottom ones when bottom.
double roundedCover(int x, int y, int w, int h, double r, bool top, bool bottom);
// The textures at w × h device pixels for the current UI scale.
picture makeBronze(texKind kind, int w, int h);
picture makeIron(texKind kind, int w, int h);
// makeIron's picture with every pixel from its defining formula (for the tests).
picture makeIronByPixel(texKind kind, int w, int h);
picture makeShadow(int w, int h);
// The backdrop's vignette at w × h device pixels.
picture makeBackdrop(int w, int h);

// The cached engine image of kind at w × h device pixels.
Image tex(texKind kind, int w, int h);
// Draws the texture of kind over r (logical pixels), placed on whole device
// pixels; nothing when r is under 3 device pixels on either side.
void drawTex(Image& dst, rect r, texKind kind);
// How many textures and tinted plates are cached (for the tests and benchmarks).
size_t texCacheSize();
size_t tintCacheSize();

// A bronze button with a centred label (the skin's "ui.button" or
// "ui.button.main" first); returns true on the frame it is clicked.
bool bronzeButton(Image& dst, rect r, std::string_view label, bool enabled, bool main, bool selected);
// The label of a bronze button of kind, dy pixels lower, with its dark shadow.
void bronzeLabel(Image& dst, rect r, std::string_view label, texKind kind, double dy);
// A bronze plate without a label (the skin's "ui.plate" first); reports no click.
void plate(Image& dst, rect r, bool enabled, bool over);

// The iron window panel over r with its drop shadow (skin: "ui.panel.window").
void drawIronPanel(Image& dst, rect r);
// Iron textures of their kinds over their rectangles (logical pixels, placed
// as drawTex places them) with the fills of veils (as fillRect draws them) in
// colour c blended over them, drawn from pictures made once with the fills
// in: the same pixels as the textures drawn and filled in place, without the
// blend at every frame. False, with nothing drawn, where that cannot give the
// same pixels: another renderer than the software one, a fill at fractions of
// a device pixel or not wholly on the textures, a texture too small or large.
struct ironPart {
  texKind kind;
  rect r;
};
bool drawVeiledIron(Image& dst, std::span<const ironPart> parts, std::span<const rect> veils, RGBA c);
// One call of drawVeiledIron: its parts, its veils and their colour.
struct veiledIron {
  std::vector<ironPart> parts;
  std::vector<rect> veils;
  RGBA c;
};
// What drawIronPanel draws over r as iron and veil (its shadow aside).
veiledIron ironPanelSet(rect r);
// Starts painting, on a thread of its own, the pictures drawVeiledIron would
// make for these sets and the textures drawTex would make for these parts,
// at the current scale, so that the draw that first needs one only uploads
// it. A draw that comes before its picture is done paints its own, as it
// would without this; nothing waits. The pictures not taken go with the
// next call, a change of scale, or dropMetalAside; they hold no more than
// the kept pictures may. What drawVeiledIron would refuse, and what is
// already kept, is left out. Called as a world is entered.
void prepareMetalAside(std::span<const veiledIron> sets, std::span<const ironPart> textures);
// Drops the pictures painted aside (the window they were for has another
// size now); a picture being painted is finished and thrown away.
void dropMetalAside();
// Drops the panels' pictures painted aside (a skin draws the panels).
void dropMetalAsidePanels();
// Drops the kept veiled pictures and textures and those painted aside,
// waiting for the thread (tests).
void dropMetalCaches();
// The kept veiled pictures and textures not drawn since the mark was taken
// go (a screen left behind drew them); a picture drawn after goes when
// next asked for. The mark counts the draws from the kept pictures.
uint64_t metalUseMark();
void dropMetalUnusedSince(uint64_t mark);
// Waits until the pictures asked for are painted (tests).
void waitMetalAside();
// How many veiled pictures and textures the draws have painted themselves,
// and how many they have taken from those painted aside (tests).
int metalPaintedOnFrame();
int metalTakenFromAside();
// A pop-up's frame (skin: "ui.panel.popup"): the iron panel with deskFrames,
// else a flat panel with a gold outline.
void drawPopFrame(Image& dst, rect r);
// The dark vignette over the whole of dst (skin: "ui.backdrop").
void drawBackdrop(Image& dst);
// Starts painting the vignette for a w × h target on a thread of its own, so
// that the first frame showing it at that size finds it painted: drawBackdrop
// takes it there (waiting for it if need be) and paints its own at any other
// size. The start-up calls it with the window's size before the first frame.
void prepareBackdrop(int w, int h);
// Drops the kept backdrop and any painted ahead (a screen without it, and
// tests).
void dropBackdrop();
// How many backdrops drawBackdrop has painted itself (tests).
int backdropsPaintedOnFrame();
// Dark, bronze, dark one-pixel outlines at r and one and two pixels inside.
void drawBorder3(Image& dst, rect r);
// A window's gold edge; nothing with deskFrames, where the window stands on iron.
void windowEdge(Image& dst, double x, double y, double w, double h);
// A one-pixel outline made of four fills.
void strokeRectPlain(Image& dst, double x, double y, double w, double h, RGBA c);

// A tinted plate over r: a light bar with a rivet at the left, a divider and
// a fading tinted body with a gold hairline at the bottom. Nothing when r is
// under 6 × 3 device pixels.
void drawTintPlate(Image& dst, rect r, RGBA c);
// The cached image of a tinted plate of w × h device pixels.
Image tintPlate(int w, int h, RGBA c);
picture makeTintPlate(int w, int h, RGBA c);

// A small button with an arrow pointing right (or left); while the pointer
// is over it and a scene is given, tip (when not empty) becomes the scene's
// hover tip. Returns true on the frame it is clicked; plays no sound.
bool arrowButton(Image& dst, rect r, bool right, std::string_view tip, playScene* s);

}  // namespace qm::desk
