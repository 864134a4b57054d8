// Training and worker rules: what a building trains, unit tiers, training
// times, queue sizes, and the price and time of the next worker.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/game/catalog.h"
#include "core/netretry/saturate.h"

namespace qm::game {

using netretry::addSat;
using netretry::mulSat;
using netretry::subSat;

// The order is part of the rules: a worker kind is its index here plus one, and 0 means no kind.
// The second string is the key for prices and translations, the third the role of the workplace.
const std::array<WorkerKind, 4> Workers = {{
    {"Farmer", "farmer", "windmill"},
    {"Gold miner", "gold_miner", "gold_mine"},
    {"Iron miner", "iron_miner", "iron_mine"},
    {"Lumberjack", "lumberjack", "sawmill"},
}};

namespace {

// A real number of seconds or coins as a whole number, saturating.
int64_t whole(double v) {
  // NaN fails both comparisons below and needs its own test. Casting a double outside the 64-bit
  // range is undefined, so the limits sit just under 2^63, about 9.22e18.
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

}  // namespace

bool Catalog::Trains(std::string_view role) const {
  return role == "castle" || Book.Training.TrainableAt.contains(std::string(role));
}

// The castle's units follow the order of Objects, those of other buildings the order of the rules.
// The castle pointers aim into Objects, so they last only as long as that entry does.
std::vector<const CatObject*> Catalog::TrainableAt(std::string_view role, int64_t race) const {
  std::vector<const CatObject*> out;
  auto fits = [&](const CatObject& o) { return o.Kind == "unit" && o.Buildable && o.Race == race; };
  if (role == "castle") {
    // The castle trains the king and the thief, by id.
    for (const auto& [id, o] : Objects)
      if (fits(o) && (o.Role == "king" || o.Role == "thief")) out.push_back(&o);
    return out;
  }
  auto list = Book.Training.TrainableAt.find(std::string(role));
  if (list == Book.Training.TrainableAt.end()) return out;
  for (int64_t id : list->second)
    if (const CatObject* o = Object(id); o && fits(*o)) out.push_back(o);
  return out;
}

int64_t Catalog::UnitTier(int64_t id) const {
  const CatObject* o = Object(id);
  if (!o) return 0;
  if (o->Role == "potionist") return 1;
  auto it = tiers_.find(id);
  return it == tiers_.end() ? 0 : it->second;
}

int64_t Catalog::TierTech(int64_t tier) const {
  const auto& t = Book.Training;
  // Tier 2 reads entry 0. Tiers below 2 are refused first, so the unsigned comparison never sees a
  // negative number.
  if (!t.RequireMilitaryScience || tier < 2 || static_cast<uint64_t>(tier - 2) >= t.TierTechs.size()) return 0;
  return t.TierTechs[static_cast<std::size_t>(tier - 2)];
}

int64_t Catalog::MaxTierAt(int64_t level) const {
  const auto& l = Book.Training.MaxTierByLevel;
  // Must come before the clamp, whose upper bound would otherwise be 0 and lie below the lower
  // bound of 1, which std::clamp does not allow.
  if (l.empty()) return 0;
  auto i = std::clamp<int64_t>(level, 1, static_cast<int64_t>(l.size())) - 1;
  return l[static_cast<std::size_t>(i)];
}

int64_t Catalog::LevelForTier(int64_t tier) const {
  const auto& l = Book.Training.MaxTierByLevel;
  for (std::size_t i = 0; i < l.size(); ++i)
    if (l[i] >= tier) return static_cast<int64_t>(i) + 1;
  return 0;
}

int64_t Catalog::trainSecondsBase(std::string_view role, int64_t tier) const {
  const auto& t = Book.Training;
  auto ts = t.TierSeconds.find(std::string(role));
  if (ts != t.TierSeconds.end() && t.TierGrowthPct > 0) {
    double v = static_cast<double>(ts->second);
    const double g = static_cast<double>(t.TierGrowthPct) / 100;
    // Stays short for huge tiers: repeated multiplication drives a double to 0 or to infinity,
    // where it no longer changes and the break ends the loop.
    for (int64_t k = 2; k <= tier; ++k) {
      double next = v * g;
      if (next == v) break;  // settled (0, infinite, or a growth of exactly 1)
      v = next;
    }
    if (t.RoundSeconds > 1) {
      const double r = static_cast<double>(t.RoundSeconds);
      // Rounds to the nearest multiple, halves upward: with a step of 5, 67 gives 65 and 67.5
      // gives 70.
      v = std::floor(v / r + 0.5) * r;
    }
    v = std::round(v);  // halves away from zero
    if (t.SpeedDivisor > 1) v = std::round(v / static_cast<double>(t.SpeedDivisor));
    int64_t s = whole(v);
    return s <= 0 ? 1 : s;
  }
  auto sk = t.SecondsByKind.find(std::string(role));
  return sk != t.SecondsByKind.end() ? sk->second : t.SecondsDefault;
}

int64_t Catalog::TrainFactor(std::string_view role) const {
  int64_t f = 1;
  if (role == "king" || role == "thief")
    f = TrainFactors.KingThief;
  else if (role == "siege")
    f = TrainFactors.Siege;
  else if (role == "transport" || role.empty())
    f = 1;
  else
    f = TrainFactors.Tiered;
  // A factor that is missing or not positive must not turn the training time into 0 or less.
  return f <= 0 ? 1 : f;
}

int64_t Catalog::TrainSeconds(std::string_view role, int64_t tier) const {
  return mulSat(trainSecondsBase(role, tier), TrainFactor(role));
}

int64_t Catalog::QueueLimit(std::string_view role) const {
  return role == "castle" ? Book.Training.MaxCastleQueue : Book.Training.MaxQueue;
}

int64_t Catalog::QueueLimitAt(std::string_view role, int64_t level) const {
  const auto& t = Book.Training;
  if (role == "castle") return t.MaxCastleQueue;
  if (level < 2) return t.MaxQueue;
  // The building's first level is already covered by MaxQueue, so only the levels above it add
  // places.
  return addSat(t.MaxQueue, mulSat(level - 1, t.QueuePerLevel));
}

Resources Catalog::WorkerCost(int kind) const {
  if (kind < 1 || kind > 4) return {};
  auto it = Book.Economy.Workers.Cost.find(std::string(Workers[static_cast<std::size_t>(kind - 1)].Key));
  return it == Book.Economy.Workers.Cost.end() ? Resources{} : it->second;
}

Resources Catalog::WorkerCostFor(int kind, int64_t have) const {
  Resources base = WorkerCost(kind);
  const auto& w = Book.Economy.Workers;
  // Written as a negated comparison so that a NaN growth also returns the base price.
  if (have <= w.FreeCount || !(w.CostGrowth > 1)) return base;
  // Both counts become doubles before the subtraction, which therefore cannot overflow; a huge
  // count makes the factor infinite.
  const double f = std::pow(w.CostGrowth, static_cast<double>(have) - static_cast<double>(w.FreeCount));
  auto grow = [&](int64_t v) -> int64_t {
    const double x = static_cast<double>(v) * f;
    // Also catches infinity. A resource that costs 0 gives 0 × infinity, which is NaN: it fails
    // this test, and whole turns it back into 0.
    if (x > 1e15) return 1'000'000'000'000'000;
    return whole(std::round(x));
  };
  return {grow(base.Food), grow(base.Iron), grow(base.Gold), grow(base.Wood)};
}

int64_t Catalog::WorkerSeconds(int64_t have) const {
  const auto& w = Book.Economy.Workers;
  const int64_t n = subSat(have, w.StartingWorkers);
  // The cap is tested first because counts beyond it are also above FlatCount and would otherwise
  // take the growing time.
  if (n > w.CapCount) return w.CapSeconds;
  if (n > w.FlatCount) return addSat(w.BaseSeconds, mulSat(w.StepSeconds, subSat(n, w.FlatCount)));
  return w.BaseSeconds;
}

int64_t Catalog::WorkSlots(int64_t level) const {
  // Clamping keeps the index within 0 to 2, so level 0 reads the first entry and level 9 the
  // third.
  return Book.Buildings.WorkSlots[static_cast<std::size_t>(std::clamp<int64_t>(level, 1, 3) - 1)];
}

IdleWorking WorkersOfKind(const Player* p, int kind) {
  if (!p || kind < 1 || kind > 4) return {};
  // Kinds and the player's arrays are ordered differently, so the slot must come from this table
  // and not from kind - 1.
  const auto slot = static_cast<std::size_t>(workerSlot[static_cast<std::size_t>(kind - 1)]);
  IdleWorking out{p->Idle[slot], p->Working[slot]};
  // Slot 2 holds the gold miners, and the hotel workers are included in its working count; they
  // are taken off here, never below 0.
  if (slot == 2) out.Working = std::max<int64_t>(out.Working - p->HotelWorkers, 0);
  return out;
}

std::string WorkerName(int kind) {
  if (kind < 1 || kind > 4) return {};
  return Translate("worker." + std::string(Workers[static_cast<std::size_t>(kind - 1)].Key));
}

int WorkerKindAt(std::string_view role) {
  for (std::size_t i = 0; i < Workers.size(); ++i)
    if (Workers[i].Workplace == role) return static_cast<int>(i) + 1;
  return 0;
}

}  // namespace qm::game
