// The first fight: the race's military building (free while the player has
// none), a free first troop, and, when the server placed one, a Ruined
// creature near the castle that the troop walks up to and defeats.
#include <cmath>
#include <cstdlib>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/buildings/state.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/phone.h"
#include "internal/desk/shell/game.h"
#include "internal/desk/tutorial/steps.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

using nlohmann::json;

std::string buildingName(playScene& s) {
  const std::string& role = tutOf(s).view.Military;
  if (auto o = buildObject(s, role)) return o->Name;
  return role;
}

std::string troopName(playScene& s) {
  const int64_t unit = tutOf(s).view.Unit;
  if (s.cat)
    if (auto it = s.cat->Objects.find(unit); it != s.cat->Objects.end()) return it->second.Name;
  return "troop";
}

std::optional<game::Entity> troop(playScene& s) {
  const tutorialRun& t = tutOf(s);
  if (t.unitID == 0 || !s.m) return std::nullopt;
  return s.m->Get(t.unitID);
}

bool desktop(playScene& s) { return !(s.g && s.g->cfg.Mobile); }

// The phone's armed order mode ("move", "attack" or empty).
const std::string& orderMode(playScene& s) { return phoneOf(s).pmode; }

// The selection card's button for an order mode; none while it is not shown.
std::vector<rect> modeButton(playScene& s, std::string_view mode) {
  if (!s.g) return {};
  if (auto [shown, r] = phoneModeButton(s, *s.g, mode); shown) return {r};
  return {};
}

int64_t jint(const json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

std::vector<rect> troopCell(playScene& s) {
  if (auto u = troop(s)) return {tutCell(s, u->X, u->Y)};
  return {};
}

// The troop's cell while it is on the map, then the creature's while known.
std::vector<rect> fightShow(playScene& s) {
  std::vector<rect> r = troopCell(s);
  if (const auto& f = tutOf(s).foe) r.push_back(tutCell(s, double(f->X), double(f->Y)));
  return r;
}

}  // namespace

double tutSince(playScene& s) { return std::chrono::duration<double>(tutNow() - tutOf(s).enteredAt).count(); }

std::string trainMark(int64_t unitType) { return "train:" + std::to_string(unitType); }

void tutTrain(playScene& s, const game::Entity& b) {
  tutorialRun& t = tutOf(s);
  if (t.trained || t.training) return;
  t.training = true;
  std::weak_ptr<tutorialRun> held = s.tut;
  playScene* sp = &s;
  s.command("tutorial_train", {{"entity", b.ID}}, [held, sp](const game::Result& r) {
    auto run = held.lock();
    if (!run) return;
    run->training = false;
    if (!r.OK) {
      sp->sayBad(game::Sentence(r));
      return;
    }
    const json d = jsontext::Parse(r.Data);
    if (!d.is_object() || !d.contains("unit") || !d["unit"].is_object()) return;
    const json& u = d["unit"];
    const int64_t id = jint(u, "id");
    if (id == 0) return;
    run->unitID = id;
    run->trained = true;
    sp->refreshMe();
    const auto rv = u.find("ruined");
    if (rv != u.end() && rv->is_boolean() && rv->get<bool>() && run->view.Ruined) tutAskFoe(*sp);
  });
}

void tutAskFoe(playScene& s) {
  tutorialRun& t = tutOf(s);
  if (t.foeAsked || t.unitID == 0) return;
  t.foeAsked = true;
  std::weak_ptr<tutorialRun> held = s.tut;
  s.command("tutorial_ruined", {{"entity", t.unitID}}, [held](const game::Result& r) {
    auto run = held.lock();
    if (!run) return;
    const json d = r.OK ? jsontext::Parse(r.Data) : json();
    if (!d.is_object() || !d.contains("foe") || !d["foe"].is_object()) {
      run->foeFailed = true;
      return;
    }
    const json& f = d["foe"];
    run->foe = tutFoe{jint(f, "x"), jint(f, "y"), jint(f, "stand_x"), jint(f, "stand_y"), jint(f, "range")};
  });
}

void tutResumeFight(playScene& s, int64_t unitType) {
  tutorialRun& t = tutOf(s);
  if (t.unitID == 0) {
    auto p = s.player();
    int64_t found = 0;
    if (p && s.m)
      s.m->Each([&](const game::Entity& e) {
        if (!found && e.Class == "unit" && e.Owner == p->ID && e.Type == unitType) found = e.ID;
      });
    if (found == 0) {
      if (tutSince(s) > 20) t.foeFailed = true;
      return;
    }
    t.unitID = found;
    t.trained = true;
  }
  if (!t.foe) tutAskFoe(s);
}

void tutFitFight(playScene& s) {
  tutFit(s);
  if (desktop(s) && s.g) {
    s.cell *= 1.15;
    s.clampZoom(mapRectN(*s.g), false);
  }
  const auto& f = tutOf(s).foe;
  if (auto u = troop(s); u && f) tutCenter(s, double((u->X + f->X) / 2), double((u->Y + f->Y) / 2));
}

bool tutInRange(playScene& s) {
  auto u = troop(s);
  const auto& f = tutOf(s).foe;
  if (!u || !f) return false;
  return std::max(std::llabs(u->X - f->X), std::llabs(u->Y - f->Y)) <= f->Range;
}

bool tutArrived(playScene& s) {
  auto u = troop(s);
  return u && !u->Move && tutInRange(s);
}

void tutFindFoe(playScene& s) {
  tutorialRun& t = tutOf(s);
  auto p = s.player();
  if (!t.foe || t.foeID != 0 || !p || !s.m) return;
  for (const game::Entity& e : s.m->At(int32_t(t.foe->X), int32_t(t.foe->Y)))
    if (e.Class == "unit" && e.Owner != p->ID) {
      t.foeID = e.ID;
      return;
    }
}

bool tutFoeGone(playScene& s) {
  const tutorialRun& t = tutOf(s);
  return t.foeID != 0 && s.m && !s.m->Get(t.foeID);
}

void tutKeepUnit(playScene& s) {
  const tutorialRun& t = tutOf(s);
  if (t.unitID != 0 && s.sel != t.unitID) s.sel = t.unitID;
}

bool tutOrderAt(playScene& s, int x, int y) {
  if (s.dlg || !s.tut) return false;
  for (const rect& r : s.tut->orders)
    if (tutIsTile(s, r) ? inDiamond(r, x, y) : r.has(x, y)) return true;
  return false;
}

bool tutFreeBuild(playScene& s, std::string_view role) {
  if (!tutStepNow(s) || role.empty()) return false;
  const std::string& mil = s.tut->view.Military;
  return role == mil && !tutBuilding(s, mil);
}

bool tutFreeTrain(playScene& s, int64_t unitType) {
  const tutStep* st = tutStepNow(s);
  const tutorialRun* t = s.tut.get();
  return st && st->key == "mil.train" && t->entered && !t->trained && unitType == t->view.Unit;
}

std::string tutMoveText(playScene& s) {
  const tutorialRun& t = tutOf(s);
  if (!t.foe) return lang::T("tutorial_fight.the_creature_is_on_its_way");
  if (!desktop(s)) {
    if (orderMode(s) == "move") return lang::T("tutorial_fight.now_tap_the_lit_tile_phone");
    return lang::T("tutorial_fight.to_attack_it_your_s_must_phone", troopName(s), t.foe->Range);
  }
  return lang::T("tutorial_fight.to_attack_it_your_s_must", troopName(s), t.foe->Range,
                 lang::T("tutorial_fight.right_click"));
}

std::string tutAttackText(playScene& s) {
  if (tutArrived(s)) {
    if (!desktop(s)) {
      if (orderMode(s) == "attack") return lang::T("tutorial_fight.now_tap_the_creature_phone");
      return lang::T("tutorial_fight.now_attack_the_ruined_creature_phone");
    }
    return lang::T("tutorial_fight.now_attack_the_ruined_creature_it", lang::T("tutorial_fight.right_click"));
  }
  return lang::T("tutorial_fight.your_s_is_on_its_way_wait", troopName(s));
}

std::string tutWarnText(playScene&) { return lang::T("tutorial_fight.well_done_the_ruined_creature_is"); }

std::vector<tutStep> tutStepsFight(const tutView& v) {
  std::vector<tutStep> out;
  if (v.Military.empty() || v.Unit == 0) return out;
  const std::string mil = v.Military;
  const int64_t unit = v.Unit;
  {
    tutStep st;
    st.key = "mil.menu";
    st.text = [mil](playScene& s) {
      const std::string b = buildingName(s);
      return tutMenuText(s, lang::T("tutorial_fight.now_an_army_your_race_fights", b), mil, b);
    };
    st.show = [mil](playScene& s) { return tutBuildShow(s, mil); };
    st.click = [mil](playScene& s) { return tutMenuClick(s, mil); };
    st.enter = [](playScene& s) { buildOf(s).buildScroll = 0; };
    st.done = [mil](playScene& s) {
      const auto& b = buildOf(s).buildSel;
      return b && b->Role == mil;
    };
    out.push_back(std::move(st));
  }
  {
    tutStep st;
    st.key = "mil.spot";
    st.text = [mil](playScene& s) {
      if (tutPicking(s)) return lang::T("tutorial_steps.tap_the_green_tick_to_confirm");
      const std::string b = buildingName(s);
      const std::string lead = lang::T("tutorial_fight.this_is_your_town_map_again", b);
      if (tutOf(s).spots.contains(mil)) return lang::T("tutorial_steps.s_click_the_lit_tile_to_build", lead);
      if (tutSince(s) > 6) return lang::T("tutorial_steps.s_click_a_free_spot_near_your", lead, b);
      return lang::T("tutorial_steps.s_looking_for_the_best_spot", lead);
    };
    st.click = [mil](playScene& s) { return tutSpotClick(s, mil); };
    st.enter = [mil](playScene& s) {
      tutFit(s);
      tutAskSpot(s, mil);
    };
    st.keep = [mil](playScene& s) { tutSpotKeep(s, mil); };
    st.done = [mil](playScene& s) { return tutBuilding(s, mil).has_value(); };
    out.push_back(std::move(st));
  }
  {
    tutStep st;
    st.key = "mil.select";
    st.text = [](playScene& s) {
      return lang::T("tutorial_fight.your_s_is_built_and_ready", buildingName(s), troopName(s));
    };
    st.click = [mil](playScene& s) -> std::vector<rect> {
      if (auto b = tutBuilding(s, mil)) return {tutCell(s, b->X, b->Y)};
      return {};
    };
    st.enter = [](playScene& s) {
      buildOf(s).buildSel.reset();
      s.sel = 0;
      s.selCell.ok = false;
      tutFit(s);
    };
    st.keep = [mil](playScene& s) { tutSelectKeep(s, mil); };
    st.done = [mil](playScene& s) { return tutSelected(s, mil); };
    out.push_back(std::move(st));
  }
  {
    tutStep st;
    st.key = "mil.train";
    st.text = [](playScene& s) {
      return lang::T("tutorial_fight.this_is_the_s_panel_under", buildingName(s), troopName(s));
    };
    st.show = [](playScene& s) { return std::vector<rect>{tutSideRect(s)}; };
    st.click = [unit](playScene& s) -> std::vector<rect> {
      if (auto it = tutMarks.find(trainMark(unit)); it != tutMarks.end()) return {it->second};
      return {tutSideRect(s)};
    };
    st.keep = [mil](playScene& s) { tutKeepSelected(s, mil); };
    st.done = [](playScene& s) { return tutOf(s).trained; };
    out.push_back(std::move(st));
  }
  if (!v.Ruined) {
    tutStep st;
    st.key = "mil.trained";
    st.next = lang::Text("tutorial_steps.next");
    st.text = [](playScene& s) { return lang::T("tutorial_fight.your_first_troop_is_ready_it", troopName(s)); };
    out.push_back(std::move(st));
    return out;
  }
  {
    tutStep st;
    st.key = "mil.unit";
    st.text = [](playScene& s) {
      return lang::T("tutorial_fight.your_s_has_appeared_beside_the", troopName(s), buildingName(s));
    };
    st.click = [](playScene& s) { return troopCell(s); };
    st.enter = [unit](playScene& s) {
      tutResumeFight(s, unit);
      buildOf(s).buildSel.reset();
      s.sel = 0;
      s.selCell.ok = false;
    };
    st.keep = [unit](playScene& s) {
      tutResumeFight(s, unit);
      tutFit(s);
      if (auto u = troop(s)) tutZoomTo(s, u->X, u->Y);
    };
    st.done = [](playScene& s) {
      const tutorialRun& t = tutOf(s);
      return t.foeFailed || (t.unitID != 0 && s.sel == t.unitID);
    };
    out.push_back(std::move(st));
  }
  {
    tutStep st;
    st.key = "mil.move";
    st.text = tutMoveText;
    st.show = fightShow;
    st.click = [](playScene& s) -> std::vector<rect> {
      if (desktop(s)) return {};
      const tutorialRun& t = tutOf(s);
      if (!t.foe || tutInRange(s)) return {};
      if (s.sel != t.unitID) return troopCell(s);
      if (orderMode(s) == "move") return {tutCell(s, double(t.foe->StandX), double(t.foe->StandY))};
      return modeButton(s, "move");
    };
    st.order = [](playScene& s) -> std::vector<rect> {
      const tutorialRun& t = tutOf(s);
      if (!desktop(s) || !t.foe || tutInRange(s)) return {};
      return {tutCell(s, double(t.foe->StandX), double(t.foe->StandY))};
    };
    st.keep = [unit](playScene& s) {
      tutResumeFight(s, unit);
      tutKeepUnit(s);
      tutFitFight(s);
      const tutorialRun& t = tutOf(s);
      if (!desktop(s) && t.foe) tutZoomTo(s, double(t.foe->StandX), double(t.foe->StandY));
    };
    st.done = [](playScene& s) {
      const tutorialRun& t = tutOf(s);
      if (t.foeFailed) return true;
      auto u = troop(s);
      if (!u || !t.foe) return false;
      if (u->Move) return true;
      return tutInRange(s);
    };
    out.push_back(std::move(st));
  }
  {
    tutStep st;
    st.key = "mil.attack";
    st.text = tutAttackText;
    st.show = fightShow;
    st.click = [](playScene& s) -> std::vector<rect> {
      if (desktop(s)) return {};
      const tutorialRun& t = tutOf(s);
      if (!t.foe || !tutArrived(s)) return {};
      if (s.sel != t.unitID) return troopCell(s);
      if (orderMode(s) == "attack") return {tutCell(s, double(t.foe->X), double(t.foe->Y))};
      return modeButton(s, "attack");
    };
    st.order = [](playScene& s) -> std::vector<rect> {
      const tutorialRun& t = tutOf(s);
      if (!desktop(s) || !t.foe || !tutArrived(s)) return {};
      return {tutCell(s, double(t.foe->X), double(t.foe->Y))};
    };
    st.keep = [unit](playScene& s) {
      tutResumeFight(s, unit);
      tutKeepUnit(s);
      tutFitFight(s);
      const tutorialRun& t = tutOf(s);
      if (!desktop(s) && t.foe) tutZoomTo(s, double(t.foe->X), double(t.foe->Y));
      tutFindFoe(s);
    };
    st.done = [](playScene& s) { return tutOf(s).foeFailed || tutFoeGone(s); };
    out.push_back(std::move(st));
  }
  {
    tutStep st;
    st.key = "mil.warn";
    st.next = lang::Text("tutorial_steps.next");
    st.text = tutWarnText;
    st.show = [](playScene& s) { return std::vector<rect>{tutMapRect(s)}; };
    out.push_back(std::move(st));
  }
  return out;
}

}  // namespace qm::desk
