/*
 * Drives the desk client unattended, one small step per update call, and computes the one-time
 * codes its two-factor forms need. update finds the current scene's kind, counts the ticks spent
 * on it and hands over to that scene's step, which acts at fixed counts by taking a picture,
 * filling a form or setting the next scene. The home scene is the junction: the run leaves it for
 * the options and premium screens, for the account forms and finally for the worlds, and named
 * marks remember across scenes what is already done. Every path that ends the run goes through
 * finish or fail, which set the exit code once and then hold the quit back until the pictures are
 * out.
 */
#include "internal/desk/app/tour.h"

#include <openssl/hmac.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/result.h"
#include "internal/desk/account/account.h"
#include "internal/desk/kit/bridge.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/form.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/login.h"
#include "internal/desk/store/premium.h"
#include "internal/desk/worlds/worlds.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

const char* flagText(bool b) { return b ? "true" : "false"; }

// The account may use the worlds: verified (or the tour allows otherwise),
// no two-factor login owed, and nothing on the hub that holds it back.
bool accountOpen(const Game& g) {
  const auth::Account& a = g.me;
  // An ID of 0 means no account has loaded yet; homeStep treats the same value as still loading.
  if (a.ID == 0) return false;
  if (!a.Verified && !g.cfg.Auto.AllowUnverified) return false;
  if (a.TwoFactorRequired || a.OnHold || a.LegalNeeded) return false;
  if (a.EmailHold && a.EmailHold->On) return false;
  if (a.Deletion && a.Deletion->Pending) return false;
  return true;
}

// Turns base32 text into bytes, five bits per character, and gives an empty vector for any
// character outside A-Z and 2-7 once blanks and trailing "=" are gone. An "=" in the middle is
// therefore an error. Bits left over at the end that do not fill a byte are dropped.
std::vector<uint8_t> base32Key(std::string_view key) {
  std::string clean;
  for (char c : key) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    clean += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  while (!clean.empty() && clean.back() == '=') clean.pop_back();
  std::vector<uint8_t> out;
  uint32_t buf = 0;
  int bits = 0;
  for (char c : clean) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= '2' && c <= '7') v = c - '2' + 26;
    else return {};
    // For "GE" the values are 6 and 4, so buf is 6 * 32 + 4 = 196 with 10 bits; shifting right by
    // 2 gives the byte 49 and leaves 2 bits. At most 12 bits are ever pending, so older bits
    // running off the top of the unsigned buf do no harm.
    buf = (buf << 5) | static_cast<uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>((buf >> bits) & 0xff));
    }
  }
  return out;
}

}  // namespace

std::string totpCode(std::string_view key, int64_t unixSeconds) {
  auto k = base32Key(key);
  if (k.empty()) return "";
  // Integer division makes seconds 30 to 59 share counter 1, which is why a code stays the same
  // for a whole step.
  uint64_t counter = static_cast<uint64_t>(unixSeconds / 30);
  unsigned char msg[8];
  // The counter is hashed as eight bytes with the highest first, so the loop fills the array from
  // its end.
  for (int i = 7; i >= 0; --i) {
    msg[i] = static_cast<unsigned char>(counter & 0xff);
    counter >>= 8;
  }
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // The length check also guards the reads below: the offset is at most 15 and four bytes are read
  // from it, so index 18 is the furthest one used.
  if (!HMAC(EVP_sha1(), k.data(), static_cast<int>(k.size()), msg, sizeof msg, mac, &n) || n < 20) return "";
  int off = mac[n - 1] & 0x0f;
  // Masking the first byte with 0x7f keeps the number within 31 bits, so its value does not depend
  // on how a sign bit is treated.
  uint32_t bin = (static_cast<uint32_t>(mac[off] & 0x7f) << 24) | (static_cast<uint32_t>(mac[off + 1]) << 16) |
                 (static_cast<uint32_t>(mac[off + 2]) << 8) | static_cast<uint32_t>(mac[off + 3]);
  // Leading zeros belong to the code: a remainder of 81804 must be typed as "081804".
  return fmt::format("{:06d}", bin % 1000000);
}

std::string tourKind(const Game& g) {
  if (!g.current) return "";
  std::string k = g.current->typeName();
  // With the title in the kind, moving from one form to another counts as a new screen and
  // restarts the counters, although both are the same scene type.
  if (auto* f = dynamic_cast<const formScene*>(g.current.get())) k += ":" + f->title;
  return k;
}

std::unique_ptr<autoRun> newAutoRun(const Config& cfg, int tickLimit) {
  auto a = std::make_unique<autoRun>();
  a->dir = cfg.ShotDir;
  // The tour works on its own copy: the password change in formTour updates this one and leaves
  // the configuration as it was.
  a->cred = cfg.Auto;
  if (testBuild && tickLimit > 0) a->limit = tickLimit;
  a->out = [](const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
  };
  a->nowSec = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  return a;
}

void autoRun::say(const std::string& line) const {
  if (out) out("auto: " + line + "\n");
}

// The run ends at an even tick once no picture waits for its frame: a step
// calls these at every tick from its end on, not at one tick alone.
void autoRun::finish(Game& g) {
  // finish and fail share this one mark, so whichever comes first fixes the exit code, and later
  // calls can only retry the quit.
  if (mark("finish")) g.quitCode = 0;
  if (wait % 2 == 0 && mayQuit(g)) g.quit = true;
}

void autoRun::fail(Game& g, int code) {
  if (mark("finish")) {
    say(fmt::format("failed with code {}", code));
    g.quitCode = code;
  }
  if (wait % 2 == 0 && mayQuit(g)) g.quit = true;
}

std::string autoRun::freshCode() {
  int64_t step = nowSec() / 30;
  // The comparison also refuses a clock that has moved backwards. At second 30000 the step is 1000
  // and gives a code, 30029 is still step 1000 and gives none, and 30030 starts step 1001.
  if (lastStep >= step) return "";
  // The step is spent before the code is computed, so an unusable key uses it up as well.
  lastStep = step;
  return totpCode(secret, nowSec());
}

void autoRun::update(Game& g) {
  std::string k = tourKind(g);
  // Coming back to a screen, such as home after premium, also restarts both counters, so steps
  // that must not repeat there need a mark in flags and not just a tick number.
  if (k != kind) {
    kind = k;
    wait = 0;
    since = 0;
  }
  wait++;
  scene* cur = g.current.get();
  if (!cur) return;
  if (dynamic_cast<loginScene*>(cur)) return loginStep(g);
  if (dynamic_cast<homeScene*>(cur)) return homeStep(g);
  if (auto* o = dynamic_cast<optionsScene*>(cur)) return optionsTour(g, *o);
  if (auto* p = dynamic_cast<membershipScene*>(cur)) return premiumTour(g, *p);
  if (auto* a = dynamic_cast<accountScene*>(cur)) {
    // homeStep sends an account here when it owes two-factor login and no account tour was asked
    // for. accountTour returns at once without that tour, so the run has to be ended in this
    // branch.
    if (g.me.TwoFactorRequired && !g.me.TwoFactor && !cred.AccountTour && !a->loading) {
      if (wait == 10) {
        say("the settings of an account that owes two-factor login");
        shot(g, "02c_account_locked.png");
      }
      if (wait >= 16) finish(g);
      return;
    }
    return accountTour(g, *a);
  }
  if (auto* f = dynamic_cast<formScene*>(cur)) return formTour(g, *f);
  if (dynamic_cast<worldsScene*>(cur)) return worldsStep(g);
  if (dynamic_cast<playScene*>(cur)) return playStep(g);
}

void autoRun::loginStep(Game& g) {
  auto& s = dynamic_cast<loginScene&>(*g.current);
  if (wait == 10) shot(g, "01_login.png");
  if (wait == 12 && cred.Register) {
    if (!s.registering) s.switchMode(g);
    if (s.legal) {
      // Every tick box is set before legalContinue, so that the registration can pass the legal
      // page without a player.
      s.legal->ticks.fill(true);
      s.legalContinue();
    }
    kit.setValue(loginUserID, cred.Login);
    kit.setValue(loginEmailID, cred.Email);
    kit.setValue(loginPassID, cred.Password);
    kit.setValue(loginConfirmID, cred.Password);
    shot(g, "01b_register.png");
  }
  // A registration waits for the server's legal documents, so that the
  // ticks accept the version the server asks for.
  bool legalWait = s.registering && s.legal && s.legal->loading;
  // mark stands last in the condition on purpose: it sets the flag as it tests it, so placed
  // earlier it would be used up on a tick when the sign-in cannot be sent yet.
  if (wait >= 16 && !legalWait && mark("signin_sent")) {
    kit.setValue(loginUserID, cred.Login);
    kit.setValue(loginPassID, cred.Password);
    s.submit(g);
    say(fmt::format("signing in as {} (registering: {})", cred.Login, flagText(cred.Register)));
  }
  // With the usual limit of 2400 this is first true at 2401, an odd count, so the quit comes at
  // 2402 at the earliest and the picture gets its chance to be drawn.
  if (wait > limit) {
    say(fmt::format("the sign-in did not finish: {}", quoteText(s.status)));
    shot(g, "01_login_stuck.png");
    fail(g, 40);
  }
}

void autoRun::homeStep(Game& g) {
  auto& s = dynamic_cast<homeScene&>(*g.current);
  // While loading, since stays at 0 but wait goes on counting: since times the steps below, and
  // wait only measures the timeout.
  if (!settled(s.loading || g.me.ID == 0)) {
    if (wait > limit) {
      say(fmt::format("the account did not load: {}", quoteText(s.status)));
      fail(g, 42);
    }
    return;
  }
  bool open = accountOpen(g);
  if (since == 10) shot(g, "02_home.png");
  // An open account passes here up to three times. The first visit leaves at 12 for the options,
  // the second at 14 for the account settings if that tour is wanted, and the last at 16 for the
  // worlds; the marks let each visit go past the exits already taken.
  if (since == 12 && !has("screens_done") && open) {
    say("screens tour: opening Options, then Premium");
    g.setScene(newOptionsScene(g));
    return;
  }
  if (since == 14 && cred.AccountTour && !has("tour_done")) {
    say("account tour: opening the account settings");
    g.setScene(newAccountScene(g));
    return;
  }
  if (since == 16) {
    if (open) {
      say("opening the world list");
      g.setScene(newWorldsScene(g));
      return;
    }
    say("the worlds are locked for this account (email not verified, or two-factor login still owed), as they "
        "should be");
    shot(g, "02b_home_locked.png");
  }
  if (since >= 24 && !open) {
    // The run ends here unless the account owes two-factor login and no account tour was asked
    // for. That exception must stay the same as the test in update, which takes the locked picture
    // and ends the run.
    if (!g.me.TwoFactorRequired || g.me.TwoFactor || cred.AccountTour) return finish(g);
    if (since == 24) g.setScene(newAccountScene(g));
  }
}

void autoRun::optionsTour(Game& g, optionsScene& s) {
  // The notification settings load separately from the rest, and the tour needs both before its
  // first picture.
  if (!settled(s.loading || s.notify.loading)) {
    if (wait > limit) {
      say("the options did not load");
      fail(g, 45);
    }
    return;
  }
  if (since == 10) {
    // The first page is Notifications, whose message is its own.
    const auto [msg, bad] = s.message();
    if (bad || s.statusBad) {
      say(fmt::format("the options screen shows a problem: {}", quoteText(bad ? msg : s.status)));
      shot(g, "99_options_failed.png");
      // The mark carries the failure to the following ticks, where the check below returns before
      // any of the page changes.
      mark("options_failed");
    } else {
      shot(g, "13_options_time.png");
    }
  }
  // The failure ends the run from the next tick on, once its picture is drawn.
  if (since > 10 && has("options_failed")) return fail(g, 45);
  // Each page is set four ticks before its picture, so that it has been drawn by then.
  if (since == 14) s.page = "graphics";
  if (since == 18) shot(g, "14_options_graphics.png");
  if (since == 22) s.page = "audio";
  if (since == 26) shot(g, "15_options_audio.png");
  if (since == 30) g.setScene(newPremiumScene(g));
}

void autoRun::premiumTour(Game& g, membershipScene& s) {
  if (!settled(s.loading)) {
    if (wait > limit) {
      say("the premium screen did not load");
      fail(g, 46);
    }
    return;
  }
  // The end of loading does not prove that both parts arrived, so each is checked before the
  // picture counts as good.
  if (since == 12) {
    if (s.sum && s.shop) {
      shot(g, "16_premium.png");
    } else {
      say(fmt::format("the premium screen did not get the account's summary or the shop: {}", quoteText(s.status)));
      shot(g, "99_premium_failed.png");
      mark("premium_failed");
    }
  }
  // The failure ends the run from the next tick on, once its picture is drawn.
  if (since > 12 && has("premium_failed")) return fail(g, 46);
  if (since == 20) {
    // Only a completed premium step sets this mark; without it homeStep would open the options
    // again on every return.
    mark("screens_done");
    say("screens tour done: back to the home screen");
    g.setScene(newHomeScene(g));
  }
}

void autoRun::accountTour(Game& g, accountScene& s) {
  if (!cred.AccountTour || s.loading || !s.acct) return;
  // The account screen is visited again after each form, and the marks tell which form comes next:
  // two-factor login, then the password, then the email address. The order matters, because the
  // later two forms ask for codes made from the key that the first one shows.
  if (!has("twofa_started")) {
    if (wait == 10) shot(g, "03_account.png");
    if (wait == 14) {
      mark("twofa_started");
      if (startTwoFactorForm) startTwoFactorForm(g);
    }
    return;
  }
  if (!has("pw_started")) {
    // Either record may show the change, the one loaded by this screen or the one held by the
    // game; the tour fails only if neither does.
    if (!s.acct->TwoFactor && !g.me.TwoFactor) {
      say("two-factor login did not turn on");
      return fail(g, 43);
    }
    if (wait == 10) shot(g, "07_account_2fa_on.png");
    if (wait == 14) {
      mark("pw_started");
      if (changePasswordForm) changePasswordForm(g);
    }
    return;
  }
  if (!has("email_started")) {
    if (wait == 10) shot(g, "10_account_after_password.png");
    if (wait == 14) {
      mark("email_started");
      if (changeEmailForm) changeEmailForm(g);
    }
    return;
  }
  if (wait == 10) {
    say("account tour done: back to the home screen");
    mark("tour_done");
    g.setScene(newHomeScene(g));
  }
}

void autoRun::formTour(Game& g, formScene& f) {
  if (!cred.AccountTour) return;
  // Returns true when the form shows an error, and the caller must then stop its step. It runs
  // again on later ticks until fail is allowed to quit.
  auto failed = [&](const char* key) {
    if (!f.bad) return false;
    say(fmt::format("{}: {}", lang::T(key), quoteText(f.status)));
    shot(g, "99_form_failed.png");
    fail(g, 44);
    return true;
  };
  auto submit = [&] {
    if (f.onSubmit) f.onSubmit(g, f);
  };
  auto leave = [&] {
    if (f.onCancel) f.onCancel(g);
  };
  // An index past the form's fields is ignored, so a shorter form leaves the value out and does
  // not crash.
  auto fill = [&](size_t i, std::string_view text) {
    if (i < f.fields.size()) kit.setValue(f.fields[i].id, text);
  };
  // The form's outcome is shown: no main button any more, and a status.
  bool outcome = f.submit.empty() && !f.status.empty();
  // Forms are recognised by their exact title; one that matches no branch gets no step at all.
  const std::string& t = f.title;
  if (t == "Turn on two-factor login") {
    if (failed("auto.turning_on_two_factor_login_failed")) return;
    if (wait == 10) shot(g, "04_2fa_start.png");
    if (wait == 14) {
      fill(0, cred.Password);
      submit();
    }
  } else if (t == "Scan this in your authenticator app") {
    if (failed("auto.the_first_code_was_refused")) return;
    if (wait == 12) {
      // The key is kept for the rest of the run, since the password and email forms need codes
      // from it after this form is gone.
      secret = f.secret;
      say(fmt::format("the setup key is {} characters and the QR picture is shown: {}", secret.size(),
                      flagText(static_cast<bool>(f.qr))));
      shot(g, "05_2fa_qr.png");
    }
    // The mark is set only once a code is in hand. A step whose code was already used gives an
    // empty one, so the form simply tries again on the next tick, for up to 30 seconds.
    if (wait > 20 && !has("enable_sent")) {
      if (auto code = freshCode(); !code.empty()) {
        mark("enable_sent");
        fill(0, code);
        submit();
      }
    }
  } else if (t == "Two-factor login is on") {
    if (wait == 10) {
      say(fmt::format("recovery codes shown: {}", f.lines.size()));
      shot(g, "06_recovery_codes.png");
    }
    if (wait == 16) leave();
  } else if (t == "Change password") {
    if (failed("auto.changing_the_password_failed")) return;
    if (wait == 10) shot(g, "08_change_password.png");
    if (wait > 14 && !has("pw_sent")) {
      if (auto code = freshCode(); !code.empty()) {
        mark("pw_sent");
        std::string now = cred.Password;
        std::string next = now + std::string(tourPasswordSuffix);
        fill(0, code);
        fill(1, now);
        fill(2, next);
        fill(3, next);
        // The email form further down signs with cred.Password, so it has to hold the new password
        // from here on. If the server refuses the change, the run ends in failed and the value is
        // not used again.
        cred.Password = next;
        submit();
      }
    }
    if (outcome) {
      if (mark("pw_done_shot")) {
        say("password changed");
        shot(g, "09_password_changed.png");
      }
      if (wait >= 7 && mark("pw_back")) leave();
    }
  } else if (t == "Change email address") {
    if (failed("auto.changing_the_email_failed")) return;
    if (wait == 10) shot(g, "11_change_email.png");
    if (wait > 14 && !has("email_sent")) {
      if (auto code = freshCode(); !code.empty()) {
        mark("email_sent");
        fill(0, code);
        fill(1, cred.Password);
        fill(2, lang::T("auto.tour_new_example_test"));
        submit();
      }
    }
    if (outcome) {
      if (mark("email_done_shot")) {
        say("email change requested");
        shot(g, "12_email_requested.png");
      }
      if (wait >= 7 && mark("email_back")) leave();
    }
  }
}

void autoRun::worldsStep(Game& g) {
  auto& s = dynamic_cast<worldsScene&>(*g.current);
  // The about and race panels are handled before the list. since does not advance while either is
  // open, because settled is not reached.
  if (s.about) {
    if (wait >= 9) s.continueAbout(g);
    return;
  }
  if (s.pick) {
    if (mark("race")) shot(g, "03_race.png");
    if (wait >= 13 && !has("join")) {
      mark("join");
      // A configured race outside 1 to 5 falls back to 1, so both 0 and 7 join as race 1.
      int race = cred.Race >= 1 && cred.Race <= 5 ? cred.Race : 1;
      say(fmt::format("joining as race {}", race));
      game::World w = *s.pick;
      s.join(g, w, race, 0);
    }
    return;
  }
  const bool ready = settled(s.loading);
  // A list that is empty but has a status text is not taken as an empty server; it runs on to the
  // timeout below.
  if (ready && s.worlds.empty() && s.status.empty() && since > 60) {
    // The picture first, the end from the next tick on: a quit asked in the
    // tick that names the picture ends the loop before its frame is drawn.
    if (mark("worlds_empty")) {
      say("the server has no worlds: the tour ends here");
      shot(g, "02_worlds_empty.png");
      return;
    }
    return finish(g);
  }
  if (ready && !s.worlds.empty()) {
    if (since == 20) shot(g, "02_worlds.png");
    if (since == 24) {
      // A copy, so that the world stays valid even if choosing changes the list it came from.
      game::World w = s.worlds.front();
      say(fmt::format("choosing {}", w.Name));
      s.choose(g, w);
      return;
    }
  }
  if (wait > limit) {
    say(fmt::format("the world list did not finish: {}", quoteText(s.status)));
    // loginStep ends with code 40 too, so the printed line is what tells the two apart.
    fail(g, 40);
  }
}

// Each step needs the mark of the one before and returns, so at most one happens per tick and in a
// fixed order. If the map data comes early, the marks fall at ticks 91, 101, 131, 141, 176, 186
// and 216, and the end is first asked for at 231 and granted at 232 or later.
void autoRun::playStep(Game& g) {
  auto& s = dynamic_cast<playScene&>(*g.current);
  size_t n = s.m ? s.m->Len() : 0;
  auto status = [&] { return s.statusNow().first; };
  if (n > 0 && mark("known")) {
    say(fmt::format("map data arrived: {} objects", n));
    // A worker in training, so that the map's shots show a castle's queue.
    auto me = s.player();
    if (me && !me->Castles.empty() && s.m)
      for (const game::Entity& e : s.m->At(me->Castles.front().X, me->Castles.front().Y))
        if (e.Class == "building" && e.Owner == me->ID) {
          // The answer is only reported, and the tour goes on without waiting for it. The callback
          // holds this, so the tour object must outlive any command still in flight.
          s.command("train_worker", {{"entity", e.ID}, {"type", 1}}, [this](const game::Result& r) {
            say(r.OK ? std::string("a worker is in training") : fmt::format("no worker trained: {}", r.Message));
          });
          break;
        }
    return;
  }
  if (has("known") && n > 0 && wait > 90 && mark("map")) {
    // What the map's pictures show of the economy and the buildings.
    auto me = s.player();
    auto yes = [](bool b) { return b ? "yes" : "no"; };
    // These answers come from the hooks and the player's state, not from the drawn picture.
    say(fmt::format("the map shows: rates {}, payout bar {}, build menu {}, research {}",
                    yes(me && playHook.incomeLines), yes(me && me->PayoutLeft(std::chrono::system_clock::now())),
                    yes(playHook.drawBuildMenu && !s.buildMin && slot(playHook.buildShown, s)),
                    yes(bool(playHook.researchIcon))));
    return shot(g, "04_map.png");
  }
  if (has("map") && wait > 100 && mark("select")) {
    auto me = s.player();
    if (me && !me->Castles.empty()) {
      const auto& c = me->Castles.front();
      // The castle's map position is turned into a screen point and selected there, as a click
      // would be. An id of 0 means nothing was hit, and the details then stay closed.
      rect r = mapRectN(g);
      pt p = s.screenOf(c.X, c.Y, r);
      s.selectAt(static_cast<int>(p.x), static_cast<int>(p.y), r);
      // The details beside the map, so that the shot shows the castle's actions.
      s.detailsOpen = s.sel != 0;
      say(fmt::format("selected the castle at {},{}: id {}", c.X, c.Y, s.sel));
    }
    return;
  }
  if (has("select") && wait > 130 && mark("sel_shot")) return shot(g, "05_selected.png");
  if (has("sel_shot") && wait > 140 && mark("zoom")) {
    s.detailsOpen = false;  // the whole map for the zoomed-out shots
    // The cell size is changed 35 ticks before the zoomed-out picture and 30 before the far one,
    // which leaves the map time to redraw.
    s.cell = 24;
    return;
  }
  if (has("zoom") && wait > 175 && mark("zoom_shot")) return shot(g, "06_zoomed_out.png");
  if (has("zoom_shot") && wait > 185 && mark("far")) {
    s.cell = 14;
    return;
  }
  if (has("far") && wait > 215 && mark("far_shot")) return shot(g, "07_far.png");
  if (has("far_shot") && wait > 230) {
    say(fmt::format("done: {} objects known, status {}", n, quoteText(status())));
    return finish(g);
  }
  // This timeout covers only the first arrival of map data; once "known" is set, the steps above
  // lead to the end on their own.
  if (!has("known") && wait > limit) {
    say(fmt::format("no map data: status {}", quoteText(status())));
    shot(g, "04_map_timeout.png");
    fail(g, 41);
  }
}

}  // namespace qm::desk
