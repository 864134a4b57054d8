/*
 * Decides which potions a potionist may brew for a clicked unit, asks the player in a dialog and
 * sends the order. potionAsk runs first: it checks the distance, works out the relation word of
 * the target's owner, and lets potionChoices and potionRulesOf settle which of three dialog forms
 * opens. A potion button then calls potionBrew, which sends the command and turns the answer into
 * a toast. The checks here shape only what is offered; a refusal can still come back with the
 * answer.
 */
#include "internal/desk/army/potion.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "core/jsontext/parse.h"
#include "internal/desk/army/combatlog.h"
#include "internal/desk/army/readers.h"
#include "internal/desk/army/troops.h"
#include "internal/desk/army/unitcard.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/map/relations.h"
#include "internal/desk/play/energy.h"
#include "internal/desk/play/rest.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;

int potionReach(const game::Catalog* cat, const game::Entity& potionist) {
  const game::UnitRule* r = cat ? cat->UnitRule(potionist.Type) : nullptr;
  // A missing rule or a range below 1 counts as 1, which leaves the unit's reach unchanged. With a
  // reach of 5 and a range of 3 the potions reach 5 - 3 + 1 = 3 cells, and the result never drops
  // below 1, so neighbouring cells stay in reach.
  const int64_t range = r && r->Range >= 1 ? r->Range : 1;
  return int(std::max<int64_t>(int64_t(unitReach(cat, potionist)) - range + 1, 1));
}

std::pair<bool, bool> potionRelation(int64_t owner, int64_t me, std::string_view rel) {
  // Ownership is tested before the word, because the player's own units may arrive with an empty
  // word, which would otherwise count as both friend and foe. A word not listed here, "ally"
  // included, makes the owner a possible foe.
  if (owner == me) return {true, false};
  if (rel == "member") return {true, false};
  if (rel.empty()) return {true, true};
  if (rel == "nature" || rel == "ruined" || rel == "admin") return {false, false};
  return {false, true};
}

potionChoice potionChoices(int64_t me, std::string_view rel, const game::Entity& p, const game::Entity& t,
                           int64_t now) {
  const auto [friendly, foe] = potionRelation(t.Owner, me, rel);
  // Energy is taken as of the given time rather than from the stored field, so the offer follows
  // the clock.
  const int32_t en = energyNow(t, now);
  potionChoice c;
  c.health = friendly && t.HP < t.MaxHP;
  // A potionist may heal itself but not give itself energy, hence the comparison of ids. An own
  // troop at 30 of 60 hit points and 40 of 100 energy gets both potions; a full one gets neither.
  c.energy = friendly && t.ID != p.ID && t.MaxEnergy > 0 && en < t.MaxEnergy;
  c.drain = foe && t.MaxEnergy > 0 && en > 0;
  return c;
}

namespace {

// An owner's display name: nature, the Ruined, an empire, a known player,
// else "player %d" while the name is asked for.
std::string ownerNameOf(playScene& s, int64_t owner) {
  if (owner == 0) return lang::Of("Nature");
  if (owner == 4294967294LL) return lang::Of("The Ruined");
  if (isEmpireOwner(owner)) return lang::Of("an empire");
  if (auto it = s.owners.find(owner); it != s.owners.end()) return it->second;
  s.learnOwner(owner);
  return lang::OfF("player %d", owner);
}

}  // namespace

potionRules potionRulesOf(const game::Catalog* cat) {
  potionRules r;
  if (!cat) return r;
  const auto& p = cat->Book.Potionist;
  if (p.EnergyCost != 0) r.cost = p.EnergyCost;
  // The top decides for both ends, so the range never mixes a rule with a fallback: a bottom of 40
  // with a top of 0 stays 60 to 150.
  if (p.MaxAmount != 0) r.min = p.MinAmount, r.max = p.MaxAmount;
  return r;
}

void potionAsk(playScene& s, const game::Entity& potionist, const game::Entity& target) {
  const std::shared_ptr<game::Player> me = s.player();
  if (!me) return;
  const game::Catalog* cat = s.cat.get();
  const int reach = potionReach(cat, potionist);
  // Each axis is tested on its own, so the reach is a square and a diagonal neighbour counts as
  // one cell away. The subtraction is done in 64 bits so that distant coordinates cannot overflow.
  if (std::abs(int64_t(potionist.X) - target.X) > reach || std::abs(int64_t(potionist.Y) - target.Y) > reach)
    return s.sayBad(lang::T("potion.move_the_potionist_closer_to_that", int64_t(reach)));
  const int64_t now = s.m ? s.m->ServerNow() : 0;
  std::string rel;
  if (s.rels) {
    auto it = s.rels->rel.find(target.Owner);
    if (it != s.rels->rel.end()) rel = it->second;
  }
  // Nature and the Ruined are never asked for ("relations" covers players),
  // so their words come from the owner id and the Ruined's own types.
  if (rel.empty() && target.Owner != me->ID) {
    // Without this step the empty word would make nature's units both friend and foe, and potions
    // would be offered for them. The Ruined test comes second and wins when both apply.
    if (target.Owner == 0) rel = "nature";
    const bool ruinedType = (target.Type >= 300 && target.Type <= 316) || target.Type == 345 || target.Type == 346;
    if (target.Owner == 4294967294LL || ruinedType) rel = "ruined";
  }
  const potionChoice c = potionChoices(me->ID, rel, potionist, target, now);
  const potionRules rules = potionRulesOf(cat);
  const int64_t have = energyNow(potionist, now);
  const game::CatObject* o = cat ? cat->Object(target.Type) : nullptr;
  auto d = std::make_shared<dialog>();
  d->title = lang::T("potion.brew_a_potion");
  d->lines.push_back(lang::T("potion.target_s_s", o ? plainName(o->Name) : lang::T("potion.unit"),
                             plainName(ownerNameOf(s, target.Owner))));
  d->marks.push_back({});
  const std::string range = lang::T("potion.potion_impact_range_d_to_d", rules.min, rules.max);
  if (!c.any()) {
    d->lines.push_back(lang::Of("The target cannot receive any potions at this time."));
    d->buttons = {{lang::T("potion.close"), nullptr}};
  } else if (have < rules.cost) {
    d->lines.push_back(lang::T("potion.potion_energy_cost_d_d", rules.cost, have));
    d->marks.push_back({std::make_shared<nameMark>(nameMark{std::to_string(rules.cost), colBad})});
    d->lines.push_back(range);
    d->lines.push_back(lang::T("potion.a_potion_costs_d_energy_you_only", rules.cost, have));
    d->buttons = {{lang::T("potion.close"), nullptr}};
  } else {
    d->lines.push_back(lang::T("potion.potion_energy_cost_d", rules.cost));
    d->lines.push_back(range);
    if (target.Owner != me->ID) d->lines.push_back(lang::T("potion.health_and_energy_work_on_your"));
    // The buttons run after this call has returned, so they hold copies of both units. The scene
    // is held by reference and must outlive the dialog.
    const game::Entity p = potionist, t = target;
    auto brew = [&s, p, t](const char* kind) { return [&s, p, t, kind] { potionBrew(s, kind, p, t); }; };
    if (c.health) d->buttons.push_back({lang::T("potion.health_potion"), brew("health")});
    if (c.energy) d->buttons.push_back({lang::T("potion.energy_potion"), brew("energy")});
    if (c.drain) d->buttons.push_back({lang::T("potion.energy_drain"), brew("drain")});
    d->buttons.push_back({lang::T("potion.cancel"), nullptr});
  }
  s.dlg = d;
}

void potionBrew(playScene& s, const std::string& kind, const game::Entity& potionist, const game::Entity& target) {
  s.command("potion", json{{"entity", potionist.ID}, {"target", target.ID}, {"potion", kind}},
            [&s, kind](const game::Result& r) {
              // A refusal shows the server's own sentence and changes nothing else.
              if (!r.OK) return s.sayBad(game::Sentence(r));
              const json j = jsontext::Parse(r.Data);
              if (!j.is_object()) return s.say(lang::T("potion.the_potion_is_brewed"));
              // The hit points and energy named for the target are its values after the potion,
              // while "energy" is what the potionist has left.
              const int64_t amount = loose::integer(j, "amount"), hp = loose::integer(j, "target_hp"),
                            en = loose::integer(j, "target_energy"), left = loose::integer(j, "energy");
              if (kind == "energy") s.say(lang::T("potion.energy_given_d_d_d", amount, en, left));
              else if (kind == "health") s.say(lang::T("potion.health_back_d_d_d", amount, hp, left));
              else s.say(lang::T("potion.energy_taken_d_d_d", amount, en, left));
              s.refreshMe();
            });
}

void potionistNote(playScene& s, panel& p, const game::Entity&) {
  // The note reads the same rules as the dialog, fallbacks included, so both show the same cost
  // and range.
  const potionRules r = potionRulesOf(s.cat.get());
  p.heading(lang::T("potion.potions"));
  p.note(lang::T("potion.a_potionist_cannot_attack_right_click", r.cost, r.min, r.max), colDim);
}

}  // namespace qm::desk
