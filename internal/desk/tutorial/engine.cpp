/*
 * Drives the tutorial from the scene's update: the first tick with a castle and no welcome message
 * asks the server for its view, the answer builds the step table and picks the resume point, and
 * later ticks run the current step's functions until the table ends or the player skips. The run
 * hangs on the scene by a shared pointer, so late answers can tell whether it still exists. Marks
 * filed by panels during one draw reach the steps at the next swap. The remaining functions decide
 * which presses a locking step swallows and convert map cells to logical pixels for the steps.
 */
#include "internal/desk/tutorial/engine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/buildings/buildmenu.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/look.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/tutorial/steps.h"
#include "internal/desk/tutorial/welcome.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using nlohmann::json;

tutorialRun& tutOf(playScene& s) {
  if (!s.tut) s.tut = std::make_shared<tutorialRun>();
  return *s.tut;
}

// A second mark under the same key in one frame replaces the first.
void tutMark(std::string_view key, rect r) {
  if (tutOn) tutMarksNext.insert_or_assign(std::string(key), r);
}

void tutMarksSwap() {
  if (!tutOn) return;
  tutMarks = std::move(tutMarksNext);
  // A moved-from map has unspecified contents, so it is cleared before the new frame files its
  // marks.
  tutMarksNext.clear();
}

// ---- predicates ----

bool tutActive(playScene& s) {
  // The finished flag is tested apart from the state because tutApply replaces the whole view, and
  // a late answer could write "active" back after the end.
  if (!s.tut) return false;
  return s.tut->view.State == "active" && !s.tut->finished;
}

// The pointer leads into the step vector, so it holds only while the table stays unchanged. It is
// null once idx has run past the last step.
const tutStep* tutStepNow(playScene& s) {
  if (!tutActive(s)) return nullptr;
  const tutorialRun& t = *s.tut;
  if (t.idx < 0 || t.idx >= int(t.steps.size())) return nullptr;
  return &t.steps[size_t(t.idx)];
}

// Between tutAdvance and the next tick the new step is not yet entered, so nothing is locked in
// that gap.
bool tutLocked(playScene& s) {
  const tutStep* st = tutStepNow(s);
  return st && !st->free && s.tut->entered;
}

// ---- the server's view ----

namespace {

// The value under key, its case ignored; null when missing.
const json* ciFind(const json& o, std::string_view key) {
  if (!o.is_object()) return nullptr;
  for (auto it = o.begin(); it != o.end(); ++it) {
    const std::string& k = it.key();
    if (k.size() == key.size() &&
        std::equal(k.begin(), k.end(), key.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
      return &it.value();
  }
  return nullptr;
}

int64_t ciInt(const json& o, std::string_view key) {
  const json* v = ciFind(o, key);
  if (!v) return 0;
  // A number sent as text is not converted: "3" reads as 0, the same as a missing key.
  return v->is_number() ? wholeOf(*v) : 0;
}

std::string ciStr(const json& o, std::string_view key) {
  const json* v = ciFind(o, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

bool ciBool(const json& o, std::string_view key) {
  const json* v = ciFind(o, key);
  return v && v->is_boolean() && v->get<bool>();
}

std::optional<json> dataObject(std::string_view data, std::string_view key) {
  json d = jsontext::Parse(data);
  if (!d.is_object()) return std::nullopt;
  const json* v = ciFind(d, key);
  if (!v || !v->is_object()) return std::nullopt;
  // Returned as a copy, since v points into d, which ends with this call.
  return *v;
}

void send(playScene& s, std::string_view op, json fields, std::function<void(const game::Result&)> done = {}) {
  s.command(op, fields, std::move(done));
}

}  // namespace

std::optional<tutView> parseTutView(std::string_view data) {
  auto o = dataObject(data, "tutorial");
  if (!o) return std::nullopt;
  tutView v;
  v.State = ciStr(*o, "state");
  v.Step = ciInt(*o, "step");
  // Quest ids that are not strings are skipped. The purposes keep their case as map keys, unlike
  // the field names.
  if (const json* q = ciFind(*o, "quests"); q && q->is_object())
    for (auto it = q->begin(); it != q->end(); ++it)
      if (it->is_string()) v.Quests[it.key()] = it->get<std::string>();
  v.Military = ciStr(*o, "military");
  v.Unit = ciInt(*o, "unit");
  v.Ruined = ciBool(*o, "ruined");
  return v;
}

void tutApply(playScene& s, const game::Result& r) {
  if (!r.OK) return;
  auto v = parseTutView(r.Data);
  if (!v) return;
  tutorialRun& t = tutOf(s);
  // Taken before the view is overwritten: the resume point is set only on the change from no state
  // to "active", so a later answer cannot move a running tutorial.
  const std::string before = t.view.State;
  t.view = *v;
  // The table is built from the first readable view, whatever its state, and is not rebuilt by
  // later answers, which keeps idx meaningful.
  if (!t.built) {
    t.steps = tutStepsFor(t.view);
    t.built = true;
  }
  if (t.view.State == "active" && before.empty()) {
    const int64_t n = int64_t(t.steps.size());
    // An empty table is handled apart because clamp needs its upper bound not below the lower.
    // With five steps, a server step of 7 resumes at 4 and -2 at 0. Setting sent to the same index
    // keeps the resumed step from being reported back.
    const int64_t at = n == 0 ? 0 : std::clamp<int64_t>(t.view.Step, 0, n - 1);
    t.idx = t.sent = int(at);
  }
  if (t.view.State != "active") tutOn = false;
}

// ---- the update ----

void tutTick(playScene& s) {
  if (!s.cat) return;
  auto p = s.player();
  if (!p || p->Castles.empty()) return;
  tutorialRun& t = tutOf(s);
  const bool welcomeOpen = welcomeModal(s);
  if (!t.asked) {
    if (welcomeOpen) return;
    // Set before the answer is known, so a refused order is not repeated during this run.
    t.asked = true;
    // The callback holds a bare scene pointer, so it first checks that the run the scene keeps is
    // still there.
    std::weak_ptr<tutorialRun> held = s.tut;
    playScene* sp = &s;
    send(s, "tutorial", json::object(), [held, sp](const game::Result& r) {
      if (held.lock()) tutApply(*sp, r);
    });
    return;
  }
  const tutStep* st = tutStepNow(s);
  if (!st) {
    tutOn = false;
    return;
  }
  // Switched on before the welcome check, so panels already record marks while the message holds
  // the step back.
  tutOn = true;
  if (welcomeOpen) return;
  // The step's functions may change the table's neighbours, never the table.
  const tutStep& step = *st;
  if (!t.entered) {
    // Set before enter is called, so a step that is not free already counts as locked inside its
    // own enter.
    t.entered = true;
    t.enteredAt = tutNow();
    if (step.enter) step.enter(s);
  }
  // An open dialog pauses keep but not done, so a step can end behind it. A step whose condition
  // already holds is entered and left in the same tick, and its successor waits for the next one.
  if (!s.dlg && step.keep) step.keep(s);
  if (step.done && step.done(s)) tutAdvance(s);
}

void tutAdvance(playScene& s) {
  tutorialRun& t = tutOf(s);
  const tutStep* st = tutStepNow(s);
  if (!st) return;
  // A free last step ends in place with idx unchanged, while a locking one first moves idx to the
  // table's size. Both end with "done".
  if (st->free && t.idx == int(t.steps.size()) - 1) {
    tutFinish(s, "done");
    return;
  }
  ++t.idx;
  t.entered = false;
  if (t.idx >= int(t.steps.size())) {
    tutFinish(s, "done");
    return;
  }
  // Since sent only rises, a step index is reported at most once. The index past the end is not
  // reported, because tutFinish has already returned.
  if (t.idx > t.sent) {
    t.sent = t.idx;
    send(s, "tutorial_do", {{"text", "step " + std::to_string(t.idx)}});
  }
}

void tutFinish(playScene& s, std::string_view how) {
  tutorialRun& t = tutOf(s);
  t.finished = true;
  // The local state becomes "skipped" while the order carries "skip". Any other word is stored as
  // "done" but sent unchanged.
  t.view.State = how == "skip" ? "skipped" : "done";
  tutOn = false;
  s.nav.castleMenu = false;
  s.nav.troopMenu = false;
  // At once, whatever step reports are still unanswered: held back for
  // them, the end would be lost when the scene closed first. A step report
  // that arrives after the end is refused by the world and changes nothing.
  send(s, "tutorial_do", {{"text", std::string(how)}});
}

// Nothing is sent until the first button runs. While the dialog is set, tutShouldBlock lets
// presses through to it.
void tutAskSkip(playScene& s) {
  auto d = std::make_shared<dialog>();
  d->title = lang::T("tutorial.skip_the_tutorial");
  d->lines = {lang::T("tutorial.if_you_skip_the_tutorial_you"), lang::T("tutorial.the_game_is_then_fully_yours")};
  playScene* sp = &s;
  d->buttons = {dialogButton{lang::T("tutorial.skip_it"), [sp] { tutFinish(*sp, "skip"); }},
                dialogButton{lang::T("tutorial.keep_going"), nullptr}};
  s.dlg = std::move(d);
}

// ---- presses ----

bool inDiamond(rect r, double x, double y) {
  // An empty rectangle would divide by zero below. For a box at 100,100 of 72 by 36, the point
  // 136,135 gives 17/18 and is inside, while 101,101 gives about 1.92 and is outside.
  if (r.w <= 0 || r.h <= 0) return false;
  const double cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  return std::abs(x - cx) / (r.w / 2) + std::abs(y - cy) / (r.h / 2) <= 1;
}

bool tutShouldBlock(playScene& s, int x, int y) {
  if (!tutLocked(s) || s.dlg) return false;
  const tutorialRun& t = *s.tut;
  // The window comes first: a press on it is kept from the scene even where a clickable tile lies
  // underneath.
  if (t.winR.has(x, y)) return true;
  for (const rect& r : t.clicks)
    if (tutIsTile(s, r) ? inDiamond(r, x, y) : r.has(x, y)) return false;
  rect art;
  int cx = 0, cy = 0;
  if (tutSelectArt(s, art, cx, cy) && art.has(x, y)) return false;
  return true;
}

bool tutSelectArt(playScene& s, rect& art, int& cx, int& cy) {
  if (!tutLocked(s) || !s.g) return false;
  const std::string& key = tutStepNow(s)->key;
  constexpr std::string_view tail = ".select";
  // The role is what stands before the tail, so "sawmill.select" gives "sawmill" and a bare
  // ".select" is refused.
  if (key.size() <= tail.size() || key.compare(key.size() - tail.size(), tail.size(), tail) != 0) return false;
  auto b = tutBuilding(s, key.substr(0, key.size() - tail.size()));
  if (!b) return false;
  const double k = tutK(s);
  const pt p = s.screenOf(b->X, b->Y, mapRectN(*s.g));
  rect r;
  if (s.iso) {
    const double tw = isoScale * s.cell, th = tw / 2;
    Image spr = s.g->assets ? s.g->assets->SpriteAt(b->Type, b->X, b->Y) : Image();
    // With a picture the rectangle covers the whole sprite, which can reach beyond its tile.
    // Without one the tile's bounding box serves.
    if (spr) {
      const placed pl = placeIso(spr.width(), p.x, p.y, tw, th, s.cell);
      r = {pl.x, pl.y, spr.width() * pl.scale, spr.height() * pl.scale};
    } else {
      r = {p.x - tw / 2, p.y - th / 2, tw, th};
    }
  } else {
    r = {p.x - s.cell / 2, p.y - s.cell / 2, s.cell, s.cell};
  }
  art = {r.x / k, r.y / k, r.w / k, r.h / k};
  cx = b->X;
  cy = b->Y;
  return true;
}

// ---- services for the steps ----

void tutAskSpot(playScene& s, const std::string& role) {
  tutorialRun& t = tutOf(s);
  if (t.spotAsked[role]) return;
  // Set before the answer, so a failed or unreadable one leaves the role without a spot and is not
  // asked for again in this run.
  t.spotAsked[role] = true;
  std::weak_ptr<tutorialRun> held = s.tut;
  send(s, "tutorial_spot", {{"text", role}}, [held, role](const game::Result& r) {
    auto run = held.lock();
    if (!run || !r.OK) return;
    auto o = dataObject(r.Data, "spot");
    if (!o) return;
    tutSpot sp;
    sp.X = ciInt(*o, "x");
    sp.Y = ciInt(*o, "y");
    sp.Role = ciStr(*o, "role");
    sp.Nodes = ciInt(*o, "nodes");
    sp.Resource = ciStr(*o, "resource");
    sp.BonusPct = ciInt(*o, "bonus_pct");
    sp.Water = ciBool(*o, "water");
    sp.WaterPct = ciInt(*o, "water_pct");
    // Filed under the role that was asked for, whatever role the answer names.
    run->spots[role] = sp;
  });
}

std::optional<game::Entity> tutBuilding(playScene& s, const std::string& role) {
  auto p = s.player();
  if (!p || !s.cat || !s.m) return std::nullopt;
  tutorialRun& t = tutOf(s);
  // The remembered building is tried first, so the choice stays put when the player owns two of a
  // kind. If it is gone from the map, the search below picks another.
  if (auto it = t.bld.find(role); it != t.bld.end())
    if (auto e = s.m->Get(it->second)) return e;
  std::optional<game::Entity> found;
  const int64_t me = p->ID;
  const game::Catalog& cat = *s.cat;
  s.m->Each([&](const game::Entity& e) {
    if (!found && e.Class == "building" && e.Owner == me && cat.Role(e.Type) == role) found = std::move(e);
  });
  if (found) t.bld[role] = found->ID;
  return found;
}

void tutKeepSelected(playScene& s, const std::string& role) {
  if (auto b = tutBuilding(s, role); b && s.sel != b->ID) {
    s.sel = b->ID;
    s.selCell.ok = false;
  }
  if (s.g && s.g->cfg.Mobile) slot(playHook.raiseSheet, s);
}

std::vector<rect> tutBuildShow(playScene& s, const std::string& role) {
  // When the role's entry was drawn in the last frame and the menu is not minimised, there is
  // nothing more to light. Otherwise the whole panel is shown.
  if (tutMarks.contains("build:" + role) && !s.buildMin) return {};
  if (!s.g) return {};
  return {buildPanelRect(s, *s.g)};
}

double tutK(const playScene& s) { return std::max(1.0, s.g ? s.g->k : 1.0); }

rect tutCell(playScene& s, double x, double y) {
  if (!s.g) return {};
  const double k = tutK(s);
  const pt p = s.screenOf(x, y, mapRectN(*s.g));
  if (s.iso) {
    const double tw = isoScale * s.cell, th = tw / 2;
    return {(p.x - tw / 2) / k, (p.y - th / 2) / k, tw / k, th / k};
  }
  return {(p.x - s.cell / 2) / k, (p.y - s.cell / 2) / k, s.cell / k, s.cell / k};
}

bool tutIsTile(playScene& s, rect r) {
  if (!s.iso) return false;
  const double k = tutK(s);
  const double tw = isoScale * s.cell, th = tw / 2;
  // A tile is recognised by size alone, within half a pixel: at cell 48 and scale 1 that is 72 by
  // 36.
  return std::abs(r.w - tw / k) < 0.5 && std::abs(r.h - th / k) < 0.5;
}

rect tutMapRect(playScene& s) {
  if (!s.g) return {};
  const double k = tutK(s);
  const rect r = mapRectN(*s.g);
  return {r.x / k, r.y / k, r.w / k, r.h / k};
}

rect tutSideRect(playScene& s) {
  if (!s.g) return {};
  const double w = s.g->w, h = s.g->h;
  if (s.g->cfg.Mobile) {
    double top = h - 72;
    // With a height of 720 the open sheet spans 288 to 648. With no sheet the rectangle has no
    // height.
    if ((s.sel != 0 || s.selCell.ok) && slot(playHook.sheetWanted, s)) top = h - 72 - std::floor(h / 2);
    return {0, top, w, h - 72 - top};
  }
  const double x = s.panelLeft ? 0 : w - sidePanelW;
  if (deskFrames) {
    // Asking for the rectangle changes the scene here: the details are opened as well.
    s.detailsOpen = true;
    return {x, topBarH, sidePanelW, h - topBarH - panelFooterH};
  }
  return {x, topBarH, sidePanelW, h - topBarH};
}

rect tutVisibleN(playScene& s) {
  if (!s.g) return {};
  const rect mr = mapRectN(*s.g);
  const rect b = buildPanelRect(s, *s.g);
  const double right = (b.x + b.w) * tutK(s);
  // The build panel is cut off the left, but by no more than half the map. On a map from 0 to
  // 1000, a panel ending at 300 leaves 300 to 1000, one ending at 800 leaves 500 to 1000.
  const double x = std::max(mr.x, std::min(right, mr.x + mr.w / 2));
  return {x, mr.y, mr.x + mr.w - x, mr.h};
}

void tutCenter(playScene& s, double x, double y) {
  if (!s.g) return;
  const rect v = tutVisibleN(s);
  const pt r = s.relCell(v.x + v.w / 2, v.y + v.h / 2, mapRectN(*s.g));
  s.cx = x - r.x;
  s.cy = y - r.y;
}

void tutFit(playScene& s) {
  auto p = s.player();
  if (!p || p->Castles.empty() || !s.cat || !s.g) return;
  // The castle's cell, the radius on both sides and one spare cell beyond each: radius 5 gives 13.
  const double span = 2.0 * double(s.cat->Book.Castle.Radius) + 3;
  const rect v = tutVisibleN(s);
  s.cell = s.iso ? std::min(v.w / (1.5 * span), v.h / (0.75 * span)) : std::min(v.w / span, v.h / span);
  // The zoom is settled before centring, because tutCenter works with offsets in cells.
  s.clampZoom(mapRectN(*s.g), s.g->cfg.Mobile);
  tutCenter(s, p->Castles.front().X, p->Castles.front().Y);
}

void tutZoomTo(playScene& s, double x, double y) {
  if (!s.g) return;
  if (s.g->cfg.Mobile) {
    // The phone takes a fixed size, so repeated calls agree. The desktop branch multiplies, so two
    // calls take 48 to 55.2 and then 63.48, unless clamped.
    s.cell = 101.2 * tutK(s);
    if (s.iso) s.cell /= 1.5;
  } else {
    s.cell *= 1.15;
  }
  s.clampZoom(mapRectN(*s.g), s.g->cfg.Mobile);
  tutCenter(s, x, y);
}

}  // namespace qm::desk
