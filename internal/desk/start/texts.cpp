/*
 * Trims typed text, centres a line, places an input box and draws the waiting note above a panel.
 */
#include "internal/desk/start/texts.h"

#include <algorithm>

#include "internal/desk/kit/state.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {

// Text of blanks alone gives an empty string; blanks between words stay.
std::string trimmed(std::string_view s) {
  auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  return std::string(s);
}

void centred(Image& dst, std::string_view text, rect r, double y, double size, RGBA c) {
  drawText(dst, text, r.x + (r.w - textWidth(text, size)) / 2, y, size, c);
}

// The click is handled before f.focused is set, so a clicked box is drawn focused in the same
// frame. Boxes join kit.order in the order of these calls.
void boxAt(Image& dst, field& f, rect r, bool blink) {
  if (!kit.modalOn() && clicked(r)) {
    kit.focusOn(f.id);
    kit.consumed = true;
  }
  f.focused = kit.focus == f.id;
  kit.order.push_back(f.id);
  f.draw(dst, r, blink);
}

void drawPhoneNote(Game& g, Image& dst, double panelTop) {
  if (g.note.empty()) return;
  std::vector<std::string> lines = wrap(g.note, 14, g.w - 40.0);
  // Two lines above a panel at 235 start at 235 - 14 - 36 = 185.
  double y = std::max(6.0, panelTop - 14 - 18.0 * static_cast<double>(lines.size()));
  for (const auto& line : lines) {
    drawText(dst, line, 20, y, 14, colGold);
    y += 18;
  }
}

}  // namespace qm::desk
