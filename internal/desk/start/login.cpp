#include "internal/desk/start/login.h"

#include <algorithm>
#include <cmath>

#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

constexpr double paneH = 300;

std::string trimmed(std::string s) {
  auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  return s.substr(i);
}

}  // namespace

std::unique_ptr<scene> newLoginScene(Game&) { return std::make_unique<loginScene>(); }

// A sign-out anywhere comes back here.
[[maybe_unused]] const bool signInHooked = (signInScene = &newLoginScene, true);

void loginScene::submit(Game&) {
  std::string user = trimmed(kit.value(loginUserID));
  bool havePass = !kit.value(loginPassID).empty();
  statusBad = true;
  if (user.empty() || !havePass) {
    status = lang::T("scene_login.enter_your_username_and_password");
    return;
  }
  status = lang::T("scene_login.signing_in_is_not_available");
}

void loginScene::update(Game& g) {
  kit.update();
  if (kit.submitted(loginUserID) || kit.submitted(loginPassID)) submit(g);
}

void loginScene::draw(Game& g, Image& dst) {
  double w = formW;
  rect r{std::floor((g.w - w) / 2), std::max(8.0, std::floor((g.h - paneH) / 2)), w, std::min(paneH, g.h - 16.0)};
  fillRect(dst, r.x, r.y, r.w, r.h, colPanel);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);

  pane p = beginPane(dst, "login", r);
  p.textBlock(lang::T("scene_login.quellmarch"), 40, colGold);
  p.gap(10);
  if (!g.note.empty()) {
    p.textBlock(g.note, 14, colGold);
    p.gap(4);
  }
  p.input(loginUserID, lang::T("scene_login.username"), p.w, 64);
  p.nl();
  // Masked before the first draw, so the password never shows in the clear.
  kit.field(loginPassID, lang::T("scene_login.password"), 128).masked = true;
  p.input(loginPassID, lang::T("scene_login.password"), p.w, 128);
  p.gap(6);
  if (p.button(lang::T("scene_login.sign_in"), true, "good")) submit(g);
  if (!status.empty()) p.status(status, statusBad);
  p.end();

  kit.endFrame();
  drawModal(dst, g.w, g.h);
}

}  // namespace qm::desk
