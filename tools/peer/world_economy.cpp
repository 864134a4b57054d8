// The economy's fields of the player record on the world side. Payouts fall
// at whole multiples of the record's "payout_every_s" on the peer's clock, so
// "payout_next_ms" is the next one after now. A record's "hunger" (the
// fixture's own key, never sent) gives the troops' hunger: "daily" food over
// a "period" in seconds, charged at the start of each period, and "energy"
// per "tick" seconds while they recharge, charged each tick; the record then
// carries the real fields with the latest charge's moment.
#include "world_impl.h"

namespace qm::peer {

using json = nlohmann::json;

namespace {

std::int64_t whole(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

// The latest multiple of the period at or before now (the period in seconds, above 0).
std::int64_t lastCharge(std::int64_t now, std::int64_t periodS) {
  const std::int64_t p = periodS * 1000;
  std::int64_t at = now - now % p;
  if (at > now) at -= p;
  return at;
}

}  // namespace

void WorldServer::Impl::economyFieldsL(json& rec) const {
  const std::int64_t now = opts.now();
  const std::int64_t every = whole(rec, "payout_every_s");
  if (every > 0 && every <= 366LL * 86400) rec["payout_next_ms"] = lastCharge(now, every) + every * 1000;
  auto h = rec.find("hunger");
  if (h == rec.end()) return;
  if (h->is_object()) {
    const std::int64_t daily = whole(*h, "daily"), period = whole(*h, "period");
    const std::int64_t energy = whole(*h, "energy"), tick = whole(*h, "tick");
    if (daily > 0 && period > 0 && period <= 366LL * 86400) {
      rec["hunger_daily"] = daily;
      rec["hunger_period"] = period;
      rec["hunger_daily_at"] = lastCharge(now, period);
    }
    if (energy > 0 && tick > 0 && tick <= 86400) {
      rec["hunger_energy"] = energy;
      rec["hunger_energy_tick"] = tick;
      rec["hunger_energy_at"] = lastCharge(now, tick);
    }
  }
  rec.erase("hunger");
}

}  // namespace qm::peer
