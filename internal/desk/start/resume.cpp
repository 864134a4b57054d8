#include "internal/desk/start/resume.h"

#include <algorithm>
#include <cmath>
#include <expected>

#include "core/auth/account.h"
#include "core/auth/client.h"
#include "core/auth/device.h"
#include "core/auth/signin.h"
#include "core/auth/statedir.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/texts.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

constexpr auto resumeTimeout = std::chrono::seconds(45);
constexpr auto codeTimeout = std::chrono::seconds(180);

using accountResult = std::expected<auth::Account, auth::Error>;

auth::Client clientFor(const auth::Saved& s) {
  auth::Client c{s.LoginURL, clientVersion};
  c.Patience = resumePatience;
  return c;
}

// The saved session is taken: it becomes g's, with the account the server sent.
void resumed(Game& g, const auth::Saved& s, auth::Account account) {
  g.note.clear();
  g.beginSession({s.LoginURL, s.Token, s.Username}, std::move(account));
  openHome(g);
}

// A fresh sign-in scene on the saved sign-in's server with a failure shown.
void backToSignIn(Game& g, const auth::Saved& s, std::string status) {
  auto next = newLoginScene(g);
  kit.setValue(loginServerID, s.LoginURL);
  auto& login = static_cast<loginScene&>(*next);
  login.status = std::move(status);
  login.statusBad = true;
  g.setScene(std::move(next));
}

}  // namespace

std::unique_ptr<scene> newResumeScene(Game& g, const auth::Saved& saved) {
  auto s = std::make_unique<resumeScene>();
  s->saved = saved;
  inBackground<resumeScene, accountResult>(
      g, s.get(), s->life,
      [saved] { return clientFor(saved).Resume(auth::Ctx::withTimeout(resumeTimeout), saved.Token, auth::ThisDevice()); },
      [](Game& g, resumeScene& s, accountResult r) {
        s.done = true;
        const auth::Saved saved = s.saved;  // the scene may end below
        if (r) return resumed(g, saved, std::move(*r));
        if (r.error().is(auth::ErrDeviceCodeNeeded)) return g.setScene(resumeCodeForm(g, saved));
        if (r.error().is(auth::ErrDeviceNotVerified)) {
          auth::ClearSaved(auth::StateDir(g.cfg.StateDir));
          return backToSignIn(g, saved, lang::T("scene_resume.your_saved_sign_in_could_not"));
        }
        // Most likely no network: the saved sign-in stays for the next start.
        backToSignIn(g, saved, lang::T("scene_resume.could_not_reach_the_server_to", friendly(r.error())));
      });
  return s;
}

void resumeScene::update(Game&) {}

void resumeScene::draw(Game& g, Image& dst) {
  double w = std::min(480.0, static_cast<double>(g.w)), h = 220;
  panelW = w;
  rect r{std::floor((g.w - w) / 2), std::floor((g.h - h) / 2), w, h};
  fillRect(dst, r.x, r.y, r.w, r.h, colPanel);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
  centred(dst, lang::T("scene_resume.quellmarch"), r, r.y + 28, 40, colGold);
  centred(dst, lang::T("scene_resume.signing_you_in_as_s", saved.Username), r, r.y + 110, 17, colText);
  centred(dst, lang::T("scene_resume.checking_this_saved_sign_in"), r, r.y + 146, 13, colDim);
}

std::unique_ptr<scene> resumeCodeForm(Game&, const auth::Saved& saved) {
  auto s = std::make_unique<resumeCodeScene>();
  s->saved = saved;
  kit.forget(resumeCodeID);
  kit.field(resumeCodeID, lang::T("scene_resume.code_from_the_app"), 12);
  kit.focusOn(resumeCodeID);
  return s;
}

resumeCodeScene::~resumeCodeScene() { kit.forget(resumeCodeID); }

void resumeCodeScene::submit(Game& g) {
  if (busy) return;
  std::string code = trimmed(kit.value(resumeCodeID));
  if (code.empty()) {
    status = lang::T("scene_resume.type_the_code_from_the_app");
    statusBad = true;
    return;
  }
  busy = true;
  status = lang::T("scene_resume.checking_the_code");
  statusBad = false;
  inBackground<resumeCodeScene, accountResult>(
      g, this, life,
      [saved = saved, code] {
        return clientFor(saved).SubmitCode(auth::Ctx::withTimeout(codeTimeout), saved.Token, code, auth::ThisDevice());
      },
      [](Game& g, resumeCodeScene& s, accountResult r) {
        s.busy = false;
        const auth::Saved saved = s.saved;
        if (r) return resumed(g, saved, std::move(*r));
        if (r.error().is(auth::ErrDeviceNotVerified)) {
          auth::ClearSaved(auth::StateDir(g.cfg.StateDir));
          return backToSignIn(g, saved, lang::T("scene_resume.that_code_was_not_right_so"));
        }
        s.status = lang::T("scene_resume.could_not_reach_the_server_s_try", friendly(r.error()));
        s.statusBad = true;
      });
}

void resumeCodeScene::signOut(Game& g) {
  // The session is the saved one for a moment, so that the server hears it end.
  g.sess = {saved.LoginURL, saved.Token, saved.Username};
  g.signOut();
}

void resumeCodeScene::update(Game& g) {
  formW = std::min(560.0, g.w - 32.0);
  kit.update();
  if (kit.modalOn()) return;
  if (!busy && keyJust(engine::Key::Escape)) return signOut(g);
  if (!kit.enterID.empty() || (kit.focus.empty() && enterPressed())) submit(g);
}

void resumeCodeScene::draw(Game& g, Image& dst) {
  formW = std::min(560.0, g.w - 32.0);
  std::vector<std::string> intro = wrap(lang::T("scene_resume.it_is_time_to_confirm_this"), 14, formW - 60);
  std::vector<std::string> lines = status.empty() ? std::vector<std::string>{} : wrap(status, 14, formW - 60);
  double introH = 18.0 * static_cast<double>(intro.size());
  double h = 300 + introH + 18.0 * static_cast<double>(lines.size());
  rect r{std::floor((g.w - formW) / 2), std::max(8.0, std::floor((g.h - h) / 2)), formW, h};
  fillRect(dst, r.x, r.y, r.w, r.h, colPanel);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
  centred(dst, lang::T("scene_resume.signed_in_as_s", saved.Username), r, r.y + 24, 24, colGold);
  double y = r.y + 70;
  for (const auto& line : intro) {
    drawText(dst, line, r.x + 30, y, 14, colText);
    y += 18;
  }
  rect boxR{r.x + 30, y + 34, r.w - 60, 38};
  field& f = kit.field(resumeCodeID, lang::T("scene_resume.code_from_the_app"), 12);
  boxAt(dst, f, boxR, (g.frame / 30) % 2 == 0);
  rect main{r.x + 30, boxR.y + 56, r.w - 60, 42};
  if (greenButton(dst, main, busy ? lang::T("scene_login.please_wait") : lang::T("scene_resume.continue"), !busy))
    submit(g);
  rect other{r.x + 30, main.y + 52, r.w - 60, 34};
  if (button(dst, other, lang::T("scene_resume.not_s_sign_out", saved.Username), !busy)) signOut(g);
  y = other.y + 48;
  for (const auto& line : lines) {
    drawText(dst, line, r.x + 30, y, 14, statusBad ? colBad : colDim);
    y += 18;
  }
  kit.endFrame();
  drawModal(dst, g.w, g.h);
}

}  // namespace qm::desk
