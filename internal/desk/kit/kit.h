// The bottom layer of the widget kit: the palette, text drawing and
// measuring, rectangles that line up with device pixels, the frame's one
// pending click, free-standing buttons, and drawing in logical pixels.
// Every function takes logical pixels and applies the UI scale `uk` itself.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/image.h"
#include "internal/lang/printf.h"

namespace qm::engine {
class Face;
class FontSource;
}

namespace qm::desk {

using Image = engine::Image;
using RGBA = engine::Color;

struct Game;

// A rectangle in logical pixels.
struct rect {
  double x = 0, y = 0, w = 0, h = 0;
  // Left and top edges inside, right and bottom edges outside.
  bool has(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// ---- the palette ----
inline constexpr RGBA colBG{23, 21, 18, 255};
inline constexpr RGBA colPanel{38, 35, 30, 255};
inline constexpr RGBA colPanel2{51, 47, 40, 255};
inline constexpr RGBA colLine{90, 80, 60, 255};
inline constexpr RGBA colGold{212, 170, 79, 255};
inline constexpr RGBA colText{234, 224, 200, 255};
inline constexpr RGBA colDim{160, 150, 128, 255};
inline constexpr RGBA colBad{224, 106, 90, 255};
inline constexpr RGBA colGood{124, 194, 106, 255};
inline constexpr RGBA colButton{74, 63, 36, 255};
inline constexpr RGBA colButtonH{106, 88, 46, 255};
inline constexpr RGBA colDanger{106, 42, 34, 255};
inline constexpr RGBA colGoodBg{42, 90, 44, 255};
inline constexpr RGBA colSelect{47, 86, 143, 192};
inline constexpr RGBA colRed{143, 36, 32, 255};
inline constexpr RGBA colRedHover{184, 52, 46, 255};
inline constexpr RGBA colDarkOrange{255, 140, 0, 255};
inline constexpr RGBA colYellow{242, 216, 74, 255};
inline constexpr RGBA colOrange{255, 154, 46, 255};
inline constexpr RGBA colRing{224, 48, 48, 255};
inline constexpr RGBA colGreen{76, 208, 92, 255};
inline constexpr RGBA colMine{95, 212, 95, 255};
inline constexpr RGBA colHoverFree{232, 232, 232, 255};
inline constexpr RGBA colWater{58, 106, 168, 255};
inline constexpr RGBA colGrassA{58, 98, 46, 255};
inline constexpr RGBA colOrb{127, 180, 232, 255};
inline constexpr RGBA colRuined{122, 28, 46, 255};
inline constexpr RGBA colRuinedGuard{224, 58, 46, 240};
inline constexpr RGBA colHostileTroop{184, 74, 0, 230};
inline constexpr RGBA colGoldRGBA{230, 192, 90, 255};
inline constexpr RGBA colAreaFree{47, 138, 67, 255};
inline constexpr RGBA colAreaTaken{85, 82, 76, 255};
inline constexpr RGBA colAreaLine{141, 137, 127, 255};
inline constexpr RGBA colAreaEmpire{47, 111, 208, 255};
inline constexpr RGBA colAreaOwn{244, 241, 234, 255};
inline constexpr RGBA colAreaRuined{154, 47, 134, 255};
inline constexpr RGBA colMineDot{255, 216, 31, 255};
inline constexpr RGBA colAllyDot{61, 224, 74, 255};
inline constexpr RGBA colZoneFull{217, 83, 79, 255};
inline constexpr RGBA colZoneOpen{92, 184, 92, 255};
inline constexpr RGBA colZoneOther{224, 183, 58, 255};
// The main (green) button and its pointer colour.
inline constexpr RGBA colMainButton{42, 106, 46, 255};
inline constexpr RGBA colMainButtonH{55, 138, 60, 255};

// ---- text ----
// A skin element's own font for its label; set around that label's drawing.
inline std::shared_ptr<engine::FontSource> skinLabelFont;
// The built-in font for the characters a font has no glyph for (arrows and
// other symbols); the built-in font and skin fonts have it as their fallback.
const std::shared_ptr<engine::FontSource>& fallbackFont();
// The face of the font of the moment (skinLabelFont, else the skin's font,
// else the built-in one) at sizePx pixels; faces are cached per font and size.
engine::Face textFace(double sizePx);
// Empties the face cache; the skin drops it when its fonts change.
void dropFaces();
// One line with the top-left of its line box at (x, y); passes the
// confidential-text mask, honours U+001E spacers and draws emoji as pictures.
void drawText(Image& dst, std::string_view s, double x, double y, double size, RGBA c);
// The width drawText would cover, in logical pixels.
double textWidth(std::string_view s, double size);
// Plain text with the font alone: no mask, no spacers, no emoji.
void drawPlain(Image& dst, std::string_view s, double x, double y, double size, RGBA c);
// Greedy word wrap to maxW; every "\n" starts a paragraph; a word wider than
// maxW stays whole on its own line.
std::vector<std::string> wrap(std::string_view s, double size, double maxW);
// A button label that fits w − 12, lowering the size down to minSize first.
std::pair<std::string, double> fitLabel(std::string_view label, double size, double minSize, double w);

// ---- rectangles ----
void fillRect(Image& dst, double x, double y, double w, double h, RGBA c);
// Corners in device pixels; nothing when x0 ≥ x1 or y0 ≥ y1.
void fillNative(Image& dst, double x0, double y0, double x1, double y1, RGBA c);
// An outline of thickness t inside the rectangle, never thinner than one device pixel.
void strokeRect(Image& dst, double x, double y, double w, double h, double t, RGBA c);

// ---- the frame's one pending click ----
struct pendingClickState {
  int x = 0, y = 0;
  bool ok = false;
};
struct rawClickState {
  int x = 0, y = 0;
};
inline pendingClickState pendingClick;   // logical pixels
inline rawClickState pendingClickRaw;    // device pixels
// When set, told the rectangle of every widget the pending click hits.
inline std::function<void(rect)> clickHook;

// Once per update tick, after the input tick: takes a new left press.
void captureClick();
// Whether the pending click hits r (it is not consumed); files r in the tap shield.
bool clicked(rect r);
// Whether the frame's click fell on the open drop-down list, which takes it
// from whatever lies under the list.
bool clickOnOpenList();
// Once per draw, after everything of the frame: focus rule, clears the click.
void endFrame();

// ---- free-standing buttons ----
// Plays a sound effect by kind (1 is the click); the audio module installs
// it, and while it is empty the kit stays silent.
inline std::function<void(int kind)> soundHook;
// Where the kit's own log lines go: the shell's log points it at the process
// log when it is linked in; while it is empty, kitLog writes to standard error.
// A plain pointer, so it is set before any constructor runs.
inline void (*logHook)(std::string_view line) = nullptr;
void kitLog(std::string_view line);
bool buttonColored(Image& dst, rect r, std::string_view label, bool enabled, RGBA normal, RGBA hover);
bool button(Image& dst, rect r, std::string_view label, bool enabled);
bool greenButton(Image& dst, rect r, std::string_view label, bool enabled);
// The warning button, for a main button whose action cannot be taken back.
bool redButton(Image& dst, rect r, std::string_view label, bool enabled);

// ---- pictures, clips and vector shapes in logical pixels ----
// The pointer in logical pixels: the raw pointer less the inset, divided by uk.
std::pair<int, int> scaledCursor();
// The pointer in device pixels (the input layer, input.h).
std::pair<int, int> inCursorPosition();
// Replaceable pointer sources: logical pixels (default scaledCursor) and device pixels.
inline std::function<std::pair<int, int>()> cursorPos = scaledCursor;
inline std::function<std::pair<int, int>()> rawCursor = inCursorPosition;
// The pointer in logical pixels through cursorPos (scaledCursor when unset).
std::pair<int, int> pointer();

// op's transform is in logical pixels; at uk ≠ 1 it is scaled and the filter
// made linear. op is changed in place: build a fresh one for every draw.
void drawImg(Image& dst, const Image& img, engine::DrawImageOptions* op);
void drawImgGrey(Image& dst, const Image& img, const engine::ColorM& cm, engine::DrawImageOptions* op);
// A clip of dst for r given in logical pixels, rounded to device pixels.
Image subImg(const Image& dst, engine::IntRect r);

void vecDrawFilledCircle(Image& dst, float cx, float cy, float r, RGBA c, bool aa);
// A circle's outline: the line of width w centred on radius r.
void vecStrokeCircle(Image& dst, float cx, float cy, float r, float w, RGBA c, bool aa);
void vecStrokeLine(Image& dst, float x0, float y0, float x1, float y1, float w, RGBA c, bool aa);
void vecDrawFilledRect(Image& dst, float x, float y, float w, float h, RGBA c, bool aa);
void vecStrokeRect(Image& dst, float x, float y, float w, float h, float strokeW, RGBA c, bool aa);

// Runs f with the interface in device pixels (w × h become nw × nh, the
// scale 1, the pending click in device pixels), the map's space; nested
// withUiSpace returns to the interface's own space for its f. Both restore
// on every way out, a throw included. Game::mapSpace and uiSpace use them.
void withMapSpace(int& w, int& h, int nw, int nh, const std::function<void()>& f);
void withUiSpace(int& w, int& h, const std::function<void()>& f);

}  // namespace qm::desk
