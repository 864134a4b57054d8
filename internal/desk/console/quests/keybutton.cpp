#include "internal/desk/console/quests/keybutton.h"

#include "internal/desk/kit/state.h"

namespace qm::desk {

bool keyButton(pane& p, std::string_view label, std::string_view key, bool enabled, std::string_view kind,
               double height) {
  const rect b = p.place(textWidth(label, 13) + 22, height);
  p.lastBtn = b;
  kit.note(key, b);
  if (!p.vis(b)) return false;
  auto [mx, my] = pointer();
  const bool hover = enabled && b.has(mx, my) && p.r.has(mx, my) && !kit.modalOn() && !kit.hold;
  RGBA face = kind == "good" ? colGoodBg : kind == "danger" ? colDanger : colButton;
  if (hover) face = colButtonH;
  if (!enabled) face = colPanel2;
  fillRect(p.dst, b.x, b.y, b.w, b.h, face);
  strokeRect(p.dst, b.x, b.y, b.w, b.h, 1, colLine);
  drawText(p.dst, label, b.x + 11, b.y + (height - 16) / 2, 13, enabled ? colText : colDim);
  return enabled && p.hit(b);
}

}  // namespace qm::desk
