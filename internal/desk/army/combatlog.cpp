/*
 * Turns an attack report into a dialog and draws its two-column form. showCombat asks combatRows
 * for the rows and hands them to openFightDialog, which falls back to three plain lines when there
 * are none. Names are coloured by marks: small shared records that markedRuns looks for in the
 * text when a line is drawn. Measuring and drawing both go through fightRow's lines and height
 * with the width from fightColW, so a change to the spacing in one place has to be matched in the
 * others.
 */
#include "internal/desk/army/combatlog.h"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "core/game/attack.h"
#include "core/game/player.h"
#include "internal/desk/army/readers.h"
#include "internal/desk/army/troops.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/orders/attackmove.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

using json = nlohmann::json;


// The returned function keeps the game pointer, not the scene, and must not outlive that game. It
// looks at the assets on each call, so names appear once they are there. The clamp stops a huge
// race number from wrapping into some other race when it is cut to int.
raceNameFn sceneRaceName(playScene& s) {
  Game* g = s.g;
  return [g](int64_t race) -> std::string {
    if (!g || !g->assets) return lang::T("combatlog.race_d", race);
    return g->assets->RaceName(int(std::clamp<int64_t>(race, INT32_MIN, INT32_MAX)));
  };
}

std::string troopClass(std::string_view word) {
  if (word.empty() || word == "none") return lang::T("combatlog.no_class");
  if (word == "other") return "special";
  return std::string(word);
}

namespace {

// Wraps the word between an opening and a closing mark, so "food" gives "res:food" with a mark on
// each side. The first hex escape ends only because "r" is no hex digit; a word starting with a to
// f there would need the literal split.
std::string resToken(const char* name) { return "\xEE\x80\x80res:" + std::string(name) + "\xEE\x80\x81"; }

// A bounty whose four amounts are all zero counts as none, so it gets no loot sentence.
bool present(const std::optional<game::Resources>& b) {
  return b && (b->Food != 0 || b->Iron != 0 || b->Gold != 0 || b->Wood != 0);
}

}  // namespace

// Food 10 and nothing else still lists four amounts: 10, 0, 0 and 0, each followed by its token.
// The comma goes before every part but the first.
std::string bountyText(const game::Resources& r) {
  const std::pair<int64_t, const char*> parts[] = {{r.Food, "food"}, {r.Iron, "iron"}, {r.Gold, "gold"}, {r.Wood, "wood"}};
  std::string out;
  for (const auto& [n, name] : parts) {
    if (!out.empty()) out += ", ";
    out += fmtNum(n) + " " + resToken(name);
  }
  return out;
}

// A kill with loot gives the amounts, plus a second sentence if some was lost. A kill whose loot
// was lost entirely gives only the storage sentence, and a kill with neither gives an empty text.
std::string gainedText(const game::AttackReport& r) {
  if (!r.TargetKilled) return {};
  if (present(r.Bounty)) {
    std::string t = lang::T("combatlog.you_gained_s", bountyText(*r.Bounty));
    if (r.BountyLost) t += " " + lang::T("combatlog.some_resources_lost_storage_full");
    return t;
  }
  if (r.BountyLost) return lang::T("combatlog.no_resources_storage_full");
  return {};
}

// Follows the numbers in the order they build on each other: base, hero, race, troop type, final,
// damage, outcome. Each step starts from the figure the step before ended with, so rows cannot be
// reordered freely. The two marks are shared by all rows that name a side.
std::vector<std::shared_ptr<fightRow>> combatRows(const game::AttackReport& r, const raceNameFn& race) {
  std::vector<std::shared_ptr<fightRow>> rows;
  const std::optional<FightDetail> fd = readFight(r.Fight);
  if (!fd) return rows;
  const FightDetail& f = *fd;
  auto me = std::make_shared<nameMark>(nameMark{f.AttackerName, colGood});
  auto foe = std::make_shared<nameMark>(nameMark{f.DefenderName, colBad});
  using marks = std::vector<std::shared_ptr<nameMark>>;
  // Drops a row with both sides empty, which lets the callers below pass optional texts without
  // checking them first. A row with one empty side is kept.
  auto add = [&](std::string l, marks lm, std::string rt, marks rm) {
    if (l.empty() && rt.empty()) return;
    rows.push_back(std::make_shared<fightRow>(fightRow{std::move(l), std::move(rt), std::move(lm), std::move(rm)}));
  };
  const std::string ar = race ? race(f.AttackerRace) : "", dr = race ? race(f.DefenderRace) : "";
  const std::string ac = troopClass(f.AttackerClass), dc = troopClass(f.DefenderClass);
  // 1: who fights.
  add(lang::T("combatlog.col.attacker_s_s_s", f.AttackerName, ar, ac), {me},
      f.DefenderIsUnit ? lang::T("combatlog.col.defender_s_s_s", f.DefenderName, dr, dc)
                       : lang::T("combatlog.col.defender_building_s", f.DefenderName),
      {foe});
  // 2: the energy.
  if (f.EnergyCost > 0) add(lang::T("combatlog.the_attack_costs_d_energy", f.EnergyCost), {}, "", {});
  // 3, 4: hit points and base numbers.
  add(lang::T("combatlog.col.hit_points_d", f.AttackerHP), {}, lang::T("combatlog.col.hit_points_d", f.DefenderHP), {});
  // With a hero, the figure before the bonus stands here. For example, from 16 and base 20 show 16
  // in this row; the hero row then leads from 16 to 20, and the race row goes on from 20.
  add(lang::T("combatlog.col.base_attack_d", f.HeroAttackFrom > 0 ? f.HeroAttackFrom : f.BaseAttack), {},
      lang::T("combatlog.col.base_defense_d", f.BaseDefense), {});
  // 5: an attack hero.
  if (f.HeroAttackFrom > 0)
    add(lang::T("combatlog.col.hero_attack_dd", f.HeroAttackPct, f.HeroAttackFrom, f.BaseAttack), {}, "", {});
  // 6: neutralizers.
  if (f.AttackerNeutralized || f.DefenderNeutralized)
    add(f.AttackerNeutralized ? lang::T("combatlog.col.neutralizer") : "", {},
        f.DefenderNeutralized ? lang::T("combatlog.col.neutralizer") : "", {});
  // 7: race bonus.
  add(f.RaceBonusAttack
          ? lang::T("combatlog.race_bonus_the_s_beat_the", ar, dr, f.BaseAttack, f.RacePct, f.AttackAfterRace)
          : lang::T("combatlog.no_race_bonus_attacker"),
      {},
      f.RaceBonusDefense
          ? lang::T("combatlog.race_bonus_the_s_beat_the_2", dr, ar, f.BaseDefense, f.RacePct, f.DefenseAfterRace)
          : lang::T("combatlog.no_race_bonus_defender"),
      {});
  // 8: troop bonus.
  add(f.TypeBonusAttack
          ? lang::T("combatlog.troop_bonus_s_troops_beat_s", ac, dc, f.AttackAfterRace, f.TypePct, f.FinalAttack)
          : lang::T("combatlog.no_troop_bonus_attacker"),
      {},
      f.TypeBonusDefense
          ? lang::T("combatlog.troop_bonus_s_troops_beat_s_2", dc, ac, f.DefenseAfterRace, f.TypePct, f.FinalDefense)
          : lang::T("combatlog.no_troop_bonus_defender"),
      {});
  // 9: finals.
  add(lang::T("combatlog.col.final_attack_d", f.FinalAttack), {},
      f.DefenderIsUnit ? lang::T("combatlog.col.final_defense_d", f.FinalDefense)
                       : lang::T("combatlog.col.building_ratio_f", f.Ratio),
      {});
  // The target outcome.
  std::string target;
  // A kill takes precedence over the damage figure, and damage over the "no damage" text, so
  // exactly one outcome is told.
  if (r.TargetKilled) target = lang::T("combatlog.the_s_is_destroyed", f.DefenderName);
  else if (r.Damage != 0) target = lang::T("combatlog.the_s_goes_from_d_to", f.DefenderName, f.DefenderHP, r.TargetHP);
  else target = lang::T("combatlog.col.no_damage_s", f.DefenderName);
  // 10, or 10a and 10b with a siege cut.
  if (f.SiegeCutPct <= 0) {
    add(lang::T("combatlog.col.damage_ratio_f_f_d", f.Ratio, f.DamagePct, r.Damage), {}, target, {foe});
  } else {
    // With a cut, the first row shows the damage before it and the second leads to the real
    // damage: a cut of 50 on 30 shows 30, then 50, 30 and 15. The target's outcome waits for the
    // second row, so it follows the final figure.
    add(lang::T("combatlog.col.damage_ratio_f_f_d", f.Ratio, f.DamagePct, f.DamageBeforeSiege), {}, "", {});
    add(lang::T("combatlog.col.siege_cut_ddd", f.SiegeCutPct, f.DamageBeforeSiege, r.Damage), {}, target, {foe});
  }
  // 11: the attacker's outcome and the recoil.
  std::string att;
  // Recoil is told first, whether or not the attacker survived it. Without recoil, a death or a
  // changed hit point count is still reported. If nothing happened to the attacker, both sides
  // stay empty and add drops the row.
  if (r.Recoil > 0) {
    att = r.AttackerDied ? lang::T("combatlog.col.recoil_destroyed_s_d", f.AttackerName, r.Recoil)
                         : lang::T("combatlog.col.recoil_taken_s_d_d_d", f.AttackerName, r.Recoil, f.AttackerHP,
                                   r.AttackerHP);
  } else if (r.AttackerDied) {
    att = lang::T("combatlog.the_s_is_destroyed", f.AttackerName);
  } else if (f.AttackerHP != r.AttackerHP) {
    att = lang::T("combatlog.the_s_goes_from_d_to", f.AttackerName, f.AttackerHP, r.AttackerHP);
  }
  add(att, {me}, r.Recoil > 0 ? lang::T("combatlog.col.successful_defense_s", f.DefenderName) : "", {foe});
  // 12, 13: the loot.
  if (r.TargetKilled && present(r.Bounty))
    add(lang::T("combatlog.resources_gained_s", bountyText(*r.Bounty)), {}, "", {});
  // Can follow the row of gained loot: when part of the bounty was stored and part lost, both rows
  // appear.
  if (r.TargetKilled && r.BountyLost)
    add(present(r.Bounty) ? lang::T("combatlog.some_resources_lost_storage_full")
                          : lang::T("combatlog.no_resources_storage_full"),
        {}, "", {});
  return rows;
}

// The mark lists match the lines by index. The third line may name both sides, so it carries both
// marks, the attacker's first.
std::pair<std::vector<std::string>, std::vector<std::vector<std::shared_ptr<nameMark>>>> combatLinesColored(
    playScene& s, const std::string& attacker, const std::string& target, const game::AttackReport& r) {
  auto a = std::make_shared<nameMark>(nameMark{attacker, colGood});
  auto t = std::make_shared<nameMark>(nameMark{target, colBad});
  std::vector<std::string> lines = {lang::T("combatlog.attacker_s", attacker), lang::T("combatlog.defender") + target,
                                    attackSentence(s, attacker, target, r)};
  return {lines, {{a}, {t}, {a, t}}};
}

// ---- drawing ----

std::vector<std::pair<std::string, RGBA>> markedRuns(std::string_view text,
                                                     const std::vector<std::shared_ptr<nameMark>>& marks, RGBA base) {
  // Each round cuts off the text up to and including the earliest name found. "Ram hits Bowman"
  // with both names marked gives "Ram", " hits " and "Bowman".
  std::vector<std::pair<std::string, RGBA>> runs;
  while (!text.empty()) {
    std::size_t best = std::string_view::npos;
    const nameMark* pick = nullptr;
    for (const auto& m : marks) {
      // An empty mark would be found at position 0 every time and remove nothing, so the loop
      // would never end.
      if (!m || m->text.empty()) continue;
      const std::size_t at = text.find(m->text);
      // The strict comparison lets the earlier mark win when two start at the same place, even if
      // the later one is longer.
      if (at != std::string_view::npos && (best == std::string_view::npos || at < best)) best = at, pick = m.get();
    }
    if (!pick) {
      runs.emplace_back(std::string(text), base);
      break;
    }
    if (best > 0) runs.emplace_back(std::string(text.substr(0, best)), base);
    runs.emplace_back(pick->text, pick->col);
    text.remove_prefix(best + pick->text.size());
  }
  return runs;
}

void drawMarked(Image& dst, std::string_view text, double x, double y, double size, RGBA base,
                const std::vector<std::shared_ptr<nameMark>>& marks) {
  for (const auto& [t, c] : markedRuns(text, marks, base)) {
    drawText(dst, t, x, y, size, c);
    // The width is taken at the size the run was drawn in, so the next run joins on without a gap.
    x += textWidth(t, size);
  }
}

// Takes off a margin of 20 on each side and a gap of 16 between the columns: a dialog 536 wide
// gives two columns of 240. drawCols places its columns by the same numbers.
double fightColW(double dialogW) { return (dialogW - 40 - 16) / 2; }

std::pair<std::vector<std::string>, std::vector<std::string>> fightRow::lines(double colW) const {
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  if (!left.empty()) out.first = wrap(left, 14, colW);
  if (!right.empty()) out.second = wrap(right, 14, colW);
  return out;
}

// The taller side decides: two lines against one give 12 + 36 = 48. A row counts as one line at
// least, so it is never lower than 30.
double fightRow::height(double colW) const {
  const auto [l, r] = lines(colW);
  return 12 + 18 * double(std::max<std::size_t>({l.size(), r.size(), 1}));
}

double colsHeight(const dialog& d, double dialogW) {
  if (d.cols.empty()) return 0;
  const double cw = fightColW(dialogW);
  // Rows start 30 below the top in drawCols, which leaves 8 under the last one. Rows of 30 and 48
  // give 116 in all.
  double h = 38;
  for (const auto& r : d.cols)
    if (r) h += r->height(cw);
  return h;
}

void drawCols(Image& dst, const dialog& d, int shown, double x, double y, double dialogW) {
  const double cw = fightColW(dialogW);
  const double lx = x + 20, rx = lx + cw + 16;
  drawText(dst, lang::T("combatlog.col.attacker"), lx, y + 2, 17, colGood);
  drawText(dst, lang::T("combatlog.col.defender"), rx, y + 2, 17, colBad);
  // The full height counts rows that are not shown yet, so the gold divider has its final length
  // from the start.
  const double total = colsHeight(d, dialogW);
  fillRect(dst, lx + cw + 7, y + 26, 2, total - 26, colGold);
  fillRect(dst, lx, y + 26, dialogW - 40, 1, fightRowLine);
  double top = y + 30;
  for (std::size_t i = 0; i < d.cols.size(); ++i) {
    const fightRow* r = d.cols[i].get();
    if (!r) continue;
    // A row still to come leaves out only its text; its height and the line under it are kept, so
    // nothing moves as rows appear.
    if (int(i) < shown) {
      const auto [l, rt] = r->lines(cw);
      for (std::size_t k = 0; k < l.size(); ++k) drawMarked(dst, l[k], lx, top + 6 + 18 * double(k), 14, colText, r->lm);
      for (std::size_t k = 0; k < rt.size(); ++k)
        drawMarked(dst, rt[k], rx, top + 6 + 18 * double(k), 14, colText, r->rm);
    }
    top += r->height(cw);
    fillRect(dst, lx, top - 1, dialogW - 40, 1, fightRowLine);
  }
}

// The dialog gets either the columns or the lines with their marks, never both. The names and the
// report are used only for the short form. The new dialog replaces whatever the scene had open.
void openFightDialog(playScene& s, const std::string& title, std::vector<std::shared_ptr<fightRow>> rows,
                     const std::string& attacker, const std::string& target, const game::AttackReport& r) {
  auto d = std::make_shared<dialog>();
  d->title = title;
  d->buttons = {{lang::T("combatlog.ok"), nullptr}};
  d->reveal = true;
  d->openedAt = std::chrono::steady_clock::now();
  if (!rows.empty()) {
    d->cols = std::move(rows);
  } else {
    auto [lines, marks] = combatLinesColored(s, attacker, target, r);
    d->lines = std::move(lines);
    d->marks = std::move(marks);
  }
  s.dlg = d;
}

// The two names passed in serve only the short form; the rows take theirs from the report's own
// fight detail.
void showCombat(playScene& s, const std::string& attacker, const std::string& target, const game::AttackReport& r) {
  openFightDialog(s, lang::T("combatlog.the_fight"), combatRows(r, sceneRaceName(s)), plainName(attacker),
                  plainName(target), r);
}

}  // namespace qm::desk
