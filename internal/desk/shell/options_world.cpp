/*
 * Draws the map options and carries a change to the worldDisplay copy, the settings file and,
 * through apply, the open world, in that order. drawWorldDisplay builds its rows from the copy on
 * each draw, and a pick runs a setter while the row is still being drawn, so later parts of the
 * same frame already see the new value. Full vision is also sent over the world link from a
 * detached thread, so drawing does not wait for the network.
 */
#include "internal/desk/shell/options_world.h"

#include <charconv>
#include <chrono>
#include <thread>

#include "core/game/conn.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/kit/metal.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/options_screen.h"
#include "internal/desk/shell/settings.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// Loads the settings, lets change set its own fields, and saves them whole.
template <typename F>
void store(const std::string& stateDir, F change) {
  // The record is written back whole, so it is read again just before the change; otherwise fields
  // stored by other option blocks would be overwritten with old values.
  prefs p = loadPrefs(stateDir);
  change(p);
  p.save(stateDir);
}

// A checkbox that shows the caller's value every frame; returns the value
// the player asked for (the same one when it was not clicked).
bool syncCheck(pane& p, const std::string& id, std::string_view label, bool value) {
  // Overwriting the kit's own state first lets a value changed elsewhere show up, and a returned
  // value that differs from the argument can then only mean a click.
  kit.setCheck(id, value);
  return p.checkbox(id, label, value);
}

}  // namespace

bool runChoice(const std::vector<dispChoice>& choices, std::string_view picked) {
  size_t i = 0;
  auto [end, ec] = std::from_chars(picked.data(), picked.data() + picked.size(), i);
  // from_chars stops at the first character that is no digit, so "1x" parses as 1 and only the end
  // check rejects it. With two choices "2" fails the range check.
  if (picked.empty() || ec != std::errc() || end != picked.data() + picked.size() || i >= choices.size()) return false;
  if (choices[i].set) choices[i].set();
  return true;
}

void choiceRow(pane& p, const std::string& id, std::string_view caption, const std::vector<dispChoice>& choices) {
  std::vector<opt> opts;
  opts.reserve(choices.size());
  size_t cur = 0;
  for (size_t i = 0; i < choices.size(); ++i) {
    // The position serves as the id, so runChoice can find the entry again whatever language its
    // name is in.
    opts.push_back({std::to_string(i), choices[i].name});
    if (choices[i].on) cur = i;
  }
  dropResult r = syncDrop(p, id, caption, opts, std::to_string(cur));
  if (r.changed) runChoice(choices, r.value);
}

bool smallButton(Image& dst, std::string_view label, RGBA normal, RGBA hover, rect r) {
  if (phoneStyle && normal == colButton) return bronzeButton(dst, r, label, true, false, false);
  auto [mx, my] = pointer();
  fillRect(dst, r.x, r.y, r.w, r.h, r.has(mx, my) ? hover : normal);
  strokeRect(dst, r.x, r.y, r.w, r.h, 1, colLine);
  auto [text, size] = fitLabel(label, 13, 11, r.w);
  drawText(dst, text, r.x + (r.w - textWidth(text, size)) / 2, r.y + (r.h - size - 2) / 2, size, colText);
  return clicked(r);
}

worldDisplay worldDisplay::fromPrefs(const prefs& p, std::string stateDir, bool superAdmin, bool betaDefault) {
  worldDisplay wd;
  wd.stateDir = std::move(stateDir);
  // Any stored view other than "strategy", an empty one included, gives the isometric map.
  wd.iso = p.View != "strategy";
  // The beta default fills in only for an empty pack; a stored "original" is kept even when
  // betaDefault is set.
  wd.pack = p.Pack.empty() && betaDefault ? "beta" : p.Pack;
  wd.seasons = p.Seasons;
  wd.season = p.Season;
  wd.superAdmin = superAdmin;
  // A stored choice of an account that is no longer (or never was) a super
  // administrator has no effect.
  wd.fullVision = superAdmin && p.FullVision;
  return wd;
}

void worldDisplay::setIso(bool on) {
  iso = on;
  if (resetView) resetView();
  store(stateDir, [&](prefs& p) { p.View = on ? "isometric" : "strategy"; });
  // Comes last so that the callback receives the new choice after the view was reset and the
  // settings were stored.
  if (apply) apply(*this);
}

void worldDisplay::setPack(std::string_view v) {
  pack = v;
  store(stateDir, [&](prefs& p) { p.Pack = pack; });
  if (apply) apply(*this);
}

void worldDisplay::setSeasons(bool on) {
  seasons = on;
  store(stateDir, [&](prefs& p) { p.Seasons = on; });
  if (apply) apply(*this);
}

void worldDisplay::setSeason(std::string_view v) {
  season = v;
  store(stateDir, [&](prefs& p) { p.Season = season; });
  if (apply) apply(*this);
}

void worldDisplay::setFullVision(bool on) {
  fullVision = on;
  if (resetView) resetView();
  store(stateDir, [&](prefs& p) { p.FullVision = on; });
  if (apply) apply(*this);
  // An unset worldLink and a null link end the same way: the choice is already stored and applied,
  // and nothing is sent. The thread below captures only the link and the flag, not this object.
  std::shared_ptr<game::Conn> conn = worldLink ? worldLink() : nullptr;
  if (!conn) return;
  // The task owns its share of the link, so a scene that closes meanwhile
  // cannot pull the socket from under the send.
  std::thread([conn = std::move(conn), on] {
    (void)conn->SetFullVision(game::Ctx::withTimeout(std::chrono::seconds(fullVisionSendSeconds)), on);
  }).detach();
}

void drawWorldDisplay(Game& g, pane& p, worldDisplay& wd, bool screen) {
  p.h3(lang::T("prefs.map_heading"));
  const bool beta = wd.pack == "beta";
  // The callbacks may capture wd by reference because choiceRow runs them before it returns.
  choiceRow(p, "disp.graphics", lang::T("prefs.graphics"),
            {{lang::T("prefs.original"), !beta, [&] { wd.setPack("original"); }},
             {lang::T("prefs.beta"), beta, [&] { wd.setPack("beta"); }}});
  choiceRow(p, "disp.layout", lang::T("prefs.layout"),
            {{lang::T("prefs.standard"), !wd.iso, [&] { wd.setIso(false); }},
             {lang::T("prefs.isometric"), wd.iso, [&] { wd.setIso(true); }}});
  p.nl();

  p.h3(lang::T("prefs.seasons_heading"));
  if (bool on = syncCheck(p, "disp.seasons", lang::T("prefs.enable_seasons"), wd.seasons); on != wd.seasons) {
    wd.setSeasons(on);
  }
  if (wd.seasons) {
    static constexpr std::pair<const char*, const char*> seasons[] = {
        {"prefs.auto", "auto"}, {"prefs.summer", "summer"}, {"prefs.fall", "fall"}, {"prefs.winter", "winter"}};
    // A stored "fall" marks entry 2, and picking entry 3 then calls setSeason("winter"). An
    // unknown season marks no entry, so choiceRow falls back to the first, "auto".
    const std::string cur = wd.season.empty() ? "auto" : wd.season;
    std::vector<dispChoice> row;
    for (const auto& [key, value] : seasons) {
      row.push_back({lang::T(key), cur == value, [&wd, v = value] { wd.setSeason(v); }});
    }
    choiceRow(p, "disp.season", lang::T("prefs.season"), row);
  }

  if (wd.superAdmin) {
    p.h3(lang::T("prefs.admin_heading"));
    bool on = syncCheck(p, "disp.fullvision", lang::T("prefs.enable_full_visibility"), wd.fullVision);
    if (on != wd.fullVision) wd.setFullVision(on);
    p.nl();
  }

  if (screen && !g.cfg.Mobile) drawScreen(g, p);
}

}  // namespace qm::desk
