#include "internal/desk/account/account.h"
#include "internal/desk/account/devices.h"
#include "internal/desk/account/forms.h"
#include "internal/desk/account/persona.h"
#include "internal/desk/account/referral.h"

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

void installAccountHooks() {
  openOptions = [](Game& g) { g.setScene(newOptionsScene(g)); };
  openAccountSettings = [](Game& g) { g.setScene(newAccountScene(g)); };
  // The forms read the account record that account settings last loaded.
  startTwoFactorForm = [](Game& g) { g.setScene(forms::startTwoFactorForm(g, g.me)); };
  disableTwoFactorForm = [](Game& g) { g.setScene(forms::disableTwoFactorForm(g, g.me)); };
  changePasswordForm = [](Game& g) { g.setScene(forms::changePasswordForm(g, g.me)); };
  changeEmailForm = [](Game& g) { g.setScene(forms::changeEmailForm(g, g.me)); };
  openReferrals = [](Game& g) { g.setScene(newReferralScene(g)); };
  openDevices = [](Game& g) { g.setScene(newDevicesScene(g)); };
  personaForm = [](Game& g) { g.setScene(newPersonaForm(g)); };
}

}  // namespace qm::desk
