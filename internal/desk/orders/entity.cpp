// Which sections the action column shows for a selected entity, in their
// order, and the sections of the player's own buildings: the construction
// bar and the upgrade row.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/sections.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/orders/terraform.h"
#include "internal/desk/orders/terrain.h"
#include "internal/desk/play/buildvillage.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/play/village_overview.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

constexpr RGBA kBeingBuiltBar{74, 122, 58, 255};
// The tower is recognised by this catalog type, unlike the buildings below that are told apart by
// their role.
constexpr int32_t kEmpireTowerType = 332;

bool isSiteRole(const std::string& role) {
  return role == "windmill" || role == "gold_mine" || role == "iron_mine" || role == "sawmill";
}

// The staff powers of the column ("Finish now", "Fire now", "Fill energy",
// the timers of others' buildings and the take-over) are the world's
// "admin_finish" and town orders, which it carries out only for a super
// administrator signed in with two-factor: a world role of any level gets
// none of these buttons, since each would only be refused.
bool columnStaff(const playScene& s) { return staffSuperAdmin(s); }

// The area is a square with its edges included. With the castle at 6,6 and r = 5 the cell 11,1 is
// inside and 12,6 is not. Widening to 64 bits before the subtraction keeps far-apart coordinates
// from overflowing.
bool inCastleArea(int32_t x, int32_t y, int32_t cx, int32_t cy, int64_t r) {
  return std::abs(int64_t(x) - cx) <= r && std::abs(int64_t(y) - cy) <= r;
}

// The upgrade row of an own building below level 3.
void upgradeRow(playScene& s, panel& p, const game::CatObject& o, const game::Entity& b, bool castleFound,
                const game::Entity& castle) {
  // Besides leaving out level 3, the level test guards the index below: level 1 reads entry 0 and
  // level 2 entry 1. Any other level would read a wrong entry.
  if (o.Role == "castle" || !s.cat || (b.Level != 1 && b.Level != 2)) return;
  auto up = s.cat->Upgrades.find(o.Role);
  if (up == s.cat->Upgrades.end()) return;
  const game::Upgrade& u = up->second[size_t(b.Level - 1)];
  const int next = b.Level + 1;
  game::Resources cost = u.Cost;
  // The scout tower's price also depends on its bonus, so the table's cost is replaced; its
  // seconds and tech still come from the table.
  if (o.Role == "scout_tower") cost = s.cat->ScoutTowerUpgradeCost(b.Bonus, next);

  const std::string why = upgradeReason(s, u, b, castleFound, castle);
  // Has to be set before item draws the row, since it is what a click on the row's details tab
  // runs. It is null when no openInfo hook is set.
  p.info = cardAction(s, upgradeCard(o.Role, next, b.Water, b.Bonus));
  if (item(p, lang::T("actions.upgrade_to_level_d", next), cost, fmtDur(u.Seconds), why.empty(), why))
    s.command("upgrade", nlohmann::json{{"entity", b.ID}}, s.afterOrder(lang::T("actions.upgrading_the_s", plainText(o.Name)), b.ID));
  // The hook is tested first, so the list of changes is worked out only when something will show
  // it.
  if (playHook.markUpgradeTip) {
    const std::vector<changeLine> lines = slot(playHook.upgradeChanges, s, o.Role, int(b.Level), b.Water);
    playHook.markUpgradeTip(s, lang::T("actions.at_level_d", next), lines, ordersOf(s).lastItem);
  }
}

}  // namespace

// The card makers fill infoState by position, so a change to the order of its members must be
// carried through all of them. The level here is the one to be reached: a level 2 sawmill passes
// 3.
infoState upgradeCard(const std::string& buildingRole, int nextLevel, bool water, int bonus) {
  return {"upgrade", 0, "", nextLevel, buildingRole, water, bonus};
}
infoState workerCard(int kind) { return {"worker", kind, "", 0, "", false, 0}; }
infoState settlerCard() { return {"settler", 0, "", 0, "", false, 0}; }
infoState troopCard(int64_t type, const std::string& trainedAt) { return {"troop", type, trainedAt, 0, "", false, 0}; }

// The returned function keeps a pointer to the scene, so it must not outlive it. The card is moved
// into the function and so stays valid after the frame that made it.
std::function<void()> cardAction(playScene& s, infoState card) {
  if (!playHook.openInfo) return nullptr;
  playScene* sp = &s;
  return [sp, card = std::move(card)] { slot(playHook.openInfo, *sp, card); };
}

// The first reason that applies wins, and an empty text means the upgrade may go. A building with
// both a training queue and research reports the training. castle is read only when castleFound is
// true, so callers may pass an empty entity otherwise.
std::string upgradeReason(playScene& s, const game::Upgrade& u, const game::Entity& b, bool castleFound,
                          const game::Entity& castle) {
  if (u.Tech != 0 &&
      (!castleFound || std::find(castle.Techs.begin(), castle.Techs.end(), int32_t(u.Tech)) == castle.Techs.end()))
    return lang::T("actions.needs_s", techName(s, u.Tech));
  const int64_t gate = ordersOf(s).ritualGate;
  if (gate != 0 && b.ID == gate) return lang::T("keeper.ritual_in_progress");
  if (b.Queue > 0) return lang::T("actions.upgrade_busy_training");
  // Research that is only waiting blocks the upgrade just like research that is running.
  if (b.Research != 0 || !b.ResearchQ.empty()) return lang::T("actions.upgrade_busy_researching");
  return {};
}

// Without a catalog the radius is 0, which leaves just the castles' own cells; a player without
// castles has no territory.
bool inMyTerritory(const playScene& s, const game::Player& p, int32_t x, int32_t y) {
  const int64_t r = s.cat ? s.cat->Book.Castle.Radius : 0;
  return std::any_of(p.Castles.begin(), p.Castles.end(), [&](const game::XY& c) { return inCastleArea(x, y, c.X, c.Y, r); });
}

std::string techName(const playScene& s, int64_t id) {
  if (s.cat)
    if (const game::Tech* t = s.cat->TechByID(id)) return t->Name;
  return lang::T("actions.tech_d", id);
}

// The order of the tests decides the column, as several branches return early. Nature in the
// player's own area is handled before the catalog lookup, so it gets its sections even when its
// type is not in the catalog.
void entityActions(playScene& s, panel& p, const game::Entity& e) {
  slot(playHook.adminMoveButton, s, p, e);
  const game::Player* me = p.me.get();
  if (e.Class == "nature" && me && inMyTerritory(s, *me, e.X, e.Y)) {
    natureActions(s, p, e);
    terraformButton(s, p, e);
    return;
  }
  const game::CatObject* o = s.cat ? s.cat->Object(e.Type) : nullptr;
  // Nature outside the player's area ends here, with nothing but the hook called at the top.
  if (!o || e.Class == "nature" || e.Class == "reservation") return;
  if (columnStaff(s) && e.MaxEnergy > 0) slot(playHook.fillEnergyRow, s, p, e);
  // Ownership is tested only further down, so this section also comes up for units of other
  // players.
  if (e.Class == "unit") slot(playHook.unitTrip, s, p, e);
  // The bunker and tower panels do not return: the ordinary sections for the entity follow below
  // them.
  if (slot(playHook.isMyEmpireBunker, s, e)) slot(playHook.bunkerPanel, s, p, e);
  // A tower belongs to the player's empire when the tag in its name matches. The test for an empty
  // Empire keeps a player without one from matching a name that yields an empty tag.
  if (e.Class == "building" && e.Type == kEmpireTowerType && me && !me->Empire.empty() &&
      empireTagOf(e.Name) == me->Empire)
    slot(playHook.towerPanel, s, p, e);
  if (slot(playHook.commandsHero, s, e)) {
    slot(playHook.heroPanel, s, p, e);
    return;
  }
  if (e.Class == "unit" && o->Role == "transport") transportPanel(s, p, e);
  if (slot(playHook.isMyEmpireStructure, s, e)) {
    slot(playHook.empireStructurePanel, s, p, e);
    activitySection(s, p, e);
    return;
  }
  // Runs before the owner test, so a building this hook claims never reaches buildingActions, even
  // when the player owns it.
  if (slot(playHook.isMyEmpireBuilding, s, e)) {
    slot(playHook.empireBuildingPanel, s, p, e);
    activitySection(s, p, e);
    return;
  }
  if (me && e.Owner == me->ID) {
    if (e.Class == "unit") {
      p.heading(lang::T("actions.orders"));
      p.note(lang::T("actions.right_click_a_free_cell_to"), colDim);
      if (o->Role == "potionist")
        slot(playHook.potionistNote, s, p, e);
      else if (o->Role == "thief")
        p.note(lang::T("actions.thief_orders"), colDim);
      else if (o->Role == "king")
        p.note(lang::T("actions.king_orders"), colDim);
      else
        p.note(lang::T("actions.right_click_an_enemy_unit_or"), colDim);
      slot(playHook.unitXP, s, p, e);
      loadActions(s, p, e);
      slot(playHook.donateXPSection, s, p, e);
      if (o->Role == "keeper") keeperPanel(s, p, e);
    } else if (e.Class == "building") {
      gateRitualNote(s, p, e);
      slot(playHook.adminReleaseButton, s, p, e);
      queueStatusLine(s, p, e);
      buildingActions(s, p, *o, e);
      moveDemolishRow(s, p, *o, e);
    }
    activitySection(s, p, e);
    return;
  }
  // Reached for everything not claimed above, and also for the player's own things while p.me is
  // still null.
  p.heading(lang::T("actions.not_yours"));
  p.note(lang::T("actions.with_one_of_your_units_selected"), colDim);
  slot(playHook.loyaltyPanel, s, p, *o, e);
  if (columnStaff(s)) {
    slot(playHook.adminTimers, s, p, e);
    slot(playHook.adminTakeoverButton, s, p, e);
  }
  activitySection(s, p, e);
}

void buildingActions(playScene& s, panel& p, const game::CatObject& o, const game::Entity& b) {
  // The time left is measured on the server's clock, so without a map the building is treated as
  // finished.
  if (b.ReadyAt > 0 && s.m) {
    const int64_t ms = b.ReadyAt - s.m->ServerNow();
    // Rounds up, so 200 ms gives (200 + 999) / 1000 = 1 and the site stays under construction
    // until the last millisecond has passed.
    const int64_t left = ms <= 0 ? 0 : (ms + 999) / 1000;
    if (left > 0) {
      p.heading(lang::T("actions.being_built"));
      // Taking at least left keeps the bar's share between 0 and 1 when the server's time is
      // longer than the catalog's: with 60 in the catalog and 90 left the total is 90 and the bar
      // is empty; with 15 left it is 1 - 15/60 = 0.75.
      int64_t total = std::max(s.cat ? s.cat->Book.Economy.BuildSeconds : 0, left);
      if (o.Role == "adventure_center" && s.cat && s.cat->Book.AdventureCenter.BuildSeconds >= 1)
        total = std::max(s.cat->Book.AdventureCenter.BuildSeconds, left);
      p.barTint(lang::T("actions.ready_in_s", fmtDur(left)), kBeingBuiltBar, 1.0 - double(left) / double(total));
      slot(playHook.buildSpeedup, s, p, plainText(o.Name), left, b);
      if (columnStaff(s) && noteBtn(p, "", colDim, lang::T("actions.finish_now"))) finishTimer(s, "build", 0, b);
      // A building under construction gets none of the sections below, including the upgrade row.
      return;
    }
  }
  // A castle is its own castle. For other buildings it is the one castleFor finds for their cell,
  // and there is none while the player is unknown.
  std::optional<game::Entity> found;
  if (o.Role == "castle")
    found = b;
  else if (p.me)
    found = castleFor(s, *p.me, b.X, b.Y);
  // With no castle found this is an empty entity, which looks like a castle without techs.
  // castleOK must therefore travel with it wherever it is passed.
  const game::Entity castle = found.value_or(game::Entity{});
  const bool castleOK = found.has_value();

  if (o.Role == "bunker") slot(playHook.bunkerRow, s, p, columnStaff(s), b);
  const bool own = p.me && b.Owner == p.me->ID;
  if (o.Role == "castle") {
    if (own && p.buttons({lang::T("village.village_overview_2")}, {true}) == 0) openVillage(s, b);
    castleActions(s, p, o, b);
  } else if (o.Role == "adventure_center") {
    if (own) {
      slot(playHook.recordButton, s, p, b);
      slot(playHook.capitalButton, s, p, b);
    }
  } else if (isSiteRole(o.Role)) {
    workplaceActions(s, p, o, b);
  } else if (o.Role == "house" || o.Role == "barn" || o.Role == "hotel" || o.Role == "scout_tower") {
    slot(playHook.benefitActions, s, p, o.Role, b);
  }
  // A castle gets the training section even without a catalog; other roles need to be listed in
  // TrainableAt.
  if (o.Role == "castle" || (s.cat && s.cat->Book.Training.TrainableAt.contains(o.Role)))
    trainActions(s, p, o, b, castleOK, castle);
  if (o.Role == "market") slot(playHook.marketPanel, s, p, b);
  if (o.Role == "armory") {
    queueActions(s, p, b, castleOK, castle);
    researchActions(s, p, b, castleOK, castle);
  }
  upgradeRow(s, p, o, b, castleOK, castle);
}

}  // namespace qm::desk
