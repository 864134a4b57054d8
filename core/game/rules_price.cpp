// Building, research and cost rules, and the king's growing price.
//
// The growing prices compound a server-given percentage over a server-given
// count (towers built, kings trained). Computed literally that is a power of
// millions of digits for a large count, every frame; the computation below
// gives the same exact answer but stops as soon as the answer is settled:
// past the cap for good, or unable to change any more.
#include <algorithm>
#include <limits>
#include <memory>

#include <openssl/bn.h>

#include "core/game/catalog.h"
#include "core/netretry/saturate.h"

namespace qm::game {

namespace {

using i128 = __int128;

struct bnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using bn = std::unique_ptr<BIGNUM, bnFree>;
struct ctxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

bn newBN() { return bn(BN_new()); }

bn fromI128(i128 v) {
  bn b = newBN();
  unsigned __int128 u = v < 0 ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(v)
                              : static_cast<unsigned __int128>(v);
  BN_set_word(b.get(), static_cast<BN_ULONG>(u >> 64));
  BN_lshift(b.get(), b.get(), 64);
  BN_add_word(b.get(), static_cast<BN_ULONG>(u));
  BN_set_negative(b.get(), v < 0);
  return b;
}

// The result q × step as the price rule wants it: 2^60 when it does not fit
// 64 bits or exceeds 2^60.
int64_t capped(i128 v) {
  if (v > PriceCap || v < std::numeric_limits<int64_t>::min()) return PriceCap;
  return static_cast<int64_t>(v);
}

// ceilTo on integers of any size.
int64_t bigCeilTo(const BIGNUM* num, const BIGNUM* den, int64_t step) {
  if (step <= 0) step = 1;
  if (BN_is_zero(den)) return PriceCap;
  std::unique_ptr<BN_CTX, ctxFree> ctx(BN_CTX_new());
  bn d = newBN(), s = fromI128(step), t = newBN(), q = newBN();
  BN_mul(d.get(), den, s.get(), ctx.get());
  BN_add(t.get(), num, d.get());
  BN_sub_word(t.get(), 1);
  BN_div(q.get(), nullptr, t.get(), d.get(), ctx.get());  // truncates toward zero
  // q × step fits 64 bits only when q does; anything wider is the cap.
  if (BN_num_bits(q.get()) > 63) return PriceCap;
  i128 qv = static_cast<i128>(BN_get_word(q.get()));
  if (BN_is_negative(q.get())) qv = -qv;
  return capped(qv * step);
}

// b × r^n / 100^n, rounded by ceilTo to a multiple of step, with r = 100 + pct.
int64_t grown(int64_t b, int64_t pct, int64_t n, int64_t step) {
  if (step <= 0) step = 1;
  const i128 r = static_cast<i128>(pct) + 100;
  if (n <= 0) return ceilTo(b, 1, step);
  if (b == 0 || r == 0) return ceilTo(0, 1, step);
  const bool flips = r < 0 && n % 2 == 1;
  if (r == 100 || r == -100) {
    // The ratio is ±1: the value is ±b at every count, and the rounding of
    // b × 100^n / 100^n is the same for every n ≥ 1.
    return ceilTo(static_cast<i128>(flips ? -b : b) * 100, 100, step);
  }
  // Small counts fit 128 bits: the exact answer at once.
  {
    i128 num = b, den = 1, d = 0;
    int64_t i = 0;
    for (; i < n; ++i)
      if (__builtin_mul_overflow(num, r, &num) || __builtin_mul_overflow(den, i128{100}, &den)) break;
    if (i == n && !__builtin_mul_overflow(den, i128{step}, &d)) return ceilTo(num, den, step);
  }
  std::unique_ptr<BN_CTX, ctxFree> ctx(BN_CTX_new());
  bn num = fromI128(b), den = newBN(), limit = newBN();
  BN_one(den.get());
  const BN_ULONG mag = static_cast<BN_ULONG>(r < 0 ? -r : r);
  const bool grows = mag > 100;
  for (int64_t i = 1; i <= n; ++i) {
    BN_mul_word(num.get(), mag);
    if (r < 0) BN_set_negative(num.get(), !BN_is_negative(num.get()));
    BN_mul_word(den.get(), 100);
    if (grows) {
      // Far past the cap in either sign: it only gets farther.
      BN_copy(limit.get(), den.get());
      BN_mul_word(limit.get(), static_cast<BN_ULONG>(step));
      BN_lshift(limit.get(), limit.get(), 66);
      if (BN_ucmp(num.get(), limit.get()) > 0) return PriceCap;
    } else if (BN_ucmp(num.get(), den.get()) < 0) {
      // Less than one in size, and only shrinking: a positive value rounds up
      // to one step and a negative one to 0, so only the sign at the end counts.
      bool negative = BN_is_negative(num.get()) != (r < 0 && (n - i) % 2 == 1);
      return ceilTo(negative ? -1 : 1, 2, step);
    }
  }
  return bigCeilTo(num.get(), den.get(), step);
}

// Applies f steps times to v: the same answer as the plain loop, but a
// sequence that has reached a fixed point or a cycle is cut short.
template <class F>
int64_t iterate(int64_t v, int64_t steps, F f) {
  if (steps <= 0) return v;
  // Brent's cycle finding: the hare walks, the tortoise waits at powers of two.
  int64_t tortoise = v, hare = f(v), done = 1, power = 1, lam = 1;
  while (tortoise != hare) {
    if (done == steps) return hare;
    if (power == lam) {
      tortoise = hare;
      power *= 2;
      lam = 0;
    }
    hare = f(hare);
    ++lam;
    ++done;
  }
  if (done >= steps) return hare;
  for (int64_t left = (steps - done) % lam; left > 0; --left) hare = f(hare);
  return hare;
}

template <class F>
Resources each(const Resources& r, F f) {
  return {f(r.Food), f(r.Iron), f(r.Gold), f(r.Wood)};
}

}  // namespace

int64_t ceilTo(i128 num, i128 den, int64_t step) {
  if (step <= 0) step = 1;
  if (den == 0) return PriceCap;
  i128 d = 0, t = 0;
  if (__builtin_mul_overflow(den, i128{step}, &d) || __builtin_add_overflow(num, d, &t) ||
      __builtin_sub_overflow(t, i128{1}, &t)) {
    bn n = fromI128(num), e = fromI128(den);
    return bigCeilTo(n.get(), e.get(), step);
  }
  i128 q = t / d;
  i128 out = 0;
  if (__builtin_mul_overflow(q, i128{step}, &out)) return PriceCap;
  return capped(out);
}

int64_t StepsUp(int64_t base, const std::vector<int64_t>& pcts, int64_t level) {
  i128 v = base;
  for (int64_t l = 2; l <= level && static_cast<uint64_t>(l - 2) < pcts.size(); ++l) {
    v = v * (static_cast<i128>(pcts[static_cast<std::size_t>(l - 2)]) + 100) / 100;
    // Saturate: a value past the 64-bit range stays at its edge.
    v = std::clamp<i128>(v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max());
  }
  return static_cast<int64_t>(v);
}

Resources Catalog::ScoutTowerCost(int64_t built) const {
  const auto& st = Book.ScoutTower;
  built = std::max<int64_t>(built, 0);
  return each(st.Base, [&](int64_t b) { return grown(b, st.StepPct, built, st.RoundTo); });
}

Resources Catalog::ScoutTowerUpgradeCost(int64_t ordinal, int64_t target) const {
  const auto& st = Book.ScoutTower;
  Resources price = ScoutTowerCost(std::max<int64_t>(ordinal, 1) - 1);
  if (target <= 1) return price;
  const i128 r = static_cast<i128>(st.UpgradePct) + 100;
  // Rounded after every level, as the server does.
  return each(price, [&](int64_t v) {
    return iterate(v, target - 1, [&](int64_t x) { return ceilTo(x * r, 100, st.RoundTo); });
  });
}

int64_t Catalog::BunkerReach(int64_t level) const {
  const auto& b = Book.Bunker;
  int64_t reach = b.Radius > 0 ? b.Radius : 1;
  for (int64_t l = 2; l <= level && static_cast<uint64_t>(l - 2) < b.LevelRange.size(); ++l)
    reach = netretry::addSat(reach, b.LevelRange[static_cast<std::size_t>(l - 2)]);
  return reach;
}

bool Catalog::BunkersShoot() const { return Book.Bunker.PeriodSeconds > 0; }

const std::array<std::string_view, 18> buildOrder = {
    "house",  "barn",     "windmill", "sawmill", "gold_mine", "iron_mine",   "hotel",  "market", "barracks",
    "archery", "stable", "workshop", "lab",     "armory",    "scout_tower", "bunker", "gate",   "adventure_center"};

std::vector<const CatObject*> Catalog::Buildable(int64_t race) const {
  auto place = [](const std::string& role) {
    auto it = std::find(buildOrder.begin(), buildOrder.end(), role);
    return static_cast<std::size_t>(it - buildOrder.begin());  // 18 when not listed
  };
  std::vector<std::pair<std::size_t, const CatObject*>> found;
  for (const auto& [id, o] : Objects)
    if (o.Kind == "building" && o.Buildable && o.Race == race) found.emplace_back(place(o.Role), &o);
  // The objects come by id already; a stable sort keeps that within a place.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const CatObject*> out;
  out.reserve(found.size());
  for (auto& [p, o] : found) out.push_back(o);
  return out;
}

bool Catalog::FreeBuild(std::string_view role, const Player* p) const {
  auto it = Book.Buildings.FreeFirstBuild.find(std::string(role));
  if (it == Book.Buildings.FreeFirstBuild.end() || !p) return false;
  return p->FreeBuilds.find(it->second) == std::string::npos;
}

std::optional<Upgrade> Catalog::UpgradeOf(std::string_view role, int64_t level) const {
  auto it = Upgrades.find(std::string(role));
  if (it == Upgrades.end() || (level != 1 && level != 2)) return std::nullopt;
  return it->second[static_cast<std::size_t>(level - 1)];
}

const Tech* Catalog::TechByID(int64_t id) const {
  for (const auto& t : Techs)
    if (t.ID == id) return &t;
  return nullptr;
}

bool Catalog::TechPremium(int64_t id) const {
  const Tech* t = TechByID(id);
  if (!t || t->Category.empty()) return false;
  for (const auto& c : Book.TechCategories)
    if (c.Key == t->Category) return c.Premium;
  return false;
}

BuildingYield Catalog::BuildingGives(std::string_view role, int64_t level) const {
  const auto i = static_cast<std::size_t>(std::clamp<int64_t>(level, 1, 3) - 1);
  const auto& b = Book.Buildings;
  if (role == "barn") return {0, b.BarnStorage[i], 0};
  if (role == "hotel") return {b.HousePop[i], 0, b.HotelWorkers[i]};
  if (role == "house") return {b.HousePop[i], 0, 0};
  return {};
}

bool CanAfford(const Player* p, const Resources& cost) {
  return p && p->Food >= cost.Food && p->Iron >= cost.Iron && p->Gold >= cost.Gold && p->Wood >= cost.Wood;
}

std::vector<std::string> Missing(const Player* p, const Resources& cost) {
  if (!p) return {Translate("common.everything")};
  std::vector<std::string> out;
  auto add = [&](int64_t have, int64_t need, const char* key) {
    if (have < need) out.push_back(Num(netretry::subSat(need, have)) + " " + Translate(key));
  };
  add(p->Gold, cost.Gold, "res.gold.l");
  add(p->Wood, cost.Wood, "res.wood.l");
  add(p->Iron, cost.Iron, "res.iron.l");
  add(p->Food, cost.Food, "res.food.l");
  return out;
}

int64_t Catalog::KingGrowthPct() const { return std::max<int64_t>(Book.Combat.King.CostGrowthPct, 0); }

Resources Catalog::KingPrice(const Resources& base, int64_t kingsTrained) const {
  const int64_t g = KingGrowthPct();
  if (kingsTrained <= 0 || g <= 0) return base;
  const int64_t step = Book.Combat.King.CostRoundTo;
  return each(base, [&](int64_t v) { return grown(v, g, kingsTrained, step); });
}

}  // namespace qm::game
