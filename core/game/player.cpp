/*
 * Turns the JSON text of a player record into a Player and answers questions of time and place
 * from it. ParsePlayer sorts out an absent record, hands the parsed value to readPlayer and stamps
 * the result with two local clocks; MeMessage unwraps an enclosing message and then goes the same
 * way. The readers return a problem text, empty on success, which ParsePlayer turns into a
 * Failure. RestartLeft and PayoutLeft combine the record's server times with one stamp each and
 * give nothing while that stamp is the zero time point.
 */
#include "core/game/player.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/game/jsonread.h"
#include "core/game/resources_read.h"
#include "core/jsontext/parse.h"

namespace qm::game {

using json = nlohmann::json;
using jsonread::fields;

std::string readResources(const json& j, Resources& out, const std::string& where) {
  fields f(j, where);
  f.integer("food", out.Food);
  f.integer("iron", out.Iron);
  f.integer("gold", out.Gold);
  f.integer("wood", out.Wood);
  return f.err;
}

namespace {

std::string readXY(const json& j, XY& out, const std::string& where) {
  fields f(j, where);
  f.integer("x", out.X);
  f.integer("y", out.Y);
  f.integer("zone", out.Zone);
  return f.err;
}

// Reports through f.err at the end, so p may be partly filled when a problem is returned; the
// caller must then drop it, as ParsePlayer does.
std::string readPlayer(const json& j, Player& p) {
  if (!j.is_object()) return "player is not an object";
  fields f(j, "player");
  f.integer("id", p.ID);
  f.text("handle", p.Handle);
  f.integer("race", p.Race);
  f.list("castles", p.Castles, readXY);
  // List readers share one contract: the lambda fills one element, gets its place in the record as
  // w for problem texts, and returns its problem, empty on success.
  f.list("castle_techs", p.CastleTechs, [](const json& v, CastleTech& c, const std::string& w) {
    fields g(v, w);
    g.integer("x", c.X);
    g.integer("y", c.Y);
    g.ints("techs", c.Techs);
    g.ints("researching", c.Researching);
    return g.err;
  });
  f.integer("food", p.Food);
  f.integer("iron", p.Iron);
  f.integer("gold", p.Gold);
  f.integer("wood", p.Wood);
  f.integer("max_storage", p.MaxStorage);
  f.integer("pop", p.Pop);
  f.integer("max_pop", p.MaxPop);
  f.integer("score", p.Score);
  f.integer("tier", p.Tier);
  f.text("empire", p.Empire);
  f.fixed("idle_workers", p.Idle);
  f.fixed("working_workers", p.Working);
  f.integer("hotel_workers", p.HotelWorkers);
  f.list("villages", p.Villages, [](const json& v, Village& out, const std::string& w) {
    fields g(v, w);
    g.integer("x", out.X);
    g.integer("y", out.Y);
    g.fixed("idle", out.Idle);
    return g.err;
  });
  f.flag("has_production", p.HasProduction);
  f.fixed("bonus_working", p.BonusWorking);
  f.fixed("water_working", p.WaterWorking);
  f.fixed("water_bonus_working", p.WaterBonusWorking);
  f.fixed("empire_tax_pct", p.EmpireTaxPct);
  f.real("power", p.Power);
  f.integer("attack_tier", p.AttackTier);
  f.integer("settlers_training", p.Settlers);
  f.integer("settlers_ready", p.SettlersReady);
  f.text("free_builds", p.FreeBuilds);
  if (const json* q = f.find("quick_builds")) {
    if (!q->is_object()) {
      f.fail("player: \"quick_builds\" is not an object");
    } else {
      for (auto it = q->begin(); it != q->end(); ++it) {
        int32_t n = 0;
        // Stops at the first bad entry. Entries stored before it stay in p, which ParsePlayer then
        // discards.
        if (!fields::readInt(*it, n)) {
          f.fail(fmt::format("player: \"quick_builds\".\"{}\" is not a whole number in range", it.key()));
          break;
        }
        p.QuickBuilds[it.key()] = n;
      }
    }
  }
  f.integer("settlers_used", p.SettlersUsed);
  f.integer("kings_trained", p.KingsTrained);
  if (const json* m = f.find("max_castles")) {
    // Read into a local first, so MaxCastles changes only for a value that is present and in
    // range.
    int32_t n = 0;
    if (fields::readInt(*m, n)) p.MaxCastles = n;
    else f.fail("player: \"max_castles\" is not a whole number in range");
  }
  f.integer("scout_towers_built", p.ScoutTowersBuilt);
  if (const json* r = f.find("next_scout_tower_cost")) f.fail(readResources(*r, p.NextScoutTower, "player.next_scout_tower_cost"));
  f.integer("unread_messages", p.Unread);
  f.list("folds", p.Folds, [](const json& v, std::string& out, const std::string& w) -> std::string {
    if (!v.is_string()) return w + " is not a text";
    out = v.get<std::string>();
    return {};
  });
  if (const json* lv = f.find("last_view")) {
    XY xy;
    std::string e = readXY(*lv, xy, "player.last_view");
    if (e.empty()) p.LastView = xy;
    else f.fail(std::move(e));
  }
  f.integer("notice_unread", p.NoticeUnread);
  f.list("notices", p.Notices, [](const json& v, Notice& n, const std::string& w) {
    fields g(v, w);
    g.integer("id", n.ID);
    g.text("kind", n.Kind);
    g.integer("at_ms", n.AtMS);
    g.integer("count", n.Count);
    if (const json* pr = g.find("params")) {
      if (!pr->is_object()) g.fail(w + ": \"params\" is not an object");
      else n.Params = pr->dump();
    }
    return g.err;
  });
  f.integer("empire_invites", p.EmpireInvites);
  f.integer("empire_log_at", p.EmpireLogAt);
  f.integer("empire_log_seen", p.EmpireLogSeen);
  f.integer("hunger_daily", p.HungerDaily);
  f.integer("hunger_daily_at", p.HungerDailyAt);
  f.integer("hunger_period", p.HungerPeriod);
  f.integer("hunger_energy", p.HungerEnergy);
  f.integer("hunger_energy_at", p.HungerEnergyAt);
  f.integer("hunger_energy_tick", p.HungerEnergyTick);
  f.flag("world_member", p.WorldMember);
  f.integer("deaths", p.Deaths);
  f.integer("payout_every_s", p.PayoutEveryS);
  f.integer("payout_next_ms", p.PayoutNextMS);
  f.integer("payout_now_ms", p.PayoutNowMS);
  f.integer("restart_at_ms", p.RestartAtMS);
  f.text("restart_kind", p.RestartKind);
  return f.err;
}

Failure decodeError(const std::string& problem) {
  return Failure(ErrDecode, fmt::format("game: the player record could not be read: {}", problem));
}

// True for empty text too, as all_of holds on an empty range.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

std::expected<Player, Failure> ParsePlayer(std::string_view raw) {
  if (blank(raw)) return std::unexpected(Failure(ErrNoPlayer));
  json j = jsontext::Parse(raw);
  if (j.is_discarded()) return std::unexpected(decodeError("it is not JSON"));
  // A JSON null counts as no player, like blank text, not as a decode error.
  if (j.is_null()) return std::unexpected(Failure(ErrNoPlayer));
  Player p;
  std::string err = readPlayer(j, p);
  if (!err.empty()) return std::unexpected(decodeError(err));
  p.Received = std::chrono::system_clock::now();
  p.Arrived = std::chrono::steady_clock::now();
  return p;
}

std::expected<Player, Failure> MeMessage(std::string_view raw) {
  json j = jsontext::Parse(raw);
  if (j.is_discarded() || !j.is_object()) return std::unexpected(decodeError("the \"me\" message is not a JSON object"));
  auto it = j.find("player");
  if (it == j.end()) return std::unexpected(Failure(ErrNoPlayer));
  // The value is written back to text so that ParsePlayer applies its own checks; a null player
  // becomes the text null and ends as ErrNoPlayer.
  return ParsePlayer(it->dump());
}

// With RestartAtMS 100000, PayoutNowMS 40000 and now 15 s after Arrived, ahead is 60000 and left
// is 45000 ms.
std::optional<Player::Restart> Player::RestartLeft(std::chrono::steady_clock::time_point now) const {
  using namespace std::chrono;
  if (RestartAtMS == 0 || PayoutNowMS == 0 || Arrived == steady_clock::time_point{}) return std::nullopt;
  // Server times are subtracted from each other only: the local clock's own
  // offset from the server's does not matter. Times no clock can hold give
  // no countdown.
  int64_t ahead = 0, left = 0;
  if (__builtin_sub_overflow(RestartAtMS, PayoutNowMS, &ahead) ||
      __builtin_sub_overflow(ahead, duration_cast<milliseconds>(now - Arrived).count(), &left))
    return std::nullopt;
  // A restart up to three minutes overdue is still reported, clamped to 0: a left of -60000 gives
  // 0, -180001 gives nothing.
  if (milliseconds(left) < -minutes(3)) return std::nullopt;
  return Restart{milliseconds(std::max<int64_t>(left, 0)), RestartKind};
}

std::optional<Player::Payout> Player::PayoutLeft(std::chrono::system_clock::time_point now) const {
  using namespace std::chrono;
  if (PayoutEveryS <= 0 || Received == system_clock::time_point{}) return std::nullopt;
  const int64_t period = int64_t{PayoutEveryS} * 1000;
  int64_t ahead = 0, d = 0;
  if (__builtin_sub_overflow(PayoutNextMS, PayoutNowMS, &ahead) ||
      __builtin_sub_overflow(ahead, duration_cast<milliseconds>(now - Received).count(), &d))
    return std::nullopt;
  // The remainder keeps the sign of d, so a payout already past is moved on to the next one: with
  // a period of 600000 and d = -150000, left becomes 450000. An exact multiple gives a full
  // period, which keeps left between 1 and period.
  int64_t left = d % period;
  if (left < 0) left += period;
  if (left == 0) left = period;
  return Payout{milliseconds(left), milliseconds(period)};
}

// kind runs from 1 to 4 and is mapped through workerSlot to a position in Idle. A result of 0 can
// mean no idle workers, a kind out of range or no village at exactly x, y.
int32_t Player::IdleAt(int32_t x, int32_t y, int kind) const {
  if (kind < 1 || kind > 4) return 0;
  for (const auto& v : Villages)
    if (v.X == x && v.Y == y) return v.Idle[static_cast<std::size_t>(workerSlot[static_cast<std::size_t>(kind - 1)])];
  return 0;
}

// Searches Castles and returns the first match in list order, not the nearest. The area is a
// square with its edge included: with radius 5, a castle at 10,10 matches 15,5 but not 16,10.
std::optional<XY> Player::VillageOf(int32_t x, int32_t y, int32_t radius) const {
  // Differences are taken in 64 bits, as two int32 coordinates can lie further apart than an int32
  // holds.
  for (const auto& c : Castles)
    if (std::llabs(int64_t{c.X} - x) <= radius && std::llabs(int64_t{c.Y} - y) <= radius) return c;
  return std::nullopt;
}

}  // namespace qm::game
