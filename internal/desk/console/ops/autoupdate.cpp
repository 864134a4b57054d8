#include "internal/desk/console/ops/autoupdate.h"

#include <memory>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/frame/rights.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/start/texts.h"

namespace qm::desk {

namespace {

using nlohmann::json;

constexpr auto kAutoTimeout = std::chrono::seconds(45);
constexpr const char* kAutoPath = "/api/admin/auto-update";
constexpr const char* kNumbersWrong =
    "Check the numbers: warning 0 to 1440 minutes, start hour 0 to 23, hours 1 to 24, watch 0 to 60 minutes.";
// Where the tab's line stands for what this block answered: under the
// automatic-updates block of the list, or under a world's canary box.
constexpr const char* kFormAt = "au";
constexpr const char* kCanaryAt = "w.canary";

json settingsOf(const json& view) { return jm(inv::key(view, "settings")); }

std::string canaryNow() { return autoView ? js(inv::key(*autoView, "canary")) : ""; }

void tabMsg(adminScene& s, std::string text, bool bad, std::string at = kFormAt) {
  if (s.worlds) s.worlds->tell(std::move(text), bad, std::move(at));
}

// A box of the form, left alone while it has the keyboard focus.
void fillBox(const char* id, std::string value) {
  if (kit.focus != id) kit.setValue(id, value);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

void save(adminScene& s) {
  const auto n = autoNumbersOf(kit.value("au.warning"), kit.value("au.start"), kit.value("au.hours"),
                               kit.value("au.soak"));
  if (!n) return tabMsg(s, kNumbersWrong, true);
  json body = {{"enabled", kit.checks["au.enabled"]},
               {"warning_minutes", n->warning},
               {"window", kit.checks["au.window"]},
               {"start_hour", n->start},
               {"hours", n->hours},
               {"soak_minutes", n->soak},
               {"canary_world", trimmed(kit.value("au.canary"))},
               {"upgrade_rules", kit.checks["au.rules"]}};
  saveAutoUpdate(s, std::move(body), "Automatic updates saved.");
}

void drawForm(adminScene& s, pane& p) {
  const json view = autoView ? *autoView : json::object();
  p.dim(
      "The login server updates the worlds that are behind by itself, one at a time. The players of a world are "
      "warned in the Help chat first; if the new programs do not come up, the machine puts the old ones back and the "
      "run stops.");
  p.checkbox("au.enabled", "Update the worlds automatically", false);
  p.nl();
  p.checkbox("au.rules", "Bring each world's rules up to the current standard with its update", false);
  p.nl();
  p.input("au.warning", "Minutes of warning (0 = none)", 80, 4);
  p.nl();
  p.checkbox("au.window", "Only start between certain hours (UTC)", false);
  p.nl();
  // One small box a row: their labels are wider than the boxes.
  p.input("au.start", "From hour (0 to 23)", 60, 2);
  p.nl();
  p.input("au.hours", "For how many hours (1 to 24)", 60, 2);
  p.nl();
  std::vector<std::string> worlds;
  for (const json& w : ja(inv::key(view, "worlds"))) worlds.push_back(js(w));
  std::string hint =
      "The canary world is updated first (warned, paused 15 s, updated, unpaused). The others are warned together "
      "only when it has run well for the minutes below, then updated together. ";
  hint += worlds.empty() ? "Empty canary: alpha01." : "Worlds: " + joined(worlds) + ". Empty canary: alpha01.";
  p.dim(hint);
  p.input("au.soak", "Minutes watched (0-60)", 60, 2);
  p.nl();
  p.input("au.canary", "Canary world", 140, 40);
  p.nl();
  if (notedButton(p, "Save", "au.save", s.changeRefusal().empty(), "good")) save(s);
  p.nl();
}

}  // namespace

std::optional<autoNumbers> autoNumbersOf(std::string_view warning, std::string_view start, std::string_view hours,
                                         std::string_view soak) {
  const auto w = atoiTrim(warning), st = atoiTrim(start), h = atoiTrim(hours), sk = atoiTrim(soak);
  if (!w || !st || !h || !sk) return std::nullopt;
  if (*w < 0 || *w > 1440 || *st < 0 || *st > 23 || *h < 1 || *h > 24 || *sk < 0 || *sk > 60) return std::nullopt;
  return autoNumbers{*w, *st, *h, *sk};
}

std::string autoStateLine(const json& settings) {
  std::string state = "OFF";
  if (loose::flag(settings, "enabled")) {
    const std::int64_t warn = loose::whole(settings, "warning_minutes");
    state = fmt::format("ON (the players get {} minute(s) of warning)", warn);
    if (loose::flag(settings, "window"))
      state += fmt::format(", only from {:02d}:00 for {} hour(s) UTC", loose::whole(settings, "start_hour"),
                           loose::whole(settings, "hours"));
  }
  return "Automatic updates: " + state + ".";
}

void fillAutoUpdateBoxes(const json& settings) {
  kit.setCheck("au.enabled", loose::flag(settings, "enabled"));
  kit.setCheck("au.window", loose::flag(settings, "window"));
  kit.setCheck("au.rules", loose::flag(settings, "upgrade_rules"));
  fillBox("au.warning", std::to_string(loose::whole(settings, "warning_minutes")));
  fillBox("au.start", std::to_string(loose::whole(settings, "start_hour")));
  fillBox("au.hours", std::to_string(loose::whole(settings, "hours")));
  fillBox("au.soak", std::to_string(loose::whole(settings, "soak_minutes")));
  fillBox("au.canary", js(inv::key(settings, "canary_world")));
}

void loadAutoUpdate(adminScene& s) {
  s.callT(kAutoTimeout, "GET", kAutoPath, std::nullopt, [alive = std::weak_ptr<char>(s.life)](adminReply r) {
    if (alive.expired() || !r) return;
    autoView = jm(*r);
    if (!autoOpen) fillAutoUpdateBoxes(settingsOf(*autoView));
  });
}

void saveAutoUpdate(adminScene& s, json body, std::string done) {
  s.callT(kAutoTimeout, "POST", kAutoPath, std::move(body),
          [&s, done = std::move(done), alive = std::weak_ptr<char>(s.life)](adminReply r) {
            if (alive.expired()) return;
            if (!r) return tabMsg(s, adminError(r.error()), true);
            autoView = jm(*r);
            autoOpen = false;
            fillAutoUpdateBoxes(settingsOf(*autoView));
            tabMsg(s, done, false);
          });
}

bool isCanary(adminScene&, const std::string& world) { return !world.empty() && canaryNow() == world; }

void drawAutoUpdate(adminScene& s, pane& p) {
  if (!autoView) return;
  const json& view = *autoView;
  const json settings = settingsOf(view);
  std::vector<std::string> behind;
  for (const json& w : ja(inv::key(view, "behind")))
    if (loose::flag(w, "supported")) behind.push_back(js(inv::key(w, "name")));
  if (!behind.empty())
    p.textBlock(fmt::format("{} world(s) behind the newest programs: {}", behind.size(), joined(behind)),
                14, colGold);
  for (const json& w : ja(inv::key(view, "behind"))) {
    const std::string why = js(inv::key(w, "reason"));
    if (!loose::flag(w, "supported") && !why.empty()) p.dim(js(inv::key(w, "name")) + " is behind but: " + why);
  }
  if (loose::flag(view, "held")) {
    p.textBlock(
        "Automatic updates are on hold: an automatic update to the newest program did not succeed. A newer program, "
        "or this button, lifts the hold.",
        14, colBad);
    if (notedButton(p, "Try again", "au.resume", fullRefusal(s).empty(), "danger"))
      saveAutoUpdate(s, {{"resume", true}},
                     "The hold was lifted: the worlds that are behind are updated within a minute or two.");
    p.nl();
  }
  p.dim(autoStateLine(settings));
  if (notedButton(p, autoOpen ? "Hide automatic updates" : "Automatic updates...", "au.toggle",
                  autoOpen || fullRefusal(s).empty())) {
    if (!autoOpen) fillAutoUpdateBoxes(settings);
    autoOpen = !autoOpen;
  }
  p.nl();
  if (autoOpen) drawForm(s, p);
  // What the form and "Try again" answered stands under them.
  if (s.worlds) s.worlds->drawStatusAt(p, kFormAt);
}

void drawCanaryBox(adminScene& s, pane& p, const std::string& world) {
  if (!autoView || !s.worlds) return;
  worldsTab& w = *s.worlds;
  const std::string id = "w.canary." + world;
  const bool state = isCanary(s, world);
  auto seen = w.canarySeen.find(id);
  if (seen == w.canarySeen.end() || seen->second != state) {
    kit.setCheck(id, state);
    w.canarySeen[id] = state;
  }
  const bool value = p.checkbox(id, "Canary world (updated first, watched, then the others)", state);
  p.nl();
  if (value == state || w.canaryBusy) return;
  // Choosing the canary needs full staff rights: the box goes back at once,
  // with the reason, and nothing is sent.
  if (std::string no = fullRefusal(s); !no.empty()) {
    kit.setCheck(id, state);
    return tabMsg(s, no, true, kCanaryAt);
  }
  w.canaryBusy = true;
  s.callT(kAutoTimeout, "POST", kAutoPath, json{{"canary_world", value ? world : "-"}},
          [&s, id, world, before = state, alive = std::weak_ptr<char>(s.life)](adminReply r) {
            if (alive.expired() || !s.worlds) return;
            worldsTab& t = *s.worlds;
            t.canaryBusy = false;
            if (!r) {
              kit.setCheck(id, before);
              t.canarySeen[id] = before;
              return tabMsg(s, adminError(r.error()), true, kCanaryAt);
            }
            autoView = jm(*r);
            const bool mine = !world.empty() && canaryNow() == world;
            kit.setCheck(id, mine);
            t.canarySeen[id] = mine;
            if (mine) return tabMsg(s, world + " is now the canary world.", false, kCanaryAt);
            tabMsg(s, "No world is the canary now: every world updates together.", false, kCanaryAt);
          });
}

void installAutoUpdate() {
  worldsLater.loadAutoUpdate = loadAutoUpdate;
  worldsLater.isCanary = isCanary;
  worldsLater.drawAutoUpdate = drawAutoUpdate;
  worldsLater.drawCanaryBox = drawCanaryBox;
}

}  // namespace qm::desk
