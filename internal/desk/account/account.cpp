#include "internal/desk/account/account.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/auth/client.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/options_audio.h"
#include "internal/desk/shell/options_screen.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/start/account_load.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/texts.h"
#include "internal/desk/tutorial/hints.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

constexpr auto accountLoadTimeout = std::chrono::seconds(30);

void backHome(Game& g) { g.setScene(newHomeScene(g)); }

}  // namespace

// ---- options ----

std::unique_ptr<optionsScene> newOptionsScene(Game& g) {
  auto s = std::make_unique<optionsScene>();
  s->wd = worldDisplay::fromPrefs(loadPrefs(g.cfg.StateDir), g.cfg.StateDir, g.me.Roles.SuperAdmin, g.cfg.Mobile);
  return s;
}

rect optionsScene::panel(const Game& g) {
  double w = std::min(560.0, g.w - 32.0), h = std::max(200.0, g.h - 32.0);
  return {std::floor((g.w - w) / 2), 16, w, h};
}

rect optionsScene::back(const Game& g) {
  rect p = panel(g);
  return {p.x + 30, p.y + p.h - 62, p.w - 60, 42};
}

void optionsScene::update(Game& g) {
  kit.update();
  // Escape closes an open drop-down first; only then does it leave.
  if (keyJust(engine::Key::Escape) && !kit.hold && !closeDropDowns()) backHome(g);
}

void optionsScene::draw(Game& g, Image& dst) {
  rect p = panel(g);
  fillRect(dst, p.x, p.y, p.w, p.h, colPanel);
  strokeRect(dst, p.x, p.y, p.w, p.h, 1, colLine);
  centred(dst, lang::T("scene_home.options"), p, p.y + 20, 28, colGold);
  pane pn = beginPane(dst, "options.scene", {p.x + 18, p.y + 70, p.w - 36, p.h - 70 - 78});
  drawWorldDisplay(g, pn, wd, false);
  drawScreen(g, pn);
  drawAudio(g, pn, audioDirty);
  // The notification section: the hints block first.
  drawHintsOptions(g, pn);
  pn.end();
  if (button(dst, back(g), lang::T("scene_home.back"), true)) backHome(g);
  kit.endFrame();
}

// ---- account settings ----

std::unique_ptr<accountScene> newAccountScene(Game& g) {
  g.refreshMail(true);
  auto s = std::make_unique<accountScene>();
  s->load(g);
  return s;
}

void accountScene::load(Game& g) {
  loading = true;
  loadAccount<accountScene>(g, this, life, accountLoadTimeout, [](Game& g, accountScene& s, accountAnswer r, bool same) {
    s.loading = false;
    if (!same) return;
    if (accountLoadFailed(s, r)) return;
    s.acct = *r;
    g.me = std::move(*r);
    s.status.clear();
    s.statusBad = false;
  });
}

rect accountScene::panel(const Game& g) const {
  double w = std::min(homeW, static_cast<double>(g.w));
  double h = 300 + (acct ? legalFooterHeight(w - 60) : 0);
  return {std::floor((g.w - w) / 2), std::max(16.0, std::floor((g.h - h) / 2)), w, h};
}

rect accountScene::back(const Game& g) const {
  rect p = panel(g);
  double foot = acct ? legalFooterHeight(p.w - 60) : 0;
  return {p.x + 30, p.y + p.h - foot - 70, p.w - 60, 46};
}

void accountScene::update(Game& g) {
  kit.update();
  if (!keyJust(engine::Key::Escape)) return;
  // The reader's own draw closes it on Escape; the screen beneath stays.
  if (!reader.open) backHome(g);
}

void accountScene::draw(Game& g, Image& dst) {
  if (reader.open) {
    reader.draw(dst, g.w, g.h);
    kit.endFrame();
    return;
  }
  rect p = panel(g);
  fillRect(dst, p.x, p.y, p.w, p.h, colPanel);
  strokeRect(dst, p.x, p.y, p.w, p.h, 1, colLine);
  centred(dst, lang::T("scene_home.account_settings"), p, p.y + 24, 28, colGold);
  centred(dst, lang::T("scene_home.signed_in_as_s", g.sess.Username), p, p.y + 74, 16, colDim);
  double y = p.y + 112;
  std::string line = loading ? lang::T("scene_home.loading_your_account")
                     : acct  ? lang::T("scene_account.the_settings_come_in_a_later")
                             : "";
  for (const auto& l : wrap(line, 15, p.w - 60)) {
    drawText(dst, l, p.x + 30, y, 15, colText);
    y += 20;
  }
  for (const auto& l : wrap(status, 14, p.w - 60)) {
    drawText(dst, l, p.x + 30, y, 14, statusBad ? colBad : colDim);
    y += 18;
  }
  if (button(dst, back(g), lang::T("scene_home.back"), true)) {
    backHome(g);
    kit.endFrame();
    return;
  }
  if (acct) drawLegalFooter(dst, reader, p.x, p.y, p.w, p.h);
  kit.endFrame();
}

void installAccountHooks() {
  openOptions = [](Game& g) { g.setScene(newOptionsScene(g)); };
  openAccountSettings = [](Game& g) { g.setScene(newAccountScene(g)); };
}

}  // namespace qm::desk
