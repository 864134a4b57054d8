// The account settings: who is signed in, the address and its state, the
// Google link and two-factor login, and the buttons to every account action.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <expected>

#include "core/auth/client.h"
#include "core/game/request.h"
#include "internal/desk/account/account.h"
#include "internal/desk/account/deletion.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/standards.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/texts.h"
#include "internal/desk/start/mailbutton.h"
#include "internal/desk/worlds/mailbox.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

// One limit covers the account request and the Google question together; the persona lookup has
// its own.
constexpr auto accountTimeout = std::chrono::seconds(30);
constexpr auto personaTimeout = std::chrono::seconds(20);
// Successive buttons leave a gap of 10 (54 - 44). The content is 60 narrower than the panel, so
// 500 wide at the full 560.
constexpr double panelMaxW = 560, rowH = 26, buttonStep = 54, buttonH = 44;

// What the background load hands back: google stays false unless the account itself arrived.
struct accountLoad {
  std::expected<auth::Account, auth::Error> acct;
  bool google = false;
};

bool super(const auth::Account* a) { return a && a->Roles.SuperAdmin; }
// False for a locked account and for a Google account that has no password; buttons() then leaves
// out both the password and the email button.
bool canChangePassword(const auth::Account& a) { return !accountLocked(a) && (!a.Google || a.Google->HasPassword); }

// The panel's height for the record a, its status and its notes at content width c.
double panelHeight(const accountScene& s, const auth::Account* a, double c) {
  // This sum must follow what draw() puts on the panel: a new row, button or note needs its height
  // here too, or it runs into the footer. A plain account with seven buttons gives 150 + 54 * 7 +
  // 70 = 598 before the deletion section and the legal footer. The status counts only with a
  // record, since without one draw() shows it in place of the rows.
  double h = 150 + buttonStep * double(s.buttons(a).size()) + 70;
  if (super(a)) h += 26;
  if (a && a->Google) h += 26;
  if (a && a->Google && !a->Google->PendingEmail.empty()) h += 26;
  if (a && !s.status.empty()) h += 18 * double(wrap(s.status, 14, c).size()) + 8;
  if (auto notes = accountNotes(a, a && accountLocked(*a), c); !notes.empty()) h += 18 * double(notes.size()) + 8;
  h += deleteSectionHeight(a, c);
  if (a) h += legalFooterHeight(c);
  return h;
}

}  // namespace

bool accountLocked(const auth::Account& a) { return a.TwoFactorRequired && !a.TwoFactor; }

// Empty for a lock by anything other than "role" or "admin". The button is still disabled then, as
// buttons() tests only whether TwoFactorLockedBy is empty.
std::string twoFactorLockNote(const auth::Account* a) {
  if (!a || !a->TwoFactor) return {};
  if (a->TwoFactorLockedBy == "role") return lang::T("scene_account.you_cannot_turn_off_two_factor");
  if (a->TwoFactorLockedBy == "admin") return lang::T("scene_account.you_cannot_turn_off_two_factor_2");
  return {};
}

std::vector<noteLine> accountNotes(const auth::Account* a, bool locked, double width) {
  std::vector<noteLine> out;
  if (!a) return out;
  // This note needs two-factor login on, while accountLocked needs it off, so a caller that passes
  // accountLocked's answer gets one kind of note at most.
  if (std::string n = twoFactorLockNote(a); !n.empty())
    for (auto& l : wrap(n, 14, width)) out.push_back({l, colDim});
  if (locked)
    for (auto& l : wrap(lang::T("scene_account.two_factor_login_is_required_for"), 14, width)) out.push_back({l, colBad});
  return out;
}

// The load starts before the scene is current. It is given the scene's address, which stays the
// same when the unique_ptr is moved into the game.
std::unique_ptr<accountScene> newAccountScene(Game& g) {
  g.refreshMail(true);
  auto s = std::make_unique<accountScene>();
  s->reload(g);
  return s;
}

void backToAccount(Game& g) { g.setScene(newAccountScene(g)); }

// The result points into acct or g.me, so fetch it afresh for each use rather than keep it across
// a load. An ID of 0 in g.me means that no record is held; otherwise the hub's copy fills the rows
// until this scene's own load answers.
const auth::Account* accountScene::shown(const Game& g) const {
  if (acct) return &*acct;
  return g.me.ID != 0 ? &g.me : nullptr;
}

// Asks for the account again while the record held so far stays on screen. The login address and
// token are copied first, so the answer can be matched with the session that asked for it.
void accountScene::reload(Game& g) {
  loading = true;
  std::string login = g.sess.LoginURL, token = g.sess.Token;
  inBackground<accountScene, accountLoad>(
      g, this, life,
      [login, token](std::stop_token stop) {
        // One 30 s for both asks: the offer of Google sign-in only counts when the account came.
        auto ctx = auth::Ctx::withTimeout(accountTimeout, stop);
        auth::Client c{login, clientVersion};
        accountLoad r{c.Me(ctx, token)};
        if (r.acct) r.google = c.GoogleEnabled(ctx);
        return r;
      },
      [login, token](Game& g, accountScene& s, accountLoad r) {
        // Cleared before the session check, so that a dropped answer does not leave the scene
        // loading and its buttons disabled for good.
        s.loading = false;
        // An answer for a session that has since ended lands nowhere.
        if (g.sess.Token != token) return;
        s.google = r.acct && r.google;
        if (!r.acct) {
          s.status = lang::T("scene_account.could_not_load_your_account_s", friendly(r.acct.error()));
          s.statusBad = true;
          return;
        }
        // The scene takes its copy before the record is moved into g.me; the other way round it
        // would copy a moved-from record.
        s.acct = *r.acct;
        g.me = std::move(*r.acct);
        s.status.clear();
        s.statusBad = false;
        // Only a loaded record tells whether the account is a super administrator, so this lookup
        // follows the first instead of running beside it.
        if (g.me.Roles.SuperAdmin) s.loadPersona(g, login, token);
      });
}

// The answer has three outcomes: a failure, success with no persona, and success with one.
// personaIn keeps the first two apart, since persona is empty in both.
void accountScene::loadPersona(Game& g, std::string login, std::string token) {
  using answer = std::expected<std::optional<game::Persona>, game::Failure>;
  inBackground<accountScene, answer>(
      g, this, life,
      [login, token](std::stop_token) {
        return game::GetPersona(game::Ctx::withTimeout(personaTimeout), login, token);
      },
      [token](Game& g, accountScene& s, answer r) {
        // A failed lookup leaves the player name at "..." and offers no persona form.
        if (!r || g.sess.Token != token) return;
        s.persona = *r;
        s.personaIn = true;
      });
}

// An empty label means no Google button at all. That is the case without a record, when an
// unlinked account meets a server that does not offer Google, and when the linked account has no
// password to sign in with instead. A waiting link is tested first, so its cancel shows whatever
// the record says.
std::string accountScene::googleButtonLabel(const auth::Account* a) const {
  if (!a) return {};
  if (gCancel) return lang::T("scene_account.cancel_the_google_link");
  if (!a->Google) return google ? lang::T("scene_account.link_a_google_account") : std::string();
  if (a->Google->HasPassword) return lang::T("scene_account.unlink_the_google_account");
  return {};
}

std::vector<accountScene::columnButton> accountScene::buttons(const auth::Account* a) const {
  std::vector<columnButton> out;
  const bool idle = !loading;
  // The target is the hook the button will call. An empty hook, a running load or a false "more"
  // leaves the button in the column but disabled, whereas a false shownNow removes it and the ones
  // below move up.
  auto add = [&](std::string id, std::string label, bool shownNow, const auto& target, bool more = true) {
    if (shownNow) out.push_back({std::move(id), std::move(label), idle && more && bool(target)});
  };
  if (!a) {
    // Without a record the column's room is kept for five buttons, "Back" alone drawn.
    for (int i = 0; i < 4; ++i) out.push_back({"", "", false});
    out.push_back({"back", lang::T("scene_account.back"), true});
    return out;
  }
  const bool gOnly = GoogleOnly(a);
  if (a->TwoFactor)
    add("2fa", lang::T("scene_account.turn_off_two_factor_login"), true,
        gOnly ? disableTwoFactorGoogle : disableTwoFactorForm, a->TwoFactorLockedBy.empty());
  else
    add("2fa", lang::T("scene_account.turn_on_two_factor_login"), true,
        gOnly ? startTwoFactorGoogle : startTwoFactorForm);
  // A locked account loses this button and the next, so without Google its column shrinks from
  // seven buttons to five.
  add("password", lang::T("scene_account.change_password"), canChangePassword(*a), changePasswordForm);
  add("email", lang::T("scene_account.change_email_address"), canChangePassword(*a), changeEmailForm);
  add("add_password", lang::T("scene_account.add_an_email_and_password"), GoogleOnly(a), addPasswordConfirm);
  if (std::string gl = googleButtonLabel(a); !gl.empty()) add("google", gl, true, googleButtonAction);
  // Needs an answered lookup that found no persona; until the answer is in, or after a failure,
  // the button stays away.
  add("persona", lang::T("scene_account.create_your_player_account"), super(a) && personaIn && !persona,
      personaForm);
  add("devices", lang::T("scene_account.devices_remembered_sign_ins"), true, openDevices);
  add("referral", lang::T("scene_account.referral_rewards"), true, openReferrals);
  add("vacation", lang::T("scene_account.vacation_mode"), true, openVacation);
  out.push_back({"back", lang::T("scene_account.back"), true});
  return out;
}

rect accountScene::panel(const Game& g) const {
  const double w = std::min(panelMaxW, double(g.w));
  const double h = panelHeight(*this, shown(g), w - 60);
  // A panel taller than the window (many buttons, a deletion's text) moves
  // up with the wheel, so its lowest buttons and the footer can be reached.
  const double over = std::max(0.0, h - (g.h - 32.0));
  // A panel that fits is centred, and one that does not starts 16 from the top. For a height of
  // 700 in a window of 600, over is 132: full scroll moves the top from 16 to -116 and the bottom
  // to 584, again 16 from the edge. Clamping here as well keeps the position valid when the window
  // or the panel has changed since the last update.
  return {std::floor((g.w - w) / 2), std::max(16.0, std::floor((g.h - h) / 2)) - std::clamp(scroll, 0.0, over), w, h};
}

rect accountScene::mailRect(const Game& g) const {
  rect p = panel(g);
  return {p.x + p.w - 78, p.y + 12, 60, 44};
}

rect accountScene::buttonRect(const Game& g, std::string_view id) const {
  const auth::Account* a = shown(g);
  rect p = panel(g);
  if (!a) return id == "back" ? rect{p.x + 30, p.y + p.h - 70, p.w - 60, 42} : rect{};
  // Repeats the layout of draw(): three rows that each account has, the optional ones, then a gap
  // of 12. For a plain account the first button is at 82 + 26 * 3 + 12 = 172 below the panel's
  // top, the second at 226. A row added to draw() must be counted here.
  double y = p.y + 82 + rowH * (3 + (super(a) ? 1 : 0) + (a->Google ? 1 : 0) +
                                (a->Google && !a->Google->PendingEmail.empty() ? 1 : 0)) +
             12;
  // Walks the same list as draw(), so an id that is not in the column now gives the empty
  // rectangle.
  for (const auto& b : buttons(a)) {
    if (b.id == id) return {p.x + 30, y, p.w - 60, buttonH};
    y += buttonStep;
  }
  return {};
}

rect accountScene::back(const Game& g) const { return buttonRect(g, "back"); }

void accountScene::update(Game& g) {
  kit.update();
  if (!reader.open) {
    // The limit is the same as in panel(). Storing the clamped value matters: a scroll that ran
    // past the end would have to be wound back before the panel moved again. While the reader is
    // open the wheel does not move the panel.
    const double over = std::max(0.0, panelHeight(*this, shown(g), std::min(panelMaxW, double(g.w)) - 60) - (g.h - 32.0));
    scroll = std::clamp(scroll - 40 * inScroll(40), 0.0, over);
  }
  if (!keyJust(engine::Key::Escape)) return;
  // The reader's own draw closes it on Escape; the screen beneath stays.
  if (!reader.open) g.setScene(newHomeScene(g));
}

void accountScene::draw(Game& g, Image& dst) {
  // The reader replaces the whole screen, so no button beneath it is drawn or can take a click.
  if (reader.open) {
    reader.draw(dst, g.w, g.h);
    kit.endFrame();
    return;
  }
  const auth::Account* a = shown(g);
  const rect p = panel(g);
  const double X = p.x + 30, C = p.w - 60;
  fillRect(dst, p.x, p.y, p.w, p.h, colPanel);
  strokeRect(dst, p.x, p.y, p.w, p.h, 1, colLine);
  centred(dst, lang::T("scene_account.account_settings"), p, p.y + 24, 30, colGold);
  const rect mail = mailRect(g);
  if (mailButton(g, dst, true, mail.x, mail.y, mail.w, mail.h)) {
    // The frame is closed before the mailbox opens, and draw() returns at once, because this scene
    // may no longer be the current one.
    kit.endFrame();
    openMailboxScene(g, [](Game& g) { backToAccount(g); });
    return;
  }
  if (!a) {
    // Wrapped to the panel: a long failure would otherwise run past its edge.
    double ly = p.y + 82;
    // With no record, an empty status means that the load is still running; a failed load has put
    // its message there.
    for (const auto& l : wrap(status.empty() ? lang::T("scene_account.loading_your_account") : status, 15, C)) {
      drawText(dst, l, X, ly, 15, colDim);
      ly += 20;
    }
    if (button(dst, back(g), lang::T("scene_account.back"), true)) {
      kit.endFrame();
      g.setScene(newHomeScene(g));
      return;
    }
    kit.endFrame();
    return;
  }
  double y = p.y + 82;
  auto row = [&](const std::string& label, const std::string& value, RGBA c) {
    drawText(dst, label, X, y + 5, 14, colDim);
    // The value starts at 190 and is cut to the panel's width less 220, which leaves the same
    // margin of 30 on the right as on the left.
    drawText(dst, fit(value, 15, p.w - 220), p.x + 190, y + 4, 15, c);
    y += rowH;
  };
  if (super(a)) {
    row(lang::T("scene_account.admin_username"), a->Username, colText);
    if (!personaIn)
      row(lang::T("scene_account.player_username"), "...", colDim);
    else if (!persona)
      row(lang::T("scene_account.player_username"), lang::T("scene_account.none_yet"), colDim);
    else
      row(lang::T("scene_account.player_username"), persona->Username, colText);
  } else {
    row(lang::T("scene_account.username"), a->Username, colText);
  }
  row(lang::T("scene_account.email"),
      lang::T(a->Verified ? "scene_account.s_verified" : "scene_account.s_not_verified", a->Email),
      a->Verified ? colText : colBad);
  if (a->Google) {
    row(lang::T("scene_account.google_account"), a->Google->Email, colText);
    if (!a->Google->PendingEmail.empty())
      row(lang::T("scene_account.waiting_for_you_to_confirm"), a->Google->PendingEmail, colGold);
  }
  const bool locked = accountLocked(*a);
  if (a->TwoFactor)
    row(lang::T("scene_account.two_factor_login"), lang::T("scene_account.on"), colGood);
  else if (locked)
    row(lang::T("scene_account.two_factor_login"), lang::T("scene_account.off_required_you_must_enrol"), colBad);
  else
    row(lang::T("scene_account.two_factor_login"), "off", colText);

  y += 12;
  // The buttons are drawn and tested in one pass. A press ends draw() inside the loop, so what
  // lies below it is not drawn in that frame.
  for (const auto& b : buttons(a)) {
    const rect r{X, y, C, buttonH};
    y += buttonStep;
    if (!button(dst, r, b.label, b.enabled)) continue;
    kit.endFrame();
    if (b.id == "back") return g.setScene(newHomeScene(g));
    if (b.id == "2fa")
      return (GoogleOnly(a) ? (a->TwoFactor ? disableTwoFactorGoogle : startTwoFactorGoogle)
                            : (a->TwoFactor ? disableTwoFactorForm : startTwoFactorForm))(g);
    if (b.id == "password") return changePasswordForm(g);
    if (b.id == "email") return changeEmailForm(g);
    if (b.id == "add_password") return addPasswordConfirm(g);
    // The one action that also gets the scene, since the waiting link's cancel is kept in its
    // gCancel.
    if (b.id == "google") return googleButtonAction(g, *this);
    if (b.id == "persona") return personaForm(g);
    if (b.id == "devices") return openDevices(g);
    if (b.id == "referral") return openReferrals(g);
    if (b.id == "vacation") return openVacation(g);
    return;
  }
  // The notes start 8 below the last button's slot.
  y += 8;
  const auto notes = accountNotes(a, locked, C);
  for (const auto& n : notes) {
    drawText(dst, n.text, X, y, 14, n.colour);
    y += 18;
  }
  if (!status.empty()) {
    // Notes and status each take 18 a line plus 8, as panelHeight counts them; the 8 here parts
    // the two and falls away when there are no notes.
    y += notes.empty() ? 0 : 8;
    for (const auto& l : wrap(status, 14, C)) {
      drawText(dst, l, X, y, 14, statusBad ? colBad : colGood);
      y += 18;
    }
  }
  // The section starts where the text above it ended, so it moves down with the notes and the
  // status.
  drawDeleteSection(g, dst, p.x, p.y, p.w, p.h, y);
  // Only the address is compared, which is valid even if the scene has been replaced; its members
  // may be read only after this test.
  if (g.current.get() != this) return;  // the section opened its form
  drawLegalFooter(dst, reader, p.x, p.y, p.w, p.h);
  kit.endFrame();
}

}  // namespace qm::desk
