/*
 * Lets the player pick two sides from the catalogue, sends them to the world as a "combat_sim"
 * command and shows the answer as a fight dialog. Each frame the pop-up walks its dropdowns again
 * and derives both sides from them; a unit's numbers come from the catalogue, a building's from a
 * lookup with the same command. Answers arrive later through callbacks, which write to the
 * simState held by the army state, and the next frame reads them there. That state must exist
 * before a column is drawn or a simulation is run.
 */
#include "internal/desk/army/combatsim.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/game/attack.h"
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/army/combatlog.h"
#include "internal/desk/army/readers.h"
#include "internal/desk/army/troops.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

// ---- the lists ----

std::vector<int64_t> simRaces(const game::Catalog& cat) {
  // The set removes duplicates and sorts the ids, so the dropdown keeps one order whatever the
  // order of the catalogue.
  std::set<int64_t> races;
  for (const auto& [id, o] : cat.Objects)
    if (o.Kind == "unit" && o.Buildable && o.Race > 0) races.insert(o.Race);
  return {races.begin(), races.end()};
}

// An empty kind means every kind. The pointers lead into the catalogue itself, so they hold only
// as long as its objects do.
std::vector<const game::CatObject*> simUnits(const game::Catalog& cat, int64_t race, std::string_view kind,
                                             bool forAttack) {
  std::vector<const game::CatObject*> out;
  for (const auto& [id, o] : cat.Objects) {
    // Units without stats are dropped here, which lets the attack check below and the sort rely on
    // complete objects.
    if (o.Kind != "unit" || !o.Buildable || o.Race != race || !o.Stats) continue;
    const std::string k = cat.UnitKind(id);
    if (k.empty() || k == "Castle unit") continue;
    if (!kind.empty() && k != kind) continue;
    // A unit that cannot strike is left out for the attacker but can still be chosen as a
    // defender.
    if (forAttack && o.Stats->Attack <= 0) continue;
    out.push_back(&o);
  }
  // Tier comes first and the id settles ties, so a unit with a lower id can stand after one with a
  // higher id.
  std::stable_sort(out.begin(), out.end(), [&](const game::CatObject* a, const game::CatObject* b) {
    const int64_t ta = cat.UnitTier(a->ID), tb = cat.UnitTier(b->ID);
    return ta != tb ? ta < tb : a->ID < b->ID;
  });
  return out;
}

std::vector<std::string> simUnitKinds(const game::Catalog& cat, int64_t race, bool forAttack) {
  std::set<std::string> seen;
  for (const game::CatObject* o : simUnits(cat, race, "", forAttack)) seen.insert(cat.UnitKind(o->ID));
  std::vector<std::string> out;
  // The set would give alphabetical order; this list sets the order shown. A kind missing from it
  // is not offered, even if simUnits returns units of that kind.
  for (const char* k : {"Infantry", "Archer", "Cavalry", "Science", "Siege"})
    if (seen.contains(k)) out.push_back(k);
  return out;
}

std::vector<const game::CatObject*> simBuildings(const game::Catalog& cat, int64_t race) {
  std::vector<const game::CatObject*> out;
  // Buildings without a role and the castle cannot be picked as targets.
  for (const auto& [id, o] : cat.Objects)
    if (o.Kind == "building" && o.Buildable && o.Race == race && !o.Role.empty() && o.Role != "castle")
      out.push_back(&o);
  std::stable_sort(out.begin(), out.end(),
                   [](const game::CatObject* a, const game::CatObject* b) { return a->Name < b->Name; });
  return out;
}

// Looks the unit up in the list of what the lab trains; rules without a "lab" entry have no lab
// units. The answer decides whether a level is asked for, applied and sent.
bool simIsLab(const game::Catalog& cat, int64_t unit) {
  auto it = cat.Book.Training.TrainableAt.find("lab");
  return it != cat.Book.Training.TrainableAt.end() &&
         std::find(it->second.begin(), it->second.end(), unit) != it->second.end();
}

int64_t simMaxLevel(const game::Catalog& cat) {
  const int64_t m = cat.Book.XP.Lab.MaxLevel;
  // A zero or negative maximum counts as none. The result is at least 1, which the clamp in
  // simUnitSide needs for a valid range.
  return m > 0 ? std::min(m, simLevelLimit) : 3;
}

int64_t simInt(std::string_view v) {
  int64_t n = 0;
  const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // from_chars reports success as soon as it has read some digits, so the end must be checked too:
  // "12x" would otherwise give 12. Overflow also gives 0, which the callers read as nothing
  // chosen.
  return ec == std::errc() && p == v.data() + v.size() ? n : 0;
}

// Gives nothing for an unknown unit or one without stats. The level counts for lab units only;
// other units stay at level 1 with their base numbers, whatever is passed.
std::optional<simSide> simUnitSide(const game::Catalog& cat, int64_t unit, int64_t level) {
  const game::CatObject* o = cat.Object(unit);
  if (!o || !o->Stats) return std::nullopt;
  simSide s;
  s.name = plainName(o->Name);
  s.id = unit;
  s.race = o->Race;
  s.level = 1;
  s.hp = o->Stats->MaxHP;
  s.nrg = o->Stats->MaxEnergy;
  if (simIsLab(cat, unit)) {
    s.lab = true;
    // Brings a level outside the rules into range, so 0 becomes 1.
    s.level = std::clamp<int64_t>(level, 1, simMaxLevel(cat));
    const int64_t pct = labNumbers(&cat).first;
    // Growth compounds by level: 100 hit points at 10% and level 3 give 100 × 1.1 × 1.1 = 121.
    s.hp = labStatOf(s.hp, s.level, pct);
    s.nrg = labStatOf(s.nrg, s.level, pct);
  }
  return s;
}

std::vector<cardTile> simCardTiles(playScene& s, const simSide& side) {
  if (side.building)
    return {{"hp", fmtNum(side.hp) + " / " + fmtNum(side.hp)}, {"defense", std::to_string(side.def)}};
  // A temporary entity at full health and energy lets the simulator show the same tiles as a real
  // unit's card.
  game::Entity e;
  e.Type = int32_t(side.id);
  e.Class = "unit";
  // The entity's fields have 32 bits while the side counts in 64, and a high lab level can
  // multiply the base many times. Clamping before the cast keeps a large number from wrapping.
  e.HP = e.MaxHP = int32_t(std::clamp<int64_t>(side.hp, 0, INT32_MAX));
  e.Energy = e.MaxEnergy = int32_t(std::clamp<int64_t>(side.nrg, 0, INT32_MAX));
  e.Level = int32_t(side.level);
  if (side.lab && s.cat) e.LabMax = int32_t(simMaxLevel(*s.cat));
  return unitCardTiles(s, true, e);
}

// ---- the pop-up ----

namespace {

// Puts an empty "choose" entry first and returns a value only if it is among the current options.
// A stored choice that is no longer on the list therefore counts as no choice.
std::string simDrop(pane& p, const std::string& id, std::string_view caption, const std::vector<opt>& opts) {
  std::vector<opt> all{{"", lang::T("combatsim.choose")}};
  all.insert(all.end(), opts.begin(), opts.end());
  const dropResult r = p.dropdownIcons(id, caption, all, "", nullptr);
  p.nl();
  for (const opt& o : opts)
    if (o.v == r.value) return r.value;
  return {};
}

// Falls back to a label with the race's number while the scene has no graphics or assets.
std::string raceLabel(playScene& s, int64_t race) {
  if (!s.g || !s.g->assets) return lang::T("combatlog.race_d", race);
  return s.g->assets->RaceName(int(race));
}

void simAskBuilding(playScene& s, int64_t building, int64_t level, const std::string& key) {
  // Marked before sending, because the column is drawn again each frame and would repeat the order
  // until the answer came.
  armyOf(s).sim->asked[key] = true;
  s.command("combat_sim", json{{"sim", {{"def_building", true}, {"def_type", building}, {"def_level", level}}}},
            [&s, key](const game::Result& r) {
              simState& st = *armyOf(s).sim;
              // A refusal is asked again on the next frame; an answer without a
              // readable defender leaves the key asked and the side incomplete.
              if (!r.OK) {
                st.asked.erase(key);
                st.msg = game::Sentence(r);
                return;
              }
              const json j = jsontext::Parse(r.Data);
              const json& d = loose::at(j, "defender");
              if (!d.is_object()) return;
              simSide side;
              side.name = plainName(loose::stringOnly(d, "name"));
              side.race = loose::integer(d, "race");
              side.level = loose::integer(d, "level");
              side.hp = loose::integer(d, "hp");
              side.def = loose::integer(d, "defense");
              side.building = true;
              // Stored under the building and level that were asked for, not under what the answer
              // says. The id is left unset here; simSideOf fills it in.
              st.bld[key] = side;
            });
}

// Turns a pick into a side, or into nothing while a choice is missing or a building's numbers are
// not there yet. For a building it also starts the lookup, under a key such as "11:2" for building
// 11 at level 2.
std::optional<simSide> simSideOf(playScene& s, const simPick& pk, bool attacker) {
  simState& st = *armyOf(s).sim;
  const game::Catalog& cat = *s.cat;
  if (pk.kind == "building") {
    if (pk.building == 0 || pk.level == 0) return std::nullopt;
    const std::string key = fmt::format("{}:{}", pk.building, pk.level);
    if (auto it = st.bld.find(key); it != st.bld.end()) {
      // Works on a copy, so the stored answer is not changed by adding the id.
      simSide side = it->second;
      side.id = pk.building;
      return side;
    }
    if (!st.asked.contains(key)) simAskBuilding(s, pk.building, pk.level, key);
    return std::nullopt;
  }
  (void)attacker;
  if (pk.unit == 0) return std::nullopt;
  // A lab unit is incomplete without a level, while 0 is normal for other units.
  if (simIsLab(cat, pk.unit) && pk.level == 0) return std::nullopt;
  return simUnitSide(cat, pk.unit, pk.level);
}

// Draws one dropdown after another and returns at the first one without a choice, so later
// questions appear only once the earlier ones are answered. The pick is filled along the way and
// handed to simSideOf at the end.
std::optional<simSide> simColumn(playScene& s, pane& p, const std::string& title, const std::string& tag, simPick& pk,
                                 bool attacker) {
  const game::Catalog& cat = *s.cat;
  p.h3(title);
  // All choices are read again from the dropdowns, so nothing of an earlier unit or building
  // lingers. The neutralizer flag alone is carried over: its checkbox is drawn afterwards, in
  // simDetails, and takes the old value as input.
  pk = simPick{.neutral = pk.neutral};
  std::vector<opt> races;
  for (int64_t r : simRaces(cat)) races.push_back({std::to_string(r), raceLabel(s, r)});
  pk.race = simInt(simDrop(p, "sim." + tag + ".race", lang::T("combatsim.race"), races));
  if (pk.race == 0) return std::nullopt;
  // The race is part of the ids that follow, and the kind, unit or building is added further down,
  // as in "sim.d.3.blevel.11". Each branch thus has its own stored choice, and going back to a
  // race finds the earlier one again.
  const std::string P = fmt::format("sim.{}.{}", tag, pk.race);
  if (attacker) {
    pk.kind = "unit";
  } else {
    pk.kind = simDrop(p, P + ".kind", lang::T("combatsim.target"),
                      {{"unit", lang::T("combatsim.unit")}, {"building", lang::T("combatsim.building")}});
    if (pk.kind.empty()) return std::nullopt;
  }
  if (pk.kind == "building") {
    std::vector<opt> bs;
    for (const game::CatObject* o : simBuildings(cat, pk.race)) bs.push_back({std::to_string(o->ID), plainName(o->Name)});
    pk.building = simInt(simDrop(p, P + ".building", lang::T("combatsim.building_choice"), bs));
    if (pk.building == 0) return std::nullopt;
    pk.level = simInt(simDrop(p, fmt::format("{}.blevel.{}", P, pk.building), lang::T("combatsim.level"),
                              {{"1", "1"}, {"2", "2"}, {"3", "3"}}));
    if (pk.level == 0) return std::nullopt;
    return simSideOf(s, pk, attacker);
  }
  std::vector<opt> kinds;
  // The value stays the catalogue's own word, because simUnits compares with it; only the label is
  // translated.
  for (const std::string& k : simUnitKinds(cat, pk.race, attacker)) kinds.push_back({k, lang::Of(k)});
  pk.typ = simDrop(p, P + ".type", lang::T("combatsim.type"), kinds);
  if (pk.typ.empty()) return std::nullopt;
  std::vector<opt> us;
  for (const game::CatObject* o : simUnits(cat, pk.race, pk.typ, attacker))
    us.push_back({std::to_string(o->ID), lang::T("combatsim.tier_d_s", cat.UnitTier(o->ID), plainName(o->Name))});
  pk.unit = simInt(simDrop(p, P + ".unit." + pk.typ, lang::T("combatsim.tier"), us));
  if (pk.unit == 0) return std::nullopt;
  if (simIsLab(cat, pk.unit)) {
    std::vector<opt> ls;
    for (int64_t l = 1; l <= simMaxLevel(cat); ++l) ls.push_back({std::to_string(l), std::to_string(l)});
    pk.level = simInt(simDrop(p, fmt::format("{}.ulevel.{}", P, pk.unit), lang::T("combatsim.level"), ls));
    if (pk.level == 0) return std::nullopt;
  }
  return simSideOf(s, pk, attacker);
}

void simDetails(playScene& s, pane& p, const std::optional<simSide>& side, bool attacker, simPick& pk) {
  simState& st = *armyOf(s).sim;
  p.h3(lang::T("combatsim.details"));
  if (!side) return p.dim(lang::T("combatsim.finish_choices"));
  // The level is named only where the player chose one: for lab units and buildings.
  const std::string title =
      side->lab || side->building ? lang::T("combatsim.name_level_d", side->name, side->level) : side->name;
  p.textBlockW(title, 14, colText, p.w);
  p.nl();
  if (!side->building) {
    const std::string label = s.cat->UnitLabel(side->id);
    if (!label.empty()) p.dim(label);
  }
  const std::vector<cardTile> tiles = simCardTiles(s, *side);
  // Two tiles share a row of 30, and an odd one still takes a full row: 5 tiles need 3 × 30 + 18 =
  // 108. The space is reserved even when the tiles are scrolled out of view and not drawn.
  const rect at = p.place(sidePanelW, std::ceil(double(tiles.size()) / 2) * 30 + 18);
  if (p.vis(at)) drawUnitCardTiles(s, p.dst, tiles, at.x - 18, at.y, sidePanelW);
  p.nl();
  if (attacker) {
    const int64_t bonus = s.cat->Book.Empires.Heroes.AttackBonusPct;
    st.hero = p.checkbox("combatsim.hero",
                         bonus > 0 ? lang::T("combatsim.attack_hero_d", bonus) : lang::T("combatsim.attack_hero"),
                         st.hero);
  }
  // For a building the box is not drawn and the flag keeps its last value, which simFields still
  // sends.
  if (!side->building)
    pk.neutral = p.checkbox(attacker ? "combatsim.neutral.a" : "combatsim.neutral.d", lang::T("combatsim.neutralizer"),
                            pk.neutral);
}

}  // namespace

void openCombatSim(playScene& s) {
  armyState& a = armyOf(s);
  // Created once and kept, so reopening the pop-up finds the building answers, the keys already
  // asked and the last message.
  if (!a.sim) a.sim = std::make_shared<simState>();
  auto pop = std::make_shared<playPop>();
  pop->key = "combatsim";
  pop->title = lang::T("combatsim.title");
  pop->tall = 760;
  pop->draw = [&s](pane& p) { drawCombatSim(s, p); };
  s.pop = pop;
}

void drawCombatSim(playScene& s, pane& p) {
  armyState& a = armyOf(s);
  // Repeated here because the columns below use the state without checking that it exists.
  if (!a.sim) a.sim = std::make_shared<simState>();
  simState& st = *a.sim;
  if (!s.cat) return p.dim(lang::T("combatsim.loading"));
  p.textBlockW(lang::T("combatsim.intro"), 14, colDim, p.w);
  p.nl();
  p.gap(6);
  const double fullW = p.w, fullInd = p.ind;
  // From a width of 600 the columns stand side by side with a gap of 24: 760 gives 368 for each.
  // Below that they are stacked at full width.
  const bool wide = fullW >= 600;
  const double colW = wide ? (fullW - 24) / 2 : fullW;
  p.w = colW;
  const double top = p.cy;
  std::optional<simSide> att = simColumn(s, p, lang::T("combatsim.attacker"), "a", st.att, true);
  simDetails(s, p, att, true, st.att);
  p.nl();
  const double attBottom = p.cy;
  if (wide) {
    // Goes back to the top for the second column, which is why the bottom of the first was kept
    // above.
    p.cy = top;
    p.ind = fullInd + colW + 24;
  }
  std::optional<simSide> def = simColumn(s, p, lang::T("combatsim.defender"), "d", st.def, false);
  simDetails(s, p, def, false, st.def);
  p.nl();
  // Continues below the taller column; otherwise the button could land on the attacker's details.
  if (wide) p.cy = std::max(p.cy, attBottom);
  // The full width must be restored before the button is centred: 760 puts it at (760 - 220) / 2 =
  // 270.
  p.w = fullW, p.ind = fullInd;
  p.nl();
  p.gap(10);
  p.cx = std::max(0.0, (p.w - 220) / 2);
  const bool ready = att && def && !st.busy;
  // ready is tested again beside the button, so both sides are known to be present when they are
  // dereferenced.
  if (p.button(lang::T("combatsim.simulate"), ready, "good") && ready) simRun(s, *att, *def);
  p.nl();
  if (!st.msg.empty()) p.textBlockW(st.msg, 14, colBad, p.w);
}

json simFields(const simState& st, const simSide& att, const simSide& def) {
  json sim{{"fight", true},
           {"att_type", att.id},
           {"att_level", att.lab ? att.level : 0},
           {"att_hero", st.hero},
           {"att_neutralizer", st.att.neutral},
           // The flag is hidden for a building defender but still sent as last
           // set: the world decides what it means there.
           {"def_neutralizer", st.def.neutral}};
  if (def.building) {
    sim["def_building"] = true;
    sim["def_type"] = def.id;
    sim["def_level"] = def.level;
  } else {
    sim["def_type"] = def.id;
    sim["def_level"] = def.lab ? def.level : 0;
  }
  return sim;
}

void simRun(playScene& s, const simSide& att, const simSide& def) {
  simState& st = *armyOf(s).sim;
  st.busy = true;
  st.msg.clear();
  // The names are copied for the callback, since the two sides are locals of the drawing function
  // and gone when the answer arrives.
  const std::string an = att.name, dn = def.name;
  s.command("combat_sim", json{{"sim", simFields(st, att, def)}}, [&s, an, dn](const game::Result& r) {
    simState& st = *armyOf(s).sim;
    // Cleared before any of the returns below, so a refused or unreadable answer also frees the
    // button.
    st.busy = false;
    if (!r.OK) {
      st.msg = game::Sentence(r);
      return;
    }
    const json j = jsontext::Parse(r.Data);
    const json& rep = loose::at(j, "report");
    const json& blows = loose::at(j, "blows");
    std::optional<game::AttackReport> decoded;
    if (rep.is_object())
      if (auto d = game::ParseAttackReport(rep.dump())) decoded = *d;
    // The report and a whole number of blows are both required; with one of them missing, the
    // message replaces the dialog.
    if (!decoded || !blows.is_number_integer()) {
      st.msg = lang::T("combatsim.unreadable");
      return;
    }
    showSimCombat(s, an, dn, *decoded, loose::integer(blows));
  });
}

void showSimCombat(playScene& s, const std::string& attacker, const std::string& target, const game::AttackReport& r,
                   int64_t blows) {
  std::vector<std::shared_ptr<fightRow>> rows = combatRows(r, sceneRaceName(s));
  // The row makes sense only for a target that survived. An empty list means that the report had
  // no fight detail, and it is passed on empty instead of holding this row alone.
  if (!rows.empty() && blows > 0 && !r.TargetKilled)
    rows.push_back(std::make_shared<fightRow>(
        fightRow{"", lang::T("combatsim.blows_to_destroy_d_s", blows, target), {},
                 {std::make_shared<nameMark>(nameMark{target, colBad})}}));
  openFightDialog(s, lang::T("combatsim.the_simulated_fight"), std::move(rows), attacker, target, r);
}

}  // namespace qm::desk
