/*
 * Draws the start screen shown after sign-in: one account notice or the hub, with the update link
 * on top. newHomeScene starts the loads of the account and the new worlds, and the update check
 * where it is on. Their answers come back as callbacks that write g.me and the scene's fields, and
 * the next draw reads those fields. Each frame update() may repeat the update check, while draw()
 * picks the screen through homeNotice. The hub first measures its notes, rows and banner, then
 * places them, so the measuring and drawing code must keep the same steps and font sizes.
 */
#include "internal/desk/start/home.h"
#include "internal/desk/start/mailbutton.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "core/auth/client.h"
#include "core/game/request.h"
#include "core/netretry/address.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/duration.h"
#include "internal/desk/shell/timeshow.h"
#include "internal/desk/start/account_load.h"
#include "internal/desk/start/background.h"
#include "internal/desk/start/form.h"
#include "internal/desk/start/legal.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/outdated.h"
#include "internal/desk/start/texts.h"
#include "internal/desk/start/update.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

// Limits the account load, the resend and the new-worlds load alike.
constexpr auto homeAccountTimeout = std::chrono::seconds(30);
constexpr RGBA homeLinkHover{255, 216, 132, 255};
// Kept in English and put through lang::Of at each use, so the banner follows a change of
// language.
constexpr const char* homeJoinText = "Join our Discord for more testing opportunities:";
constexpr const char* homeDevText =
    "The game is in development. Access is for testing purposes only. Your progress can be deleted and restarted at "
    "any time, and you should expect frequent restarts.";

// Opens one of the build's web pages; only a web address goes to the system.
void openWebPage(std::string_view address) {
  // An address that does not parse, or has another scheme, opens nothing and tells no one.
  auto a = netretry::parseAddress(std::string(address));
  if (a && (a->scheme == "https" || a->scheme == "http")) openURL(std::string(address));
}

// A link in gold (text colour, or the hover gold, under the pointer) with a
// 1-px underline `under` below its top; a click in its area opens address.
void homeLink(Image& dst, std::string_view text, double x, double y, double size, RGBA hover, double under,
              std::string_view address) {
  double w = textWidth(text, size);
  // Reaches past the text so that the underline takes clicks too: with y = 100 the area runs from
  // 98 to 123, and an underline 19 below the top sits at 119.
  rect area{x - 2, y - 2, w + 4, 25};
  auto [px, py] = pointer();
  RGBA c = area.has(px, py) ? hover : colGold;
  drawText(dst, text, x, y, size, c);
  fillRect(dst, x, y + under, w, 1, c);
  if (clicked(area)) openWebPage(address);
}

// Vacation may be null; a vacation in a state other than "active" counts as none.
bool vacationActive(const auth::Account& me) { return me.Vacation && me.Vacation->State == "active"; }

// Milliseconds, as the code below subtracts it from the servers' MS times.
int64_t homeNow() { return startClock(); }

}  // namespace

std::function<void(Game&)> openHome = [](Game& g) { g.setScene(newHomeScene(g)); };

homeScene::homeScene() = default;
homeScene::~homeScene() = default;

std::unique_ptr<homeScene> newHomeScene(Game& g) {
  g.refreshMail(true);
  auto s = std::make_unique<homeScene>();
  // The loads are given the scene's address. Returning the unique_ptr hands over ownership without
  // moving the object, so that address still holds afterwards.
  s->reload(g);
  s->loadNewWorlds(g);
  if (updateChecksOn(g)) s->checkForUpdate(g);
  return s;
}

// The first match wins, so an account both on hold and awaiting deletion gives "hold", and the
// deletion shows only once the hold is gone. draw() compares these exact words, and drawHub opens
// Play only for the empty answer; a new notice needs a branch in draw() as well.
std::string_view homeNotice(const auth::Account& me, bool loaded) {
  if (!loaded) return "";
  if (me.OnHold) return "hold";
  if (me.EmailHold && me.EmailHold->On) return "emailhold";
  if (me.Deletion && me.Deletion->Pending) return "deletion";
  if (me.LegalNeeded) return "legal";
  return "";
}

// ---- account, resend, update watch, new worlds ----

void homeScene::reload(Game& g) {
  loading = true;
  loadAccount<homeScene>(g, this, life, homeAccountTimeout, [](Game& g, homeScene& s, accountAnswer r, bool same) {
    // Cleared before the early returns below; otherwise a failed or outdated answer would leave
    // the resend and check-again rows disabled for good.
    s.loading = false;
    // An answer for a session that has ended since belongs to nobody here.
    if (!same) return;
    // The lines below dereference r, so a failed answer has to leave here; g.me then keeps the
    // account it had.
    if (accountLoadFailed(s, r)) return;
    // With the legal need removed, homeNotice gives no "legal" during test play and the hub is
    // drawn.
    if (!g.testPlay.empty()) {
      r->LegalNeeded = false;
      r->LegalNeeds.reset();
    }
    g.me = std::move(*r);
    s.status.clear();
    s.statusBad = false;
    loadTimeChoice(g);
  });
}

void homeScene::resend(Game& g) {
  // One request at a time. The flag also disables the hub's rows until the answer clears it.
  if (busy) return;
  busy = true;
  status = lang::T("scene_login.asking_for_a_new_email");
  statusBad = false;
  std::string login = g.sess.LoginURL, token = g.sess.Token;
  inBackground<homeScene, std::expected<bool, auth::Error>>(
      g, this, life,
      [login, token](std::stop_token stop) {
        return auth::Client{login, clientVersion}.ResendVerification(auth::Ctx::withTimeout(homeAccountTimeout, stop),
                                                                      token);
      },
      [](Game&, homeScene& s, std::expected<bool, auth::Error> r) {
        s.busy = false;
        s.statusBad = !r;
        // Three outcomes: an error gives its own text, true means the address was verified
        // already, false means a new email was sent.
        s.status = !r   ? accountError(r.error())
                   : *r ? lang::T("scene_home.your_email_address_is_already_verified")
                        : lang::T("scene_home.a_new_email_is_on_its_way");
      });
}

void homeScene::checkForUpdate(Game& g) {
  checking = true;
  // Noted at the start, not at the answer, so a failed check waits the full interval before
  // update() repeats it instead of starting again on the next frame.
  checkedAt = homeNow();
  auto keys = updateKeys ? updateKeys() : std::vector<std::string>{};
  int current = buildNumberOf(buildNumberText);
  std::string server = g.cfg.Server;
  // The task reads no Game, which may be gone before it ends: the line is chosen here.
  const update::Channel* line = &updateLine(g);
  inBackground<homeScene, std::expected<update::Manifest, update::Error>>(
      g, this, life,
      [line, server, keys](std::stop_token stop) {
        return latestOn(*line, game::Ctx::withTimeout(updateCheckTimeout, stop), server, keys);
      },
      [current](Game& g, homeScene& s, std::expected<update::Manifest, update::Error> r) {
        s.checking = false;
        // An equal version is not news: build 120 offered 120 stops here. newer then stays null,
        // so the periodic checks go on.
        if (!r || r->Version <= current) return;
        s.newer = std::make_shared<const update::Manifest>(std::move(*r));
        // With build 120 and version 130 on offer, a minimum of 125 shows the outdated screen,
        // while a minimum of 110 leaves just the link.
        if (current < s.newer->MinVersion) showOutdated(g);
      });
}

void homeScene::loadNewWorlds(Game& g) {
  std::string login = g.sess.LoginURL, token = g.sess.Token;
  // Three answers in one: clear empties the notes, a list replaces them, and neither leaves them
  // as they were.
  struct found {
    bool clear = false;
    std::optional<game::WorldList> list;
  };
  inBackground<homeScene, found>(
      g, this, life,
      [login, token](std::stop_token stop) {
        // One deadline for both requests: the notes wait 30 s in all.
        auto ctx = auth::Ctx::withTimeout(homeAccountTimeout, stop);
        auto n = auth::Client{login, clientVersion}.GetNotifications(ctx, token);
        // Preferences that cannot be read count like the setting switched off: the notes are
        // emptied. A failed world list, by contrast, keeps the earlier ones.
        if (!n || !n->Prefs.NewWorlds) return found{true, std::nullopt};
        auto l = game::WorldsAt(game::Ctx{ctx.deadline, ctx.stop}, login, token);
        if (!l) return found{false, std::nullopt};
        return found{false, std::move(*l)};
      },
      [](Game&, homeScene& s, found f) {
        if (f.clear) {
          s.coming.clear();
          return;
        }
        if (!f.list) return;
        s.coming.clear();
        for (auto& w : f.list->Worlds)
          if (!w.Joined && (w.OpensAtMS > 0 || w.EligibleAtMS > 0)) s.coming.push_back(std::move(w));
        // Server time minus local time. If the server says 1,000,000 and the clock here 940,000,
        // the skew is 60,000, which notes() adds to the local time before comparing. A list
        // without a time gives no shift.
        s.comingSkew = f.list->NowMS > 0 ? f.list->NowMS - homeNow() : 0;
      });
}

// Each world passes through up to two stages. With opens = 100 and eligible = 200, time 50 gives
// the opening note with both times, 150 gives the joining note, and from 200 on there is none.
// When eligible is not later than opens, the note names the opening alone and goes once the world
// is open.
std::vector<std::string> homeScene::newWorldNotes(int64_t nowMS) const {
  std::vector<std::string> out;
  for (const auto& w : coming) {
    int64_t opens = w.OpensAtMS, eligible = w.EligibleAtMS;
    if (nowMS < opens) {
      out.push_back(opens < eligible ? lang::T("scene_home.new_world_s_opens_s_you_can", w.Name,
                                               showWeekDayClock(opens), showWeekDayClock(eligible))
                                     : lang::T("scene_home.new_world_s_opens_s", w.Name, showWeekDayClock(opens)));
    } else if (nowMS < eligible) {
      // Exactly homeSoonMs left still counts as soon.
      out.push_back(eligible - nowMS <= homeSoonMs
                        ? lang::T("scene_home.you_can_join_s_in_about_an", w.Name, showWeekDayClock(eligible))
                        : lang::T("scene_home.you_can_join_s_from_s", w.Name, showWeekDayClock(eligible)));
    }
  }
  return out;
}

// Call it for an active vacation: without one the end is 0 and the time left negative.
// Milliseconds are cut to whole seconds, so 90,500 left is shown as 90 seconds.
std::string vacationNote(const auth::Account& me, int64_t nowMS) {
  int64_t end = me.Vacation ? me.Vacation->EndAt : 0;
  return lang::T("scene_home.you_are_on_vacation_until_s", showWeekDayClock(end), fmtDur((end - nowMS) / 1000));
}

std::vector<std::string> homeScene::notes(const Game& g) const {
  // An ID of 0 stands for no account yet. The loading note therefore shows on the first load but
  // not while a loaded account is being checked again.
  bool loaded = g.me.ID != 0;
  std::vector<std::string> out;
  if (!loaded && loading) out.push_back(lang::T("scene_home.loading_your_account"));
  if (loaded && !g.me.Verified && !g.cfg.Auto.AllowUnverified)
    out.push_back(lang::T("scene_home.your_email_address_is_not_verified", g.me.Email));
  if (loaded && vacationActive(g.me)) out.push_back(vacationNote(g.me, homeNow()));
  for (auto& n : newWorldNotes(homeNow() + comingSkew)) out.push_back(std::move(n));
  if (!g.note.empty()) out.push_back(g.note);
  if (loaded && g.me.TwoFactorRequired) out.push_back(lang::T("scene_home.two_factor_login_is_required_for"));
  return out;
}

void homeScene::update(Game& g) {
  kit.update();
  // A newer version once found ends the checks of this scene; checking keeps a second from
  // starting beside a slow one.
  if (updateChecksOn(g) && !checking && !newer && homeNow() - checkedAt > homeUpdateEveryMs) checkForUpdate(g);
}

// ---- drawing ----

rect homeScene::updateLinkRect(const Game& g) const {
  // Drawing and clicking share this rectangle. Its width has 4 px to spare, which the underline
  // takes off again.
  auto [x, y] = versionCorner(g);
  return {x, y - 42, textWidth(lang::Of("Update available"), 13) + 4, 18};
}

void homeScene::drawUpdateLink(Game& g, Image& dst) {
  if (!newer) return;
  rect r = updateLinkRect(g);
  auto [px, py] = pointer();
  RGBA c = r.has(px, py) ? homeLinkHover : colGold;
  drawText(dst, lang::Of("Update available"), r.x, r.y, 13, c);
  fillRect(dst, r.x, r.y + 17, r.w - 4, 1, c);
  // Drawn on every way out of the frame; once this frame has left the hub
  // (a button, a notice's action) the link takes no click of its own.
  if (clicked(r) && g.current.get() == this)
    g.setScene(startUpdateScene(g, [&g] { return newHomeScene(g); }, true));
}

// Answers from the latest draw, so a button left out of that frame gives an empty rectangle.
rect homeScene::button(std::string_view name) const {
  for (const auto& [n, r] : drawn)
    if (n == name) return r;
  return {};
}

bool homeScene::pressed(Image& dst, std::string name, rect r, std::string_view label, bool enabled, int kind) {
  // Recorded before drawing and whether enabled or not, so disabled buttons can be found by name
  // too.
  drawn.emplace_back(std::move(name), r);
  if (kind == 1) return greenButton(dst, r, label, enabled);
  if (kind == 2) return redButton(dst, r, label, enabled);
  // The desk:: is needed: inside the class, plain button names the member that looks up a
  // rectangle.
  return desk::button(dst, r, label, enabled);
}

void homeScene::draw(Game& g, Image& dst) {
  drawn.clear();
  std::string_view which = homeNotice(g.me, g.me.ID != 0);
  if (which == "hold")
    drawHold(g, dst);
  else if (which == "emailhold")
    drawEmailHoldNotice(g, dst);
  else if (which == "deletion")
    drawDeletionNotice(g, dst);
  else if (which == "legal")
    drawLegalNeeded(g, dst);
  else
    drawHub(g, dst);
  // Last, over whatever was drawn, also when the frame left the scene.
  drawUpdateLink(g, dst);
  // A click may have set another scene by now, yet this one's members are still used; a replaced
  // scene has to live until its draw returns.
  kit.endFrame();
}

// Must measure the same text at the same size as drawHomeBanner draws, or the height reserved and
// the lines drawn would disagree.
bool homeBannerJoinOneLine(double w) {
  return w >= textWidth(std::string(lang::Of(homeJoinText)) + " " + std::string(chatInviteURL), 18);
}

double homeBannerHeight(double w) {
  // The fitting loop asks up to 32 widths a frame: each is kept, with the
  // texts it was measured for (the language may change).
  static std::map<double, double> known;
  static std::string knownFor;
  std::string texts = std::string(lang::Of(homeDevText)) + '\n' + std::string(lang::Of(homeJoinText));
  if (texts != knownFor) {
    known.clear();
    knownFor = texts;
  }
  if (auto it = known.find(w); it != known.end()) return it->second;
  double lines = static_cast<double>(wrap(lang::Of(homeDevText), 18, w - 24).size());
  // Must follow the steps of drawHomeBanner. Three wrapped lines and a one-line join text give 72
  // + 56 + 6 + 24 + 24 = 182: the text starts at 44, the join line ends at 170, and 12 stay free
  // below.
  double h = 24 * lines + 56 + 6 + 24 + 24 * (homeBannerJoinOneLine(w - 24) ? 1 : 2);
  // Bounds the map while a window is resized through many widths.
  if (known.size() > 256) known.clear();
  known[w] = h;
  return h;
}

void drawHomeBanner(Image& dst, double x, double y, double w) {
  double h = homeBannerHeight(w);
  if (deskFrames) {
    drawIronPanel(dst, {x, y, w, h});
  } else {
    fillRect(dst, x, y, w, h, colBG);
    strokeRect(dst, x, y, w, h, 1, colGold);
  }
  rect whole{x, y, w, h};
  centred(dst, lang::Of("Welcome to Quellmarch, Alpha."), whole, y + 12, 22, colGold);
  double ty = y + 44;
  for (const auto& line : wrap(lang::Of(homeDevText), 18, w - 24)) {
    centred(dst, line, whole, ty, 18, colText);
    ty += 24;
  }
  ty += 6;
  std::string view = lang::Of("View the roadmap "), here = lang::Of("here");
  // Both pieces are measured together, so plain text and link are centred as one line.
  double vx = x + (w - textWidth(view, 18) - textWidth(here, 18)) / 2;
  drawText(dst, view, vx, ty, 18, colText);
  homeLink(dst, here, vx + textWidth(view, 18), ty, 18, colText, 19, roadmapURL);
  ty += 24;
  std::string join = lang::Of(homeJoinText);
  if (homeBannerJoinOneLine(w - 24)) {
    std::string lead = join + " ";
    double jx = x + (w - textWidth(lead, 18) - textWidth(chatInviteURL, 18)) / 2;
    drawText(dst, lead, jx, ty, 18, colText);
    homeLink(dst, chatInviteURL, jx + textWidth(lead, 18), ty, 18, colText, 19, chatInviteURL);
    return;
  }
  // Shrinks in half steps down to 11 at the least. The line still takes 24 px, so homeBannerHeight
  // needs no knowledge of the size; at 15 the text is moved down 1.5 px to stay in the middle.
  double size = 18;
  while (textWidth(join, size) > w - 24 && size > 11) size -= 0.5;
  centred(dst, join, whole, ty + (18 - size) / 2, size, colText);
  ty += 24;
  homeLink(dst, chatInviteURL, x + (w - textWidth(chatInviteURL, 18)) / 2, ty, 18, colText, 19, chatInviteURL);
}

double homeBannerWidth(double W, double H, double P, double hubW, bool phone) {
  // Off the phone at least 16 px stay free on each side: with W = 900 and hubW = 480 the start is
  // min(960, 868) = 868.
  double b = std::min(2 * hubW, phone ? W : W - 32);
  while (b > 420 && homeBannerHeight(b) > H - 32 - P - 10) b -= 20;
  return b;
}

// True means a click has left the hub, and the rest of it is neither drawn nor recorded that
// frame.
bool homeScene::drawHub(Game& g, Image& dst) {
  const double W = g.w, H = g.h, hw = std::min(homeW, W);
  bool loaded = g.me.ID != 0;
  bool unverified = loaded && !g.me.Verified && !g.cfg.Auto.AllowUnverified;
  bool open = loaded && (g.me.Verified || g.cfg.Auto.AllowUnverified) && !g.me.TwoFactorRequired &&
              homeNotice(g.me, true).empty() && !vacationActive(g.me);
  bool phone = g.cfg.Mobile && !g.cfg.AdminApp;
  bool tests = loaded && g.me.TestAccounts && g.testPlay.empty();
  // The console is for staff of any kind: a super administrator or a staff
  // role in some world (the console's pages check the rights themselves).
  bool staff = g.me.Roles.SuperAdmin ||
               std::any_of(g.me.Roles.Worlds.begin(), g.me.Roles.Worlds.end(), [](const auto& w) { return w.second >= 1; });
  bool admin = loaded && staff && !phone;

  std::vector<std::string> lines;
  for (const auto& n : notes(g)) {
    for (auto& l : wrap(n, 15, hw - 60)) lines.push_back(std::move(l));
    // The blank line parts the notes and counts in the height: notes of two and one lines make L =
    // 5.
    lines.emplace_back();
  }
  double L = static_cast<double>(lines.size());
  double R = unverified ? 7 : 5 + (admin ? 1 : 0) + (tests ? 1 : 0);
  // 20 and 58 are the steps of ly and by below and must change with them. With L = 3 and R = 5
  // this is 150 + 60 + 290 + 70 = 570, plus the room for the status.
  double P = 150 + 20 * L + 58 * R + 70 + statusGrow(status, 3, hw);
  double B = homeBannerWidth(W, H, P, hw, phone), BH = homeBannerHeight(B);
  // How far the content overflows, with a 10-px gap and 16 px above and below. BH = 182, P = 510
  // and H = 700 give 34.
  double D = BH + 10 + P + 32 - H;
  if (D > 0) {
    // Clamped anew each frame, as D changes with the notes, the status and the window.
    scroll = std::clamp(scroll - inScroll(40) * 40, 0.0, D);
  } else {
    scroll = 0;
  }
  // At full scroll the panel ends 16 px above the window's edge: with D = 34 the top is -18, the
  // panel starts at 174 and ends at 684 of 700.
  double top = std::max(16.0, std::floor((H - P - 10 - BH) / 2)) - scroll;
  drawHomeBanner(dst, std::floor((W - B) / 2), top, B);
  double x0 = std::floor((W - hw) / 2), y0 = top + BH + 10;
  fillRect(dst, x0, y0, hw, P, colPanel);
  strokeRect(dst, x0, y0, hw, P, 1, colLine);
  rect panel{x0, y0, hw, P};
  centred(dst, lang::T("scene_home.quellmarch"), panel, y0 + 26, 40, colGold);
  centred(dst, lang::T("scene_home.signed_in_as_s", g.sess.Username), panel, y0 + 92, 16, colDim);
  rect mail{x0 + hw - 76, y0 + 14, 60, 44};
  if (openMailbox) {
    // mailButton does not go through pressed(), so its rectangle is recorded here.
    drawn.emplace_back("mail", mail);
    if (mailButton(g, dst, !busy, mail.x, mail.y, mail.w, mail.h)) {
      openMailbox(g);
      return true;
    }
  }
  double ly = y0 + 130;
  for (const auto& l : lines) {
    if (!l.empty()) drawText(dst, l, x0 + 30, ly, 15, colText);
    ly += 20;
  }
  double by = y0 + 130 + 20 * L + 6, bw = hw - 60;
  // Each call moves by down one row, so calls must stay in screen order. A condition put before
  // the call, as in tests && row(...), skips the space along with the button.
  auto row = [&](const char* name, std::string_view label, bool enabled, int kind = 0) {
    bool hit = pressed(dst, name, {x0 + 30, by, bw, 46}, label, enabled, kind);
    by += 58;
    return hit;
  };
  // An unset hook leads to a placeholder scene bearing the title. The result is true either way,
  // for the caller to return.
  auto go = [&](const std::function<void(Game&)>& hook, const char* title) {
    if (hook)
      hook(g);
    else
      g.setScene(std::make_unique<soonScene>(lang::T(title)));
    return true;
  };
  if (row("play", lang::T("scene_home.play"), open && !busy, 1)) return go(openWorlds, "scene_home.play");
  if (row("account", lang::T("scene_home.account_settings"), loaded && !busy))
    return go(openAccountSettings, "scene_home.account_settings");
  if (row("premium", lang::T("scene_home.premium"), loaded && !busy)) return go(openPremium, "scene_home.premium");
  if (tests && row("tests", lang::T("scene_home.test_accounts"), !busy))
    return go(openTestAccounts, "scene_home.test_accounts");
  if (row("options", lang::T("scene_home.options"), !busy)) return go(openOptions, "scene_home.options");
  if (admin && row("admin", lang::T("scene_home.admin"), !busy)) return go(openAdmin, "scene_home.admin");
  if (unverified) {
    // Neither of these two leaves the hub, so drawing goes on and the new state shows in the rows
    // below or in the next frame.
    if (row("resend", lang::T("scene_home.send_the_verification_email_again"), !busy && !loading)) resend(g);
    if (row("recheck", lang::T("scene_home.check_again"), !busy && !loading)) reload(g);
  }
  // Taken before row() moves by on; the status text hangs below the sign-out button from here.
  double signOutTop = by;
  if (row("signout", lang::T("scene_home.sign_out"), !busy)) {
    g.signOut();
    return true;
  }
  if (!status.empty()) {
    double sy = signOutTop + 58;
    for (const auto& l : wrap(status, 14, hw - 60)) {
      drawText(dst, l, x0 + 30, sy, 14, statusBad ? colBad : colDim);
      sy += 18;
    }
  }
  return false;
}

// ---- placeholders ----

void soonScene::update(Game& g) {
  kit.update();
  // Going back builds a fresh home scene, which loads the account again.
  if (keyJust(engine::Key::Escape)) g.setScene(newHomeScene(g));
}

void soonScene::draw(Game& g, Image& dst) {
  double w = std::min(homeW, static_cast<double>(g.w)), h = 220;
  // In a low window the panel stays 8 px from the top instead of moving above it.
  rect r{std::floor((g.w - w) / 2), std::max(8.0, std::floor((g.h - h) / 2)), w, h};
  fillRect(dst, r.x, r.y, r.w, r.h, colPanel);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
  centred(dst, title, r, r.y + 26, 28, colGold);
  centred(dst, lang::T("scene_home.this_screen_comes_in_a_later"), r, r.y + 88, 15, colText);
  if (desk::button(dst, {r.x + 30, r.y + r.h - 72, r.w - 60, 46}, lang::T("scene_home.back"), true))
    g.setScene(newHomeScene(g));
  kit.endFrame();
}

}  // namespace qm::desk
