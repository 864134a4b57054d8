#include "internal/desk/start/resume.h"

#include <algorithm>
#include <cmath>

#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/start/login.h"
#include "internal/lang/lang.h"

namespace qm::desk {

std::unique_ptr<scene> newResumeScene(Game&, const std::string& loginURL, const std::string& token,
                                      const std::string& user, int64_t expires) {
  auto s = std::make_unique<resumeScene>();
  s->loginURL = loginURL;
  s->token = token;
  s->user = user;
  s->expires = expires;
  return s;
}

void resumeScene::update(Game&) { kit.update(); }

void resumeScene::draw(Game& g, Image& dst) {
  double w = formW, h = 240;
  rect r{std::floor((g.w - w) / 2), std::max(8.0, std::floor((g.h - h) / 2)), w, h};
  fillRect(dst, r.x, r.y, r.w, r.h, colPanel);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);

  pane p = beginPane(dst, "resume", r);
  p.textBlock(lang::T("scene_login.quellmarch"), 40, colGold);
  p.gap(4);
  p.dim(lang::T("scene_resume.resuming_your_session"));
  p.gap(6);
  if (p.button(lang::T("scene_resume.sign_in_instead"))) g.setScene(newLoginScene(g));
  p.end();

  kit.endFrame();
  drawModal(dst, g.w, g.h);
}

}  // namespace qm::desk
