// The play scene's one hover tip: any panel files a text at the pointer
// during a frame, and it is drawn over everything at the end of that frame.
// A tip opened by a tap stays until its time runs out.
#include <algorithm>

#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/orders/tip.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {

void fileNoticeTip(playScene& s, std::string_view tip, int x, int y) {
  ordersState& st = ordersOf(s);
  st.noticeTip = tip;
  st.noticeAt = {x, y};
}

void fileTapTip(playScene& s, std::string_view tip, int x, int y, tapClock::time_point until) {
  ordersState& st = ordersOf(s);
  st.tap.text = tip;
  st.tap.at = {x, y};
  st.tap.until = until;
}

rect noticeTipRect(const std::vector<std::string>& lines, int px, int py, double screenW) {
  double widest = 0;
  for (const std::string& l : lines) widest = std::max(widest, textWidth(l, 13));
  const double w = std::max(24.0, widest + 24);
  const double h = 17.0 * double(lines.size()) + 13;
  const double x = std::max(8.0, std::min(double(px) - w, screenW - w - 8));
  double y = double(py) - 18 - h;
  if (y < 8) y = double(py) + 18;
  return {x, y, w, h};
}

void drawNoticeTip(playScene& s, Game& g, Image& dst) {
  ordersState& st = ordersOf(s);
  std::string text = std::move(st.noticeTip);
  st.noticeTip.clear();
  if (text.empty() && tapClock::now() < st.tap.until) {
    text = st.tap.text;
    st.noticeAt = st.tap.at;
  }
  if (text.empty()) return;
  const double screenW = g.w;
  const std::vector<std::string> lines = wrap(text, 13, std::min(340.0, screenW - 40));
  const rect r = noticeTipRect(lines, st.noticeAt.first, st.noticeAt.second, screenW);
  fillRect(dst, r.x, r.y, r.w, r.h, colPanel);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colGold);
  for (size_t i = 0; i < lines.size(); ++i) drawText(dst, lines[i], r.x + 12, r.y + 7 + 17 * double(i), 13, colText);
}

}  // namespace qm::desk
