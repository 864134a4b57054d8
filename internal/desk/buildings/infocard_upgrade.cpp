// What a building's next level adds by its role, for the information card:
// troop tiers and the units they open, queue places, a gate's or bunker's
// strength, the armory's new research, the market's trade size and the
// development points. Computed from the rules catalog; draws nothing.
#include <algorithm>
#include <set>

#include "core/game/catalog.h"
#include "internal/desk/buildings/benefit.h"
#include "internal/desk/buildings/infocard.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/orders/actions.h"
#include "internal/desk/play/scene.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {


// The value passes through a double, so whole numbers are exact up to 2^53.
std::string num(int64_t v) { return commas(double(v)); }

}  // namespace

// pct[0] is the step from level 1 to 2, so level 1 or lower returns base untouched. Each step
// works on the truncated result of the one before: 999 with 5% gives 1048, not 1048.95.
int64_t levelGrowth(int64_t base, const std::vector<int64_t>& pct, int64_t level) {
  int64_t v = base;
  for (int64_t i = 2; i <= level && size_t(i - 2) < pct.size(); ++i) {
    // The server's numbers may be anything: hold the value at the price cap
    // instead of letting the product wrap.
    const int64_t k = pct[size_t(i - 2)] + 100;
    // Compares by division before multiplying, because v * k itself could overflow. k must be
    // above 0 here: a percentage of -100 makes it 0, and the division would fail.
    if (k > 0 && v > game::PriceCap / k) return game::PriceCap;
    v = std::clamp<int64_t>(v * k / 100, -game::PriceCap, game::PriceCap);
  }
  return v;
}

// Gathers the rows in display order: tiers and unlocked units, queue places, the role's own
// strengths, then development. Without a catalog the list is empty, and a row is mostly left out
// when its value is missing or does not grow.
std::vector<tipLine> upgradeExtras(playScene& s, const std::string& role, int from, int to) {
  std::vector<tipLine> out;
  if (!s.cat) return out;
  const game::Catalog& cat = *s.cat;
  const game::Book& b = cat.Book;
  auto row = [&](std::string label, std::string text, RGBA c = colGood) {
    out.push_back({lang::Of(label), std::move(text), c});
  };
  // The arrow is the same changeArrow that changeColour in install.cpp splits on, so both must
  // keep using the one constant.
  auto pair = [&](const std::string& a, const std::string& z) { return a + std::string(changeArrow) + z; };
  const auto trains = b.Training.TrainableAt.find(role);
  if (trains != b.Training.TrainableAt.end() && !trains->second.empty()) {
    const int64_t oldMax = cat.MaxTierAt(from), newMax = cat.MaxTierAt(to);
    // An old maximum of 0 gives no tier rows at all, even when the new one is higher.
    if (oldMax > 0 && oldMax < newMax) {
      row("Troop tiers", pair(lang::OfF("Up to tier %d", oldMax), lang::OfF("up to tier %d", newMax)));
      const auto me = s.player();
      struct unlocked {
        std::string name;
        int64_t tier;
      };
      std::vector<unlocked> units;
      // A set, so two units of one tier that need the same tech name it once, in order of tech id.
      std::set<int64_t> techs;
      for (int64_t id : trains->second) {
        const game::CatObject* o = cat.Object(id);
        // Skips ids missing from the catalog, ids from 300 up and units of another race. Without a
        // player record, or with race 0, units of every race are listed.
        if (!o || id >= 300 || (me && me->Race != 0 && me->Race != o->Race)) continue;
        const int64_t t = cat.UnitTier(id);
        // Keeps the tiers above the old maximum up to the new one: going from 1 to 2 lists tier 2
        // alone.
        if (t <= oldMax || t > newMax) continue;
        units.push_back({o->Name, t});
        if (const int64_t tech = cat.TierTech(t); tech != 0) techs.insert(tech);
      }
      // The stable sort keeps the TrainableAt order among units of one tier.
      std::stable_sort(units.begin(), units.end(), [](const unlocked& a, const unlocked& z) { return a.tier < z.tier; });
      if (!units.empty()) {
        std::string text;
        for (const unlocked& u : units) text += (text.empty() ? "" : ", ") + lang::OfF("%s (tier %d)", u.name, u.tier);
        row("Unlocks", text);
      }
      if (!techs.empty()) {
        std::string text;
        for (int64_t t : techs) text += (text.empty() ? "" : ", ") + techName(s, t);
        row("Also needs", text, colDim);
      }
    }
  }
  // The armory has a queue even when it trains no units, hence its own test beside the training
  // table.
  if (role == "armory" || trains != b.Training.TrainableAt.end()) {
    const int64_t q0 = cat.QueueLimitAt(role, from), q1 = cat.QueueLimitAt(role, to);
    if (q0 < q1) row("Queue places", pair(std::to_string(q0), std::to_string(q1)));
  }
  const auto spec = b.Buildings.Spec.find(role);
  // A role without a specification counts as 0 hit points, which drops the hit point rows below.
  const int64_t hp = spec != b.Buildings.Spec.end() ? spec->second.HP : 0;
  if (role == "gate") {
    if (b.Gate.MaxEnergy > 0)
      row("Energy it holds", pair(num(levelGrowth(b.Gate.MaxEnergy, b.Gate.LevelEnergyPct, from)),
                                  num(levelGrowth(b.Gate.MaxEnergy, b.Gate.LevelEnergyPct, to))));
    if (hp > 0)
      row("Hit points", pair(num(levelGrowth(hp, b.Gate.LevelHPPct, from)), num(levelGrowth(hp, b.Gate.LevelHPPct, to))));
  } else if (role == "armory") {
    std::vector<std::string> names;
    for (const game::Tech& t : cat.Techs)
      if (t.ArmoryLevel == to) names.push_back(t.Name);
    if (!names.empty()) {
      std::string list;
      // Names at most six techs; with eight, the text ends in "and 2 more", while the number in
      // front stays 8.
      for (size_t i = 0; i < names.size() && i < 6; ++i) list += (i ? ", " : "") + names[i];
      if (names.size() > 6) list += lang::OfF(" and %d more", int64_t(names.size() - 6));
      row("Research", lang::OfF("Opens %d: %s", int64_t(names.size()), list));
    }
  } else if (role == "bunker" && cat.BunkersShoot()) {
    if (hp > 0)
      row("Hit points", pair(num(levelGrowth(hp, b.Bunker.LevelHPPct, from)), num(levelGrowth(hp, b.Bunker.LevelHPPct, to))));
    // Damage is shown even when it stays the same, while reach needs a real gain.
    row("Damage a volley", pair(std::to_string(levelGrowth(b.Bunker.Damage, b.Bunker.LevelDamagePct, from)),
                                std::to_string(levelGrowth(b.Bunker.Damage, b.Bunker.LevelDamagePct, to))));
    if (cat.BunkerReach(from) < cat.BunkerReach(to))
      row("Reach", pair(lang::OfF("%d tiles", cat.BunkerReach(from)), lang::OfF("%d tiles", cat.BunkerReach(to))));
  } else if (role == "market") {
    const auto& cap = b.Market.CapacityByLevel;
    // Level n is stored at index n - 1, so from must be at least 1 and the list must hold at least
    // `to` entries. Two capacities cover the step 1 to 2 but not 2 to 3.
    if (from > 0 && int(cap.size()) >= to)
      row("Trade size", pair(num(cap[size_t(from - 1)]), num(cap[size_t(to - 1)])));
  }
  if (spec != b.Buildings.Spec.end() && spec->second.ScorePerLevel > 0)
    row("Development", lang::OfF("+%d", spec->second.ScorePerLevel));
  return out;
}

}  // namespace qm::desk
