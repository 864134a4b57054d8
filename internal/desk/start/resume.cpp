/*
 * Signs a player in again from a saved sign-in, without the password. A background request carries
 * the saved token while a small panel is drawn, and its answer picks the next scene: home on
 * success, a form for the authenticator code, or a fresh sign-in scene with the failure shown. The
 * code form sends its own request and splits the answer in the same way, except that other
 * failures leave it open for another try. In both answers the saved sign-in is deleted on
 * ErrDeviceNotVerified alone, so a failed connection does not lose it.
 */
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

using accountResult = std::expected<auth::Account, auth::Error>;

// Both requests of this file build their own client here, inside the background task, so the tasks
// share no client. The default patience of 30 s fits inside the 45 s that a resume request may
// take in all.
auth::Client clientFor(const auth::Saved& s) {
  auth::Client c{s.LoginURL, clientVersion};
  c.Patience = resumePatience;
  return c;
}

// The saved session is taken: it becomes g's, with the account the server
// sent. A note left before (an optional update that failed) stays for home.
void resumed(Game& g, const auth::Saved& s, auth::Account account) {
  g.beginSession({s.LoginURL, s.Token, s.Username}, std::move(account));
  openHome(g);
}

// A fresh sign-in scene on the saved sign-in's server with a failure shown.
void reopenSignIn(Game& g, const auth::Saved& s, std::string status) {
  // The scene is filled in before g takes it, because next is empty after the move.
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
  // The scene keeps its own copy, since the caller's reference need not last until the answer
  // comes. The request below holds another copy and reads neither the scene nor g.
  s->saved = saved;
  inBackground<resumeScene, accountResult>(
      g, s.get(), s->life,
      [saved] { return clientFor(saved).Resume(auth::Ctx::withTimeout(resumeTimeout), saved.Token, auth::ThisDevice()); },
      [](Game& g, resumeScene& s, accountResult r) {
        s.done = true;
        const auth::Saved saved = s.saved;  // the scene may end below
        if (r) return resumed(g, saved, std::move(*r));
        if (r.error().is(auth::ErrDeviceCodeNeeded)) return g.setScene(resumeCodeForm(g, saved));
        // A refusal is final: the saved sign-in goes before the sign-in scene opens, or the next
        // start would send the same refused token again.
        if (r.error().is(auth::ErrDeviceNotVerified)) {
          auth::ClearSaved(auth::StateDir(g.cfg.StateDir));
          return reopenSignIn(g, saved, lang::T("scene_resume.your_saved_sign_in_could_not"));
        }
        // Most likely no network: the saved sign-in stays for the next start.
        reopenSignIn(g, saved, lang::T("scene_resume.could_not_reach_the_server_to", friendly(r.error())));
      });
  return s;
}

void resumeScene::update(Game&) {}

void resumeScene::draw(Game& g, Image& dst) {
  // The panel is 480 wide or as wide as a narrower window. On 1280 × 720 its corner is at (400,
  // 250); floor keeps the corner on whole pixels when the space left over is odd.
  double w = std::min(480.0, static_cast<double>(g.w)), h = 220;
  panelW = w;
  rect r{std::floor((g.w - w) / 2), std::floor((g.h - h) / 2), w, h};
  fillRect(dst, r.x, r.y, r.w, r.h, colPanel);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
  centred(dst, lang::T("scene_resume.quellmarch"), r, r.y + 28, 40, colGold);
  centred(dst, lang::T("scene_resume.signing_you_in_as_s", saved.Username), r, r.y + 110, 17, colText);
  centred(dst, lang::T("scene_resume.checking_this_saved_sign_in"), r, r.y + 146, 13, colDim);
}

std::unique_ptr<formScene> resumeCodeForm(Game&, const auth::Saved& saved) {
  auto f = std::make_unique<formScene>();
  f->title = lang::T("scene_resume.signed_in_as_s", saved.Username);
  f->intro = lang::T("scene_resume.it_is_time_to_confirm_this");
  f->addBox(resumeCodeID, lang::T("scene_resume.code_from_the_app"), 12);
  kit.focusOn(resumeCodeID);
  f->submit = lang::T("scene_resume.continue");
  f->cancel = lang::T("scene_resume.not_s_sign_out", saved.Username);
  f->onSubmit = [saved](Game& g, formScene& f) {
    // A box with nothing but blanks counts as empty and sends no request.
    const std::string code = trimmed(f.value(0));
    if (code.empty()) {
      f.status = lang::T("scene_resume.type_the_code_from_the_app");
      f.bad = true;
      return;
    }
    // The outcome that f.run hands on tells only success or the error, so the account travels
    // beside it: the task fills this shared object and the answer moves it out, on success only.
    auto account = std::make_shared<auth::Account>();
    f.run(
        g, lang::T("scene_resume.checking_the_code"),
        [saved, code, account](const auth::Ctx& ctx) -> formScene::outcome {
          auto r = clientFor(saved).SubmitCode(ctx, saved.Token, code, auth::ThisDevice());
          if (!r) return std::unexpected(r.error());
          *account = std::move(*r);
          return {};
        },
        [saved, account](Game& g, formScene& f, const formScene::outcome& r) {
          if (r) return resumed(g, saved, std::move(*account));
          if (r.error().is(auth::ErrDeviceNotVerified)) {
            auth::ClearSaved(auth::StateDir(g.cfg.StateDir));
            return reopenSignIn(g, saved, lang::T("scene_resume.that_code_was_not_right_so"));
          }
          f.status = lang::T("scene_resume.could_not_reach_the_server_s_try", friendly(r.error()));
          f.bad = true;
        });
  };
  f->onCancel = [saved](Game& g) {
    // The session is the saved one for a moment, so that the server hears it end.
    g.sess = {saved.LoginURL, saved.Token, saved.Username};
    g.signOut();
  };
  return f;
}

}  // namespace qm::desk
