// What a right click with a unit selected means, and the attack and move
// orders at the end of it. A risk the player confirmed stays confirmed: each
// resend carries every flag sent before plus the one just confirmed.
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/game/attack.h"
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/player.h"
#include "core/game/result.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/orders/attackmove.h"
#include "internal/desk/orders/neighbours.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {

// The dialog of a risk refusal: the server's words, else the client's own,
// wrapped at size 14 to 380 px.
void riskDialog(playScene& s, const std::string& title, const game::Result& r, std::string_view defaultKey,
                std::function<void()> anyway) {
  std::string text;
  // Both a detail that cannot be parsed and one with an empty message lead to the default text, so
  // the dialog does not open blank.
  if (auto d = game::ParseRiskDetail(r.Detail)) text = d->Message;
  if (text.empty()) text = lang::T(defaultKey);
  auto d = std::make_shared<dialog>();
  d->title = title;
  d->lines = wrap(text, 14, 380);
  d->buttons = {{lang::T("actions.move_anyway"), std::move(anyway)}, {lang::T("actions.cancel"), nullptr}};
  s.dlg = d;
}

}  // namespace

// The order of the tests matters, as one report can satisfy several. A conquest outranks the rest,
// and the case where both sides fell must precede the two single ones: with AttackerDied and
// TargetKilled both set, the next test alone would report just the attacker's loss.
std::string attackSentenceBase(const std::string& attacker, const std::string& target, const game::AttackReport& r) {
  if (r.Conquered) return lang::T("actions.the_s_conquered_the_s", attacker, target);
  if (r.AttackerDied && r.TargetKilled) return lang::T("actions.the_s_and_the_s_destroyed", attacker, target);
  if (r.AttackerDied) return lang::T("actions.the_s_was_destroyed_by_the", attacker, target);
  if (r.TargetKilled) return lang::T("actions.the_s_destroyed_the_s", attacker, target);
  // Stolen goods are reported only when at least one amount counts; an empty haul falls through to
  // the loyalty or damage sentence.
  if (r.Stolen && anyOf(*r.Stolen))
    return lang::T("actions.the_s_stole_s_gold_s", attacker, game::Num(r.Stolen->Gold), game::Num(r.Stolen->Wood),
                   game::Num(r.Stolen->Iron), game::Num(r.Stolen->Food));
  if (r.LoyaltyDamage > 0) return lang::T("actions.the_castle_s_loyalty_fell_by", r.LoyaltyDamage, r.Loyalty);
  return lang::T("actions.the_s_hit_the_s_for", attacker, target, r.Damage, r.TargetHP, attacker, r.AttackerHP);
}

std::string attackSentence(playScene& s, const std::string& attacker, const std::string& target,
                           const game::AttackReport& r) {
  std::string out = attackSentenceBase(attacker, target, r);
  if (std::string gained = gainedTextOf(s, r); !gained.empty()) out += " " + gained;
  return out;
}

std::string moveSentence(int64_t distance, double seconds, int64_t energy, bool instant) {
  if (instant) return lang::T("actions.arriving_instantly_d_energy", energy);
  // Rounded up so that the shown time is not shorter than the real one: 61.2 seconds is given as
  // 62.
  const auto secs = wholeOf(std::ceil(seconds));
  return lang::N("actions.on_its_way_d_cells_s", distance, distance, fmtDur(secs), energy);
}

// Resolves the click in stages, each returning once it has an answer: who may command the unit,
// whether the cell is seen, the potionist's own rule, then a foreign target, an occupied cell and
// last a free one. Without a player, catalog, map or selected unit it does nothing.
void orderAt(playScene& s, int x, int y, rect mapN) {
  const std::shared_ptr<game::Player> me = s.player();
  if (!me || !s.cat || !s.m) return;
  const std::optional<game::Entity> unit = s.selectedEntity();
  if (!unit || unit->Class != "unit") return;
  const bool own = unit->Owner == me->ID;
  // Somebody else's unit answers only as an empire hero the player commands.
  if (!own && !commandsHeroOf(s, *unit)) return;
  const auto [cx, cy] = s.cellAt(x, y, mapN);
  if (!s.m->Visible(cx, cy)) return s.sayBad(lang::T("actions.you_cannot_see_that_place"));
  // This list must outlive the branches below, because target points into it.
  const std::vector<game::Entity> here = s.m->At(cx, cy);

  // The first unit or building in the cell decides, whoever owns it. If the cell holds neither,
  // the potionist goes on to the ordinary rules and can walk there.
  if (own && s.cat->Role(unit->Type) == "potionist") {
    for (const game::Entity& e : here) {
      if (e.Class == "unit") return potionAskOf(s, *unit, e);
      if (e.Class == "building") return s.sayBad(lang::T("actions.a_potionist_works_on_units_not"));
    }
  }

  bool taken = false;
  const game::Entity* target = nullptr;
  for (const game::Entity& e : here) {
    // A reservation neither blocks the cell nor becomes a target, so a cell holding nothing else
    // counts as free.
    if (e.Class == "reservation") continue;
    taken = true;
    // The first foreign unit or building is the target. The player's own pieces and other objects
    // merely set taken, so a cell with just an own building ends in the "taken" message.
    if (!target && (e.Class == "unit" || e.Class == "building") && e.Owner != me->ID) target = &e;
  }
  // Asked before the attack branch, since an empire bunker owned by another player also qualifies
  // as a target and would otherwise be attacked.
  if (target && own && isMyEmpireBunkerOf(s, *target)) return stationAskOf(s, *unit, *target);
  if (target && !own) return heroStrikeOf(s, *unit, *target);
  if (target) return confirmAttack(s, *unit, *target);
  if (taken) return s.sayBad(lang::T("actions.that_place_is_taken"));
  if (own) return moveOrGateOf(s, cx, cy, *unit);
  // Reached for a commanded hero of another player, which walks by moveTo directly and does not
  // pass the gate hook.
  moveTo(s, cx, cy, *unit);
}

// Sends the attack with the confirmations gathered so far, and calls itself again from a dialog
// button when the world asks for one more. With both risks present the flags can go from (false,
// false) to (true, false) after the tier dialog and to (true, true) after the mark dialog.
// Cancelling sends nothing.
void attack(playScene& s, bool confirm, bool confirmMarked, const game::Entity& unit, const game::Entity& target) {
  s.command("attack", {{"entity", unit.ID}, {"target", target.ID}, {"confirm", confirm}, {"confirm_marked", confirmMarked}},
            [&s, confirm, confirmMarked, unit, target](const game::Result& r) {
              if (r.OK) {
                auto rep = game::ParseAttackReport(r.Data);
                if (!rep) {
                  // Figures that cannot be read are not shown as zeros.
                  s.say(lang::T("actions.the_attack_was_made"));
                  s.refreshMe();
                  return;
                }
                const std::string a = catalogName(s, unit.Type, "actions.target"), t = catalogName(s, target.Type, "actions.target");
                s.say(attackSentence(s, a, t, *rep));
                showCombatOf(s, a, t, *rep);
                s.refreshMe();
                return;
              }
              if (r.Error == "marked_target") {
                // These defaults stand when the detail cannot be read: the player is named in
                // general terms and the mark stays empty.
                std::string who = lang::T("actions.this_player"), mark;
                if (auto d = game::ParseMarkedDetail(r.Detail)) {
                  if (!d->Handle.empty()) who = d->Handle;
                  mark = markWords(d->Mark);
                }
                auto d = std::make_shared<dialog>();
                d->title = lang::T("actions.attack_anyway");
                d->lines = wrap(lang::T("actions.your_empire_has_marked_s_as", who, mark), 15, 400);
                // Sets the mark flag and passes confirm on unchanged; dropping it would bring the
                // tier question back.
                d->buttons = {{lang::T("actions.attack"), [&s, confirm, unit, target] { attack(s, confirm, true, unit, target); }},
                              {lang::T("actions.cancel"), nullptr}};
                s.dlg = d;
                return;
              }
              if (r.Error == "outside_attack_tier") {
                // A missing or unreadable tier becomes 0, which selects the wording without a
                // number.
                const int64_t tier = game::ParseRaiseTo(r.RaiseTo).value_or(0);
                auto d = std::make_shared<dialog>();
                d->title = lang::T("actions.attack_anyway");
                d->lines = {lang::T("actions.this_player_is_above_your_attack"),
                            tier > 0 ? lang::T("actions.attacking_them_raises_your_attack_tier", tier)
                                     : lang::T("actions.attacking_them_raises_your_attack_tier_2"),
                            lang::T("actions.so_stronger_players_may_attack_you")};
                d->buttons = {{lang::T("actions.attack"),
                               [&s, confirmMarked, unit, target] { attack(s, true, confirmMarked, unit, target); }},
                              {lang::T("actions.cancel"), nullptr}};
                s.dlg = d;
                return;
              }
              s.sayBad(game::Sentence(r));
            });
}

// Asks for a quote and moves nothing yet: a readable answer goes to confirmMove, while a refusal
// or an unreadable quote ends here with a message.
void moveTo(playScene& s, int x, int y, const game::Entity& unit) {
  s.command("move_options", {{"entity", unit.ID}, {"x", x}, {"y", y}}, [&s, x, y, unit](const game::Result& r) {
    if (!r.OK) return s.sayBad(game::Sentence(r));
    auto q = game::ParseMoveQuote(r.Data);
    if (!q) return s.sayBad(lang::T("actions.the_answer_could_not_be_read"));
    confirmMove(s, x, y, unit, *q);
  });
}

void sendMove(playScene& s, int x, int y, bool teleport, bool confirmBunker, bool confirmExposure,
              const game::Entity& unit) {
  nlohmann::json f = {{"entity", unit.ID}, {"x", x}, {"y", y}};
  // Optional flags are added only when set, so a plain move carries just the entity and the cell.
  if (teleport) f["teleport"] = true;
  if (confirmBunker) f["confirm_bunker"] = true;
  if (confirmExposure) f["confirm_exposure"] = true;
  s.command("move", f, [&s, x, y, teleport, confirmBunker, confirmExposure, unit](const game::Result& r) {
    if (r.OK) {
      // The order has already succeeded at this point, so an unreadable answer changes only the
      // wording and the player's record is still refreshed.
      if (auto d = game::ParseMoveDone(r.Data))
        s.say(moveSentence(d->Distance, d->Seconds, d->EnergyCost, d->Instant));
      else
        s.say(lang::T("actions.the_unit_is_on_its_way"));
      s.refreshMe();
      return;
    }
    if (r.Error == "bunker_risk")
      return riskDialog(s, lang::T("actions.move_into_a_bunker_s_reach"), r, "actions.a_bunker_could_shoot_this_unit",
                        [&s, x, y, teleport, confirmExposure, unit] {
                          // Only the bunker flag is raised; teleport and an earlier exposure
                          // consent travel along. A move that meets both risks thus takes at most
                          // one dialog for each, as long as the world honours the flags.
                          sendMove(s, x, y, teleport, true, confirmExposure, unit);
                        });
    if (r.Error == "exposure_risk")
      return riskDialog(s, lang::T("actions.move_into_another_player_s_town"), r,
                        "actions.moving_into_this_town_may_remove_protection",
                        [&s, x, y, teleport, confirmBunker, unit] {
                          sendMove(s, x, y, teleport, confirmBunker, true, unit);
                        });
    // Any other refusal is final: it is told to the player and nothing is sent again.
    s.sayBad(game::Sentence(r));
  });
}

}  // namespace qm::desk
