/*
 * Paints the metal surfaces as flat fills and runs the bronze button on top of them. lookOf picks
 * a fill and an edge colour for a kind, and drawTex lays them down in whole device pixels.
 * bronzeButton chooses its kind from the pointer and its flags, then draws shadow, plate and label
 * before it tests the click.
 */
#include "internal/desk/kit_metal.h"

#include <cmath>

#include "internal/desk/frame.h"
#include "internal/desk/input.h"

namespace qm::desk {

namespace {

// With equal fill and edge, as for the shadow, the shape has no visible frame.
struct flatLook {
  RGBA fill;
  RGBA edge;
};

// One flat colour per kind: the middle of the bronze gradients and the
// iron's dark body, each with the metal's dark outline.
flatLook lookOf(texKind k) {
  constexpr RGBA outline{20, 16, 10, 255};
  switch (k) {
    case texBronzeHover: return {{95, 80, 47, 255}, outline};
    case texBronzeSel: return {{108, 83, 34, 255}, outline};
    case texBronzeMain: return {{172, 132, 45, 255}, outline};
    case texBronzeMainHover: return {{187, 148, 53, 255}, outline};
    case texBronzePress: return {{59, 49, 25, 255}, outline};
    case texBronzeOff: return {{61, 57, 46, 255}, outline};
    case texShadow: return {{13, 10, 6, 217}, {13, 10, 6, 217}};
    case texIronBar:
    case texIronSheet:
    case texIronBox:
    case texIronPlain:
    case texIronFlat: return {colPanel, colLine};
    case texBronze:
    default: return {{80, 66, 35, 255}, outline};
  }
}

}  // namespace

void drawTex(Image& dst, rect r, texKind kind) {
  // Size and position are rounded separately, so plates of equal size stay equal wherever they
  // stand.
  double w = std::round(r.w * uk), h = std::round(r.h * uk);
  // A one-pixel edge on both sides needs 3 pixels to leave one for the fill.
  if (w < 3 || h < 3) return;
  double x0 = std::round(r.x * uk), y0 = std::round(r.y * uk);
  double x1 = x0 + w, y1 = y0 + h;
  flatLook l = lookOf(kind);
  // Device pixels throughout, and never fillRect: a panel-coloured fillRect
  // would come straight back here.
  fillNative(dst, x0, y0, x1, y1, l.edge);
  // The shadow is one translucent colour, already laid over the whole area.
  if (kind == texShadow) return;
  fillNative(dst, x0 + 1, y0 + 1, x1 - 1, y1 - 1, l.fill);
}

void drawIronPanel(Image& dst, rect r) { drawTex(dst, r, texIronBox); }

bool bronzeButton(Image& dst, rect r, std::string_view label, bool enabled, bool main, bool selected) {
  auto [px, py] = pointer();
  bool over = enabled && r.has(px, py);
  bool down = over && inMouseDown(0);
  // The order sets the priority: disabled, pressed, main, selected, hover. A selected button
  // therefore shows no hover, while a main one does.
  texKind k = !enabled ? texBronzeOff
              : down   ? texBronzePress
              : main   ? (over ? texBronzeMainHover : texBronzeMain)
              : selected ? texBronzeSel
              : over     ? texBronzeHover
                         : texBronze;
  double dy = 0;
  // A pressed plate sinks by 1.5 and loses its shadow; the label moves with it through dy.
  if (down) {
    dy = 1.5;
  } else {
    drawTex(dst, {r.x, r.y + 2, r.w, r.h}, texShadow);
  }
  drawTex(dst, {r.x, r.y + dy, r.w, r.h}, k);
  RGBA c = k == texBronzeSel                                 ? RGBA{246, 220, 138, 255}
           : (k == texBronzeMain || k == texBronzeMainHover) ? RGBA{255, 243, 207, 255}
           : k == texBronzeOff                               ? colDim
                                                             : colText;
  auto [shown, size] = fitLabel(label, 16, 12, r.w + 4);
  double tw = textWidth(shown, size);
  // Centres the label in the plate, with 5 added to the text size for the line's height.
  double lx = r.x + (r.w - tw) / 2, ly = r.y + (r.h - size - 5) / 2 + dy;
  drawText(dst, shown, lx, ly + 1, size, {13, 10, 6, 255});
  drawText(dst, shown, lx, ly, size, c);
  // Tested even when disabled, so a disabled button still shields the map.
  bool hit = clicked(r);
  if (enabled && hit) {
    if (soundHook) soundHook(1);
    return true;
  }
  return false;
}

}  // namespace qm::desk
