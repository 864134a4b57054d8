// The Options scene: its panel, page tabs, the time display page and the
// language page. The notification pages are in notify.cpp.
#include "internal/desk/account/options.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include "core/auth/client.h"
#include "core/game/catalog.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/slider.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/options_audio.h"
#include "internal/desk/shell/options_screen.h"
#include "internal/desk/shell/settings.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/login.h"
#include "internal/desk/start/texts.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

// Draws the Options scene and edits the player's time display and language. The time choice exists
// twice: shownTime, which the show functions format with, and the scene's own choice, which the
// drop-downs edit. Loading and saving go through prefsRequest, which works on a separate thread
// and posts the answer back, where it updates shownTime first and then the scene if it still
// lives. Drawing also handles input: draw lays out the panel, reads clicks and changes fields in
// one pass, so the geometry is worked out afresh from the window and the page shown.
constexpr auto prefsTimeout = std::chrono::seconds(20);
constexpr const char* zoneDrop = "opt.zone";

void optionsHome(Game& g) { g.setScene(newHomeScene(g)); }

// The zone drop-down remembers its own selection; the scene presets it
// from the choice whenever the choice comes from elsewhere.
void presetZone(const timeChoice& c) {
  // "device" stands in for a missing zone and for every mode but local: server mode with a
  // leftover zone still presets "device".
  kit.sel[zoneDrop] = c.Mode == "local" && !c.Zone.empty() ? c.Zone : "device";
}

int64_t optionsNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Runs a display-preferences request on its own thread. The answer is
// applied to shownTime only while the session that asked is still the
// one signed in, whether or not the scene is still shown; and to the
// scene only while it lives.
template <class W>
void prefsRequest(Game& g, optionsScene* self, const std::shared_ptr<char>& life, W work,
                  std::function<void(Game&, optionsScene*, std::expected<auth::Prefs, auth::Error>)> done) {
  // The ticket is taken before the thread starts, and whatever the worker needs from g is copied
  // here, so the worker itself never touches g or the scene.
  std::thread([t = taskGroup::enter(g.tasks), ui = g.ui(), alive = std::weak_ptr<char>(life), self,
               login = g.sess.LoginURL, token = g.sess.Token, work = std::move(work),
               done = std::move(done)]() mutable {
    taskGroup::ticket held = std::move(t);
    auto r = work(auth::Client{login, clientVersion}, auth::Ctx::withTimeout(prefsTimeout, held.stop()), token);
    ui.post([alive, self, token, done = std::move(done), r = std::move(r)](Game& g) mutable {
      // The token is the one the request was sent with. If another player signs in while it runs,
      // the tokens differ and shownTime stays as it is; a failed answer leaves it alone too.
      if (r && g.sess.Token == token) shownTime = choiceOf(*r);
      // life dies with the scene, so a failed lock() turns the raw self into null before done can
      // use it.
      done(g, alive.lock() ? self : nullptr, std::move(r));
    });
  }).detach();
}

}  // namespace

std::unique_ptr<optionsScene> newOptionsScene(Game& g) {
  auto s = std::make_unique<optionsScene>();
  s->choice = shownTime;
  s->loading = true;
  // drawTime copies the zone drop-down's value back into choice, so a selection remembered from
  // earlier would overwrite the choice if it were not preset.
  presetZone(s->choice);
  s->load(g);
  s->loadNotify(g);
  return s;
}

void optionsScene::load(Game& g) {
  loading = true;
  prefsRequest(
      g, this, life,
      [](const auth::Client& c, const auth::Ctx& ctx, const std::string& token) { return c.GetPrefs(ctx, token); },
      [token = g.sess.Token](Game& g, optionsScene* s, std::expected<auth::Prefs, auth::Error> r) {
        if (!s) return;
        // Cleared ahead of the error and session checks, because the time page's Save stays
        // disabled while loading is set.
        s->loading = false;
        if (!r) {
          s->status = lang::T("options.load_failed", friendly(r.error()));
          s->statusBad = true;
          return;
        }
        // A choice of another session is not this player's to edit.
        if (g.sess.Token != token) return;
        s->choice = choiceOf(*r);
        presetZone(s->choice);
      });
}

// The request carries a copy of choice made here. While busy is set, Save is disabled and the mode
// and clock drop-downs change nothing.
void optionsScene::save(Game& g) {
  busy = true;
  status = lang::T("options.saving");
  statusBad = false;
  auth::Prefs p;
  p.TimeMode = choice.Mode;
  p.TimeZone = choice.Mode == "local" ? choice.Zone : "";
  p.Clock = choice.Clock;
  prefsRequest(
      g, this, life,
      [p](const auth::Client& c, const auth::Ctx& ctx, const std::string& token) { return c.SetPrefs(ctx, token, p); },
      [token = g.sess.Token](Game& g, optionsScene* s, std::expected<auth::Prefs, auth::Error> r) {
        if (!s) return;
        s->busy = false;
        if (!r) {
          s->status = lang::T("options.save_failed", friendly(r.error()));
          s->statusBad = true;
          return;
        }
        // Takes the preferences from the answer, not from the values that were sent.
        if (g.sess.Token == token) s->choice = choiceOf(*r);
        s->status = lang::T("options.saved");
        s->statusBad = false;
      });
}

// closeDropDowns() acts as well as answers, so it is tested last: it runs only when Escape was
// just pressed and no modal is on.
void optionsScene::update(Game& g) {
  kit.update();
  // Escape closes an open drop-down first; only then does it leave.
  if (keyJust(engine::Key::Escape) && !kit.modalOn() && !closeDropDowns()) optionsHome(g);
}

std::pair<std::string, bool> optionsScene::message() const {
  if (pageShown() == "notifications") return {notify.status, notify.bad};
  return {status, statusBad};
}

// 118 is also the mark of a page with Save: saveButton, back and draw compare against it, so the
// number has to change in all of them together.
double optionsScene::foot() const {
  const std::string p = pageShown();
  return p == "notifications" || p == "time" ? 118 : 90;
}

rect optionsScene::panel(const Game& g) const {
  const double W = std::min(640.0, g.w - 32.0);
  // The panel grows by the same amount that draw takes off the pane, so a long message does not
  // shrink the page's content.
  const double grow = statusGrow(message().first, 2, W);
  // With no growth, a window 720 high gives 688 and one 1080 high gives 760. At 500 the panel is
  // 560, taller than the window, and panel's top is then held at 16 instead of going to -30.
  const double H = std::clamp(g.h - 32.0, 560.0, 760.0) + grow;
  return {std::floor((g.w - W) / 2), std::max(16.0, std::floor((g.h - H) / 2)), W, H};
}

rect optionsScene::saveButton(const Game& g) const {
  if (foot() < 118) return {};
  const rect p = panel(g);
  // In a panel 640 wide each button is 285: Save spans 30 to 315 and Back 325 to 610, leaving a
  // gap of 10 and equal margins.
  return {p.x + 30, p.y + p.h - 70, std::floor((p.w - 70) / 2), 42};
}

rect optionsScene::back(const Game& g) const {
  const rect p = panel(g);
  if (foot() < 118) return {p.x + 30, p.y + p.h - 70, p.w - 60, 42};
  const double bw = std::floor((p.w - 70) / 2);
  return {p.x + 40 + bw, p.y + p.h - 70, bw, 42};
}

double optionsScene::drawPageTabs(Image& dst, double x, double y, double width) {
  static const std::pair<const char*, const char*> defs[] = {{"notifications", "options.page.notifications"},
                                                             {"time", "options.page.time"},
                                                             {"graphics", "options.page.graphics"},
                                                             {"audio", "options.page.audio"},
                                                             {"language", "options.page.language"}};
  std::vector<pageTabDef> tabs;
  for (auto [id, key] : defs) tabs.push_back({id, lang::T(key)});
  const pageTabsResult r = desk::drawPageTabs(dst, x, y, width, tabs, pageShown());
  if (!r.pressed.empty()) page = r.pressed;
  return r.h;
}

void optionsScene::draw(Game& g, Image& dst) {
  // Read before the tabs can change page, so the message and the pane's body belong to the same
  // page; a clicked tab shows its body from the next frame.
  const std::string P = pageShown();
  const auto [msg, msgBad] = message();
  const rect pr = panel(g);
  const double x = pr.x, y = pr.y, W = pr.w, H = pr.h;
  const double grow = statusGrow(msg, 2, W);
  fillRect(dst, x, y, W, H, colPanel);
  strokeRect(dst, x, y, W, H, 1, colLine);
  centred(dst, lang::T("options.title"), pr, y + 24, 30, colGold);

  const double T = drawPageTabs(dst, x + 16, y + 62, W - 32);
  // The pane fills what the tabs and the foot leave: with H 688, tabs 30 high, foot 118 and no
  // growth it is 474 high.
  pane pn = beginPane(dst, "options", {x + 6, y + 66 + T, W - 12, H - 66 - T - foot() - grow});
  if (P == "audio") {
    drawAudio(g, pn, audioDirty);
  } else if (P == "graphics") {
    drawScreen(g, pn);
  } else if (P == "language") {
    drawLanguage(g, pn);
  } else if (P == "notifications") {
    drawNotify(g, pn);
  } else {
    drawTime(g, pn);
  }
  pn.end();
  kit.endFrame();

  if (!msg.empty()) {
    // The message starts 108 above the panel's bottom and the buttons 70, which leaves room for
    // two lines of 18; grow raises the start for longer text.
    double ly = y + H - 108 - grow;
    for (const std::string& line : wrap(msg, 14, W - 60)) {
      drawText(dst, line, x + 30, ly, 14, msgBad ? colBad : colGood);
      ly += 18;
    }
  }

  if (foot() >= 118) {
    // The time page can be saved without an edit, while notifications need a loaded view and a
    // pending change.
    const bool can = P == "time" ? !loading && !busy : !notify.busy && notify.view && notify.dirty;
    if (greenButton(dst, saveButton(g), lang::T("common.save"), can)) {
      if (P == "time") {
        save(g);
      } else {
        saveNotify(g);
      }
    }
    // Leaving replaces the current scene, so draw returns at once and touches no member
    // afterwards.
    if (buttonColored(dst, back(g), lang::T("common.back"), true, colButton, colButtonH)) return optionsHome(g);
  } else if (buttonColored(dst, back(g), lang::T("common.back"), true, colButton, colButtonH)) {
    return optionsHome(g);
  }
}

void optionsScene::drawTime(Game& g, pane& p) {
  p.h3(lang::T("options.time.heading"));
  p.dim(lang::T("options.time.help"));

  const std::vector<opt> modes = {{"server", lang::T("options.time.server")}, {"local", lang::T("options.time.local")}};
  // Any mode other than "local" is shown as server, and below any clock other than "12" is shown
  // as "24".
  const dropResult m = syncDrop(p, "options.time.mode", "", modes, choice.Mode == "local" ? "local" : "server");
  if (m.changed && !busy) {
    if (m.value == "server") {
      choice.Mode = "server";
      choice.Zone.clear();
    } else {
      choice.Mode = "local";
      if (choice.Zone.empty()) choice.Zone = "device";
      // Keeps the remembered selection in step with choice, since the drop-down's value is read
      // back further down in this same frame.
      kit.sel[zoneDrop] = choice.Zone;
    }
  }

  const int64_t now = optionsNowMs();
  if (choice.Mode == "local") {
    p.gap(8);
    p.text(lang::T("options.time.zone_question"), 14, colText);
    std::vector<opt> zones = {{"device", deviceZoneText(now)}};
    for (const namedZone& z : timeZones()) zones.push_back({z.name, z.label});
    const dropResult z = p.dropdownIcons(zoneDrop, "", zones, choice.Zone.empty() ? "device" : choice.Zone, {});
    // Assigned on every frame, not just on a change: in local mode the drop-down decides the zone.
    choice.Zone = z.value;
  }

  p.gap(8);
  p.text(lang::T("options.time.clock"), 14, colText);
  const std::vector<opt> clocks = {{"24", lang::T("options.time.clock24")}, {"12", lang::T("options.time.clock12")}};
  const dropResult c = syncDrop(p, "options.time.clock", "", clocks, choice.Clock == "12" ? "12" : "24");
  if (c.changed && !busy) choice.Clock = c.value;

  p.gap(10);
  p.kv(lang::T("options.time.now"), exampleText(choice, now));
  // Only the clock is copied, so this line follows the 12 or 24 hour setting but not the chosen
  // zone. serverSkew turns the device's time into the server's.
  timeChoice server;
  server.Clock = choice.Clock;
  p.kv(lang::T("options.time.server_now"), exampleText(server, now + g.serverSkew));
}

void optionsScene::drawLanguage(Game& g, pane& p) {
  p.h3(lang::T("options.language.heading"));
  p.dim(lang::T("options.language.help"));
  std::vector<opt> langs;
  const std::string cur = lang::Current();
  // Falls back to the bare code when the current language is not in the list.
  std::string curName = cur;
  for (const auto& l : lang::Languages()) {
    langs.push_back({l.Code, l.Name});
    if (l.Code == cur) curName = l.Name;
  }
  const dropResult r = syncDrop(p, "options.language", "", langs, cur);
  if (r.changed) chooseLanguage(g, r.value);
  p.gap(8);
  p.kv(lang::T("options.language.current"), curName);
}

std::string exampleText(const timeChoice& c, int64_t ms) {
  // The show functions format in the choice in force; this lends them another.
  struct lend {
    // Initialised before the constructor's body runs, so it holds the old choice. The destructor
    // restores it after the returned string is built, and also if formatting throws.
    timeChoice kept = shownTime;
    explicit lend(const timeChoice& c) { shownTime = c; }
    ~lend() { shownTime = kept; }
  } lent(c);
  return showTime(ms) + " " + zoneName(ms);
}

void chooseLanguage(Game& g, std::string_view code) {
  lang::Set(code);
  // Has to follow Set, because the object names are looked up in the language then in force.
  relocalize(g);
  // The settings are loaded again before saving, so that only the language changes in the file.
  prefs pf = loadPrefs(g.cfg.StateDir);
  pf.Language = lang::Current();
  pf.save(g.cfg.StateDir);
}

void relocalize(Game& g) {
  auto* ps = dynamic_cast<playScene*>(g.current.get());
  // The cast gives null for any other scene and for no scene at all, so there is nothing to rename
  // then.
  if (!ps || !ps->cat) return;
  ps->cat->Localize([](int64_t id, const std::string& en) { return lang::ObjName(id, en); },
                    [](int64_t id, const std::string& en) { return lang::ObjDesc(id, en); });
}

}  // namespace qm::desk
