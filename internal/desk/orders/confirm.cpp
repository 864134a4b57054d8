// The confirmations before an attack or a move: the server's quote worded as
// one dialog, the warnings set apart in orange.
#include <cmath>

#include <nlohmann/json.hpp>

#include "core/game/attack.h"
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "core/game/result.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/orders/attackmove.h"
#include "internal/desk/orders/keeperrules.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/shell/duration.h"
#include "internal/lang/lang.h"

namespace qm::desk {

// Rules not loaded, an unknown type and an empty name all end in the fallback text, so callers
// always have something to put in their sentence.
std::string catalogName(const playScene& s, int64_t type, std::string_view fallbackKey) {
  const game::CatObject* o = s.cat ? s.cat->Object(type) : nullptr;
  if (!o || o->Name.empty()) return lang::T(fallbackKey);
  return o->Name;
}

std::string markWords(std::string mark) {
  for (char& c : mark)
    if (c == '_') c = ' ';
  return mark;
}

// Multiplying instead of dividing keeps the third exact: of 100, 33 left gives 99 and warns, 34
// gives 102 and does not. The test on max comes first, so a unit without an energy maximum never
// warns.
std::string energyWarning(int64_t after, int64_t max) {
  if (max <= 0 || after * 3 >= max) return {};
  return lang::T("confirm.this_leaves_it_with_d_of", after, max);
}

// When nothing was taken there are no goods to list, so the short sentence names only the
// percentage. Otherwise the four amounts are what goes back, and an empty owner is replaced by a
// general phrase.
std::string koboldWarning(int64_t pct, const std::string& owner, int64_t taken, int64_t food, int64_t iron,
                          int64_t gold, int64_t wood) {
  if (taken == 0) return lang::T("confirm.killing_this_kobold_returns_d_of", pct);
  return lang::T("confirm.attacking_this_kobold_will_return_d", pct,
                 owner.empty() ? lang::T("confirm.its_owner") : owner, game::Num(food), game::Num(iron),
                 game::Num(gold), game::Num(wood));
}

// Wrapping happens before counting, so the returned index refers to lines as shown: three wrapped
// body lines put the first warning at 4. Warnings wrap 20 px narrower to leave space for their
// prefix.
std::pair<std::vector<std::string>, int> orderLines(const std::vector<std::string>& lines,
                                                    const std::vector<std::string>& warnings) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    for (std::string& w : wrap(l, 15, 400)) out.push_back(std::move(w));
  const int body = static_cast<int>(out.size());
  for (const std::string& warn : warnings) {
    bool first = true;
    for (std::string& w : wrap(warn, 15, 380)) {
      out.push_back((first ? "! " : "  ") + w);
      first = false;
    }
  }
  return {std::move(out), warnings.empty() ? 0 : body + 1};
}

// Builds a new dialog and puts it in the scene's single slot, replacing whatever was there.
void askOrder(playScene& s, const std::string& title, const std::vector<std::string>& lines,
              const std::vector<std::string>& warnings, std::vector<dialogButton> buttons) {
  auto d = std::make_shared<dialog>();
  d->title = title;
  auto [all, warnFrom] = orderLines(lines, warnings);
  d->lines = std::move(all);
  d->warnFrom = warnFrom;
  d->buttons = std::move(buttons);
  s.dlg = d;
}

// Warnings are gathered in a fixed order: tier, empire mark, kobold, energy. Each is independent,
// so one attack can show all four.
std::pair<std::vector<std::string>, std::vector<std::string>> attackCheckText(const std::string& targetName,
                                                                              const std::string& unitName,
                                                                              const game::AttackCheck& c) {
  std::vector<std::string> lines{lang::T("confirm.attack_the_s_with_the_s", targetName, unitName),
                                 lang::T("confirm.cost_d_energy_time_instant", c.EnergyCost)};
  std::vector<std::string> warn;
  // The tier text is built first, with the level it would rise to added only when that is above 0,
  // and is then set into the surrounding sentence.
  if (c.OutsideTier) {
    std::string tier = lang::T("confirm.this_player_is_above_your_attack");
    if (c.RaiseTo > 0) tier += lang::T("confirm.to_d", c.RaiseTo);
    warn.push_back(lang::T("confirm.s_so_stronger_players_may_attack_you", tier));
  }
  if (c.Marked)
    warn.push_back(lang::T("confirm.your_empire_has_marked_s_as",
                           c.Marked->Handle.empty() ? lang::T("confirm.this_player") : c.Marked->Handle,
                           markWords(c.Marked->Mark)));
  if (c.Kobold) {
    const game::AttackKobold& k = *c.Kobold;
    // The sum of the goods taken only chooses the wording; the amounts shown are those of Back.
    warn.push_back(koboldWarning(k.Pct, k.Owner, k.Taken.Food + k.Taken.Iron + k.Taken.Gold + k.Taken.Wood,
                                 k.Back.Food, k.Back.Iron, k.Back.Gold, k.Back.Wood));
  }
  // Judged on what remains after paying: 50 energy less a cost of 20 leaves 30, which warns for a
  // maximum of 100.
  if (std::string e = energyWarning(c.UnitEnergy - c.EnergyCost, c.MaxEnergy); !e.empty()) warn.push_back(e);
  return {std::move(lines), std::move(warn)};
}

// The answer arrives later, so the completion holds copies of the unit and target; the references
// passed in may be gone by then. The scene is held by reference and must still exist when the
// answer or the button press comes.
void confirmAttack(playScene& s, const game::Entity& unit, const game::Entity& target) {
  s.command("attack_check", {{"entity", unit.ID}, {"target", target.ID}},
            [&s, unit, target](const game::Result& r) {
              if (!r.OK) return s.sayBad(game::Sentence(r));
              auto c = game::ParseAttackCheck(r.Data);
              // Nothing is offered on a check that cannot be read.
              if (!c) return s.sayBad(lang::T("confirm.the_answer_could_not_be_read"));
              auto [lines, warn] =
                  attackCheckText(catalogName(s, target.Type, "confirm.unit"), catalogName(s, unit.Type, "confirm.unit"), *c);
              // The flags repeat what this check reported, so pressing the button confirms just
              // the warnings the player has seen. They are copied out because the parsed check
              // ends with this completion.
              const bool confirm = c->OutsideTier, marked = c->Marked.has_value();
              askOrder(s, lang::T("confirm.attack"), lines, warn,
                       {{lang::T("confirm.attack_2"),
                         [&s, confirm, marked, unit, target] { attack(s, confirm, marked, unit, target); }},
                        {lang::T("confirm.cancel"), nullptr}});
            });
}

// Walking and teleporting are offered independently, so the dialog can have both buttons, either
// one, or neither. With neither it becomes a refusal. Lines and warnings are collected along the
// way and shown only at the end.
void confirmMove(playScene& s, int x, int y, const game::Entity& unit, const game::MoveQuote& q) {
  const std::string name = catalogName(s, unit.Type, "confirm.unit");
  // Duration is in nanoseconds, while fmtDur takes seconds.
  const std::string walk = q.Plain.Instant ? lang::T("confirm.no_time") : fmtDur(q.Plain.Duration / 1'000'000'000);
  std::vector<std::string> lines{lang::T("confirm.move_the_s_to_d_d", name, x, y)};
  std::vector<std::string> warn;
  // The energy warning for walking belongs only to a walk that can be paid for; otherwise the cost
  // is set against what the unit has.
  if (q.PlainOK) {
    lines.push_back(lang::T("confirm.cost_d_energy_time_s", q.Plain.EnergyCost, walk));
    if (std::string e = energyWarning(q.UnitEnergy - q.Plain.EnergyCost, unit.MaxEnergy); !e.empty())
      warn.push_back(e);
  } else {
    lines.push_back(lang::T("confirm.on_foot_it_costs_d_energy", q.Plain.EnergyCost, walk));
    lines.push_back(lang::T("confirm.but_it_has_only_d", q.UnitEnergy));
  }
  if (std::string k = keeperMoveWarning(s, unit); !k.empty()) warn.push_back(k);
  // The quote's own message is preferred for both risks; the general text stands in when it is
  // empty.
  if (q.ExposureRisk)
    warn.push_back(q.ExposureRisk->Message.empty() ? lang::T("confirm.moving_into_this_town_may_remove_protection")
                                                   : q.ExposureRisk->Message);
  if (q.BunkerRisk)
    warn.push_back(q.BunkerRisk->Message.empty() ? lang::T("confirm.a_bunker_could_shoot_this_unit")
                                                 : q.BunkerRisk->Message);
  // The risks the quote names are confirmed by this dialog already.
  const bool bunker = q.BunkerRisk.has_value(), exposure = q.ExposureRisk.has_value();
  std::vector<dialogButton> buttons;
  if (q.PlainOK)
    buttons.push_back({lang::T("confirm.move"), [&s, x, y, bunker, exposure, unit] {
                         sendMove(s, x, y, false, bunker, exposure, unit);
                       }});
  // Teleport time is rounded up, so 2.1 seconds is shown as 3.
  if (q.Teleport) {
    const game::MoveTeleport& t = *q.Teleport;
    const std::string time = t.Instant ? lang::T("confirm.no_time")
                                       : fmtDur(wholeOf(std::ceil(t.Seconds)));
    lines.push_back(lang::T("confirm.through_the_teleporter_s_d_energy", time, t.EnergyCost, t.EnergyAfter));
    // Its energy is checked only when walking is not offered, so the dialog carries at most one
    // energy warning. EnergyAfter already has the cost taken off: 20 left of 90 warns, since 60 is
    // below 90.
    if (!q.PlainOK)
      if (std::string e = energyWarning(t.EnergyAfter, unit.MaxEnergy); !e.empty()) warn.push_back(e);
    buttons.push_back({lang::T("confirm.teleport"), [&s, x, y, bunker, exposure, unit] {
                         sendMove(s, x, y, true, bunker, exposure, unit);
                       }});
  }
  // Cancel is added only once there is an order to cancel, which keeps the emptiness test
  // meaningful and the button last.
  if (!buttons.empty()) {
    buttons.push_back({lang::T("confirm.cancel"), nullptr});
    askOrder(s, lang::T("confirm.move_2"), lines, warn, std::move(buttons));
    return;
  }
  // A refusal leaves nothing to confirm, so the collected warnings are dropped.
  lines.push_back(lang::T("confirm.wait_for_its_energy_to_come"));
  askOrder(s, lang::T("confirm.it_cannot_go_there"), lines, {}, {{lang::T("confirm.close"), nullptr}});
}

}  // namespace qm::desk
