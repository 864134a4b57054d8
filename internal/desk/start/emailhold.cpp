/*
 * Tells a player whose account is on an e-mail hold why it is, and lets them act on it. In each
 * frame draw lays the panel out from hold and confirm and acts at once on a pressed button, while
 * update handles Escape. work and recheck send their requests off the UI thread and share the busy
 * flag, so one runs at a time; a good answer to a retry or change replaces hold, and the next
 * drawing offers the buttons that go with it. While form is set, update and draw hand the whole
 * frame to it.
 */
#include "internal/desk/start/emailhold.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/auth/client.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/account_load.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/form.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/texts.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

// For sending the verification mail again. It also sets busyUntil, through the context's deadline.
constexpr auto holdWorkTimeout = std::chrono::seconds(40);
// The change of address is a form's request and has a form's patience.
constexpr auto holdChangeTimeout = std::chrono::seconds(180);
constexpr auto holdCheckTimeout = std::chrono::seconds(30);
// Names the form's one box in the kit; the focus is set by the same name, so the two must agree.
constexpr const char* holdNewEmailID = "emailhold.new";

// text cut at the end, with "...", until it fits width at size.
std::string shortenedTo(std::string text, double size, double width) {
  // Measured without the dots, so a text that just fits is left whole.
  if (textWidth(text, size) <= width) return text;
  while (!text.empty()) {
    // Drop a whole UTF-8 character.
    std::size_t cut = text.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // Example: "é" is the bytes C3 A9. The cut starts on A9, steps back to C3, and both go
    // together. If nothing fits, the text is used up and "..." alone is returned.
    text.erase(cut);
    if (textWidth(text + "...", size) <= width) break;
  }
  return text + "...";
}

// The local check of a new address: an "@" and, after the first one, a ".".
bool holdAddressLooksRight(std::string_view a) {
  // "nobody-at-all" fails for want of an "@", and "a.b@c" fails because its only "." stands before
  // it. This catches slips of typing; the server still decides.
  auto at = a.find('@');
  return at != std::string_view::npos && a.find('.', at + 1) != std::string_view::npos;
}

}  // namespace

std::string causeLine(const auth::EmailHold& h) {
  // An unknown or empty cause falls under the other reason, so a new cause from the server still
  // gets a sentence.
  return h.Cause == "permanent" ? lang::T("scene_emailhold.reason_a_permanent_bounce")
                                : lang::T("scene_emailhold.reason_another_reason_the_receiver");
}

std::string emailHoldError(const auth::Error& err) {
  // An error that is not an answer of the API has no code to look up and goes straight to
  // friendly.
  if (const auth::APIError* a = err.api()) {
    static const std::pair<const char*, const char*> known[] = {
        {"bad_email", "scene_emailhold.that_does_not_look_like_an"},
        {"same_email", "scene_emailhold.that_is_the_address_that_failed"},
        {"email_taken", "scene_emailhold.that_address_belongs_to_another_account"},
        {"email_mismatch", "scene_emailhold.that_is_not_the_address_on"},
        {"email_unusable", "scene_emailhold.mail_to_that_address_has_failed"}};
    // The table holds keys, not sentences, so the text is looked up at each call. A code not
    // listed falls through to friendly.
    for (auto [code, key] : known)
      if (a->Code == code) return lang::T(key);
  }
  return friendly(err);
}

emailHoldScene::emailHoldScene(auth::EmailHold h) : hold(std::move(h)) {}
emailHoldScene::~emailHoldScene() = default;

std::unique_ptr<emailHoldScene> newEmailHoldScene(auth::EmailHold h) {
  return std::make_unique<emailHoldScene>(std::move(h));
}

// Must agree with the buttons draw really places, since the panel's height is worked out from it
// beforehand. Confirming shows send, cancel and sign out. Otherwise Check again appears when
// waiting or when no retry is offered: with no offers at all that makes 2, with both offers and
// waiting 4.
int emailHoldScene::buttonCount() const {
  if (hold.Unusable) return 1;
  if (confirm) return 3;
  return 1 + (hold.CanRetry ? 1 : 0) + (hold.CanChange ? 1 : 0) + (hold.Waiting || !hold.CanRetry ? 1 : 0);
}

void emailHoldScene::work(
    Game& g, std::string working, std::chrono::seconds timeout,
    std::function<holdResult(const auth::Client&, const auth::Ctx&, const std::string& token)> request,
    std::function<void(Game&, emailHoldScene&, holdResult)> done) {
  // A second press while a request runs is dropped, not queued.
  if (busy) return;
  busy = true;
  status = std::move(working);
  bad = false;
  auth::Client c{g.sess.LoginURL, clientVersion};
  std::string token = g.sess.Token;
  // The deadline is fixed here, on the UI thread, so the time counts from the press and busyUntil
  // matches it exactly.
  auth::Ctx ctx = auth::Ctx::withTimeout(timeout);
  busyUntil = ctx.deadline;
  // The request gets copies of the client, token and context and does not touch the scene, which
  // may be gone before it ends.
  inBackground<emailHoldScene, holdResult>(
      g, this, life, [c, token, request, ctx] { return request(c, ctx, token); },
      [done](Game& g, emailHoldScene& s, holdResult r) {
        // Cleared before done runs, so the outcome is handled on a scene that is free again.
        s.busy = false;
        done(g, s, std::move(r));
      });
}

void emailHoldScene::recheck(Game& g) {
  if (busy) return;
  busy = true;
  status = lang::T("scene_emailhold.checking");
  bad = false;
  loadAccount<emailHoldScene>(g, this, life, holdCheckTimeout, [](Game& g, emailHoldScene& s, accountAnswer r, bool same) {
    s.busy = false;
    if (!r) {
      s.status = lang::T("scene_emailhold.could_not_check_your_account_s", friendly(r.error()));
      s.bad = true;
      return;
    }
    // The record of a session that has ended since is not this player's.
    if (!same) return;
    // The session's account is updated in both cases, so the home scene does not start from the
    // old hold.
    g.me = std::move(*r);
    if (g.me.EmailHold && g.me.EmailHold->On) {
      // Still on hold: the fresh record may offer other things than the one shown, so it replaces
      // it.
      s.hold = *g.me.EmailHold;
      s.status = lang::T("scene_emailhold.your_email_is_not_verified_yet");
      s.bad = false;
      return;
    }
    g.setScene(newHomeScene(g));
  });
}

void emailHoldScene::openChangeForm(Game&) {
  auto f = std::make_shared<formScene>();
  f->title = lang::T("scene_emailhold.change_my_email");
  f->intro = lang::T("scene_emailhold.enter_a_new_email_address_we");
  f->submit = lang::T("scene_emailhold.save_and_send_the_link");
  f->cancel = lang::T("scene_home.back");
  f->addBox(holdNewEmailID, lang::T("scene_emailhold.new_email_address"), 254);
  // Puts the cursor in the box, so the player can type at once.
  kit.focusOn(holdNewEmailID);
  std::weak_ptr<char> alive = life;
  emailHoldScene* self = this;
  // The callbacks hold the scene as a plain pointer and test life before using it: a form that
  // outlives the scene must not reach into it.
  f->onCancel = [alive, self](Game&) {
    if (alive.lock()) self->form.reset();
  };
  f->onSubmit = [alive, self](Game& g, formScene& form) {
    if (!alive.lock() || form.busy) return;
    // Trimmed before the check and the sending, so spaces around a pasted address do no harm.
    std::string address = trimmed(form.value(0));
    if (!holdAddressLooksRight(address)) {
      form.status = lang::T("scene_emailhold.that_does_not_look_like_an");
      form.bad = true;
      return;
    }
    // The form is this scene's part, not the current scene: the request is
    // this scene's, and its answer lands on the form only while it is open.
    form.busy = true;
    form.status = lang::T("scene_emailhold.saving");
    form.bad = false;
    // Held weakly, so the request does not keep a closed form alive. When the answer comes, a form
    // that is gone is simply skipped.
    std::weak_ptr<formScene> held = self->form;
    self->work(
        g, "", holdChangeTimeout,
        [address](const auth::Client& c, const auth::Ctx& ctx, const std::string& token) {
          return c.ChangeHeldEmail(ctx, token, address);
        },
        [held, address](Game&, emailHoldScene& s, holdResult r) {
          // A refusal is shown in the form, which stays open for another try. A success is shown
          // on the scene itself: hold is replaced, the form closed and the send-again step left,
          // as it would ask about the old address.
          auto f = held.lock();
          if (f) f->busy = false;
          if (!r) {
            if (f) {
              f->status = emailHoldError(r.error());
              f->bad = true;
            }
            s.status.clear();
            return;
          }
          s.hold = std::move(*r);
          s.form.reset();
          s.confirm = false;
          s.status = lang::T("scene_emailhold.we_saved_s_on_your_account", address);
          s.bad = false;
        });
  };
  form = std::move(f);
}

rect emailHoldScene::button(std::string_view name) const {
  // Finds a button only if the last drawing placed it. For one not shown the rectangle is empty,
  // with a width of 0.
  for (const auto& [n, r] : drawn)
    if (n == name) return r;
  return {};
}

void emailHoldScene::update(Game& g) {
  if (form) {
    auto keep = form;  // Back or Escape in the form drops it from this scene
    keep->update(g);
    return;
  }
  kit.update();
  // Escape is ignored while a request runs: leaving would drop its outcome, which is delivered
  // only to the current scene.
  if (!keyJust(engine::Key::Escape) || busy) return;
  // Escape goes back one step at a time, first out of the confirm step and then home.
  if (confirm) {
    confirm = false;
    return;
  }
  g.setScene(newHomeScene(g));
}

void emailHoldScene::draw(Game& g, Image& dst) {
  // Emptied before the form is drawn too, so no button of the covered panel can be found by name.
  drawn.clear();
  if (form) {
    auto keep = form;  // a Back in the form's draw drops it from this scene
    keep->draw(g, dst);
    return;
  }
  // Leaves 16 free at each side of a narrow window, and 30 between the panel's edge and its text.
  const double fw = std::min(formW, g.w - 32.0), tw = fw - 60;
  std::vector<std::string> lines;
  // Each paragraph ends with an empty line, which is counted in the height and skipped when
  // drawing.
  auto group = [&](std::string_view text) {
    for (auto& l : wrap(text, 16, tw)) lines.push_back(std::move(l));
    lines.emplace_back();
  };
  if (hold.Unusable) {
    group(hold.Message);
    group(lang::T("scene_emailhold.please_contact_support_if_you_believe"));
  } else {
    group(causeLine(hold));
    group(trimmed(hold.Message).empty() ? lang::T("scene_emailhold.your_account_is_on_hold_because") : hold.Message);
    if (!hold.Need.empty()) group(hold.Need);
    if (!hold.Email.empty()) {
      lines.push_back(shortenedTo(lang::T("scene_emailhold.email_on_file_s", hold.Email), 16, tw));
      lines.emplace_back();
    }
  }
  double n = static_cast<double>(lines.size()), N = buttonCount();
  // The height must match the steps of y below. With 6 lines, 3 buttons, no confirm step and no
  // status: 100 + 132 + 174 + 30 = 436. The text starts at 70 and ends at 202, the buttons end at
  // 376, and 60 is left under them.
  double h = 100 + 22 * n + (confirm ? 78 : 0) + 58 * N + 30 + statusGrow(status, 1, fw);
  // Centred, but never higher than 16 from the top: a panel too tall for the window runs out at
  // the bottom and keeps its title in sight.
  rect p{std::floor((g.w - fw) / 2), std::max(16.0, std::floor((g.h - h) / 2)), fw, h};
  fillRect(dst, p.x, p.y, p.w, p.h, colPanel);
  strokeRect(dst, p.x, p.y, p.w, p.h, 1, colBad);
  centred(dst,
          hold.Unusable ? lang::T("scene_emailhold.this_account_is_not_usable")
                        : lang::T("scene_home.your_account_is_on_hold"),
          p, p.y + 24, 26, colBad);
  double y = p.y + 70;
  for (const auto& l : lines) {
    if (!l.empty()) drawText(dst, l, p.x + 30, y, 16, colText);
    y += 22;
  }
  // Places one button at y, records it under its name and moves y down by 58. The call says
  // desk::button because the scene's own button member would hide that function.
  auto press = [&](const char* name, std::string_view label) {
    rect r{p.x + 30, y, tw, 46};
    drawn.emplace_back(name, r);
    y += 58;
    return desk::button(dst, r, label, !busy);
  };
  bool left = false;
  if (!hold.Unusable && confirm) {
    drawText(dst, lang::T("scene_emailhold.we_will_send_a_new_verification"), p.x + 30, y, 16, colText);
    drawText(dst, shortenedTo(hold.Email, 22, tw), p.x + 30, y + 30, 22, colGold);
    y += 78;
    if (press("send", lang::T("scene_emailhold.yes_send_it_to_this_address"))) {
      // Copied, so the request sends the address the player was shown and confirmed.
      std::string address = hold.Email;
      work(
          g, lang::T("scene_emailhold.sending"), holdWorkTimeout,
          [address](const auth::Client& c, const auth::Ctx& ctx, const std::string& token) {
            return c.RetryHeldEmail(ctx, token, address);
          },
          [](Game&, emailHoldScene& s, holdResult r) {
            if (!r) {
              s.status = emailHoldError(r.error());
              s.bad = true;
              return;
            }
            s.hold = std::move(*r);
            s.confirm = false;
            s.status = lang::T("scene_emailhold.we_sent_a_new_verification_email", s.hold.Email);
            s.bad = false;
          });
    }
    if (press("cancel", lang::T("scene_emailhold.cancel"))) confirm = false;
  } else if (!hold.Unusable) {
    // The offer is tested before press, so a button not offered takes no room and is not recorded.
    // A press here sets confirm for the next frame; this one finishes with the buttons it began
    // with.
    if (hold.CanRetry && press("retry", lang::T("scene_emailhold.i_have_resolved_my_email_issue"))) {
      confirm = true;
      status.clear();
    }
    if (hold.CanChange && press("change", lang::T("scene_emailhold.i_ve_changed_my_email"))) openChangeForm(g);
    if ((hold.Waiting || !hold.CanRetry) && press("recheck", lang::T("scene_home.check_again"))) recheck(g);
  }
  // Kept from before the sign-out button, whose 58 is added again below to put the status under
  // it.
  double outTop = y;
  if (press("signout", lang::T("scene_home.sign_out"))) {
    g.signOut();
    left = true;
  }
  // After signing out, the status of this scene is no longer drawn.
  if (!left && !status.empty()) {
    double sy = outTop + 58;
    for (const auto& l : wrap(status, 14, tw)) {
      drawText(dst, l, p.x + 30, sy, 14, bad ? colBad : colDim);
      sy += 18;
    }
  }
  kit.endFrame();
}

}  // namespace qm::desk
