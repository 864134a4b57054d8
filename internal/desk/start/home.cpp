#include "internal/desk/start/home.h"

#include <algorithm>
#include <cmath>

#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"
#include "internal/lang/lang.h"

namespace qm::desk {

std::function<void(Game&)> openHome = [](Game& g) { g.setScene(std::make_unique<homeStandIn>()); };

void homeStandIn::update(Game&) { kit.update(); }

void homeStandIn::draw(Game& g, Image& dst) {
  double w = std::min(homeW, static_cast<double>(g.w));
  std::vector<std::string> lines = g.note.empty() ? std::vector<std::string>{} : wrap(g.note, 14, w - 60);
  double h = (openWorlds ? 246 : 200) + 18.0 * static_cast<double>(lines.size());
  rect r{std::floor((g.w - w) / 2), std::max(8.0, std::floor((g.h - h) / 2)), w, h};
  fillRect(dst, r.x, r.y, r.w, r.h, colPanel);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
  std::string title = lang::T("scene_login.quellmarch");
  drawText(dst, title, r.x + (r.w - textWidth(title, 40)) / 2, r.y + 24, 40, colGold);
  std::string who = lang::T("scene_home.signed_in_as_s", g.sess.Username);
  drawText(dst, who, r.x + (r.w - textWidth(who, 17)) / 2, r.y + 88, 17, colText);
  double y = r.y + 120;
  for (const auto& line : lines) {
    drawText(dst, line, r.x + 30, y, 14, colGold);
    y += 18;
  }
  if (openWorlds) {
    if (greenButton(dst, {r.x + 30, r.y + r.h - 108, r.w - 60, 38}, lang::T("scene_home.play"), true)) {
      openWorlds(g);
      kit.endFrame();
      return;
    }
  }
  if (button(dst, {r.x + 30, r.y + r.h - 62, r.w - 60, 38}, lang::T("scene_home.sign_out"), true)) g.signOut();
  kit.endFrame();
}

}  // namespace qm::desk
