// The player's own record in one world (the "me" message and the who-am-I
// answer), a few time calculations on it, the player-handle lookup, and the
// rules for names that players give (castle names).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/errors.h"

namespace qm::game {

// A cell and its zone.
struct XY {
  int32_t X = 0;     // "x"
  int32_t Y = 0;     // "y"
  int32_t Zone = 0;  // "zone"
};

// Amounts of the four resources, in this order. Arrays of four values per
// resource use the same order: slot 0 food, 1 iron, 2 gold, 3 wood.
struct Resources {
  int64_t Food = 0;
  int64_t Iron = 0;
  int64_t Gold = 0;
  int64_t Wood = 0;
};

// Worker kind (1 farmer, 2 gold miner, 3 iron miner, 4 lumberjack) to its
// resource slot: workerSlot[kind - 1].
inline constexpr std::array<int, 4> workerSlot{0, 2, 1, 3};

struct CastleTech {
  int32_t X = 0;
  int32_t Y = 0;
  std::vector<int32_t> Techs;
  std::vector<int32_t> Researching;
};

struct Village {
  int32_t X = 0;
  int32_t Y = 0;
  std::array<int32_t, 4> Idle{};  // idle workers of the village by resource slot
};

struct Notice {
  uint64_t ID = 0;
  std::string Kind;
  int64_t AtMS = 0;
  int32_t Count = 0;
  std::string Params;  // raw JSON object; empty when absent
};

// Every key is optional; a missing one leaves the zero value.
struct Player {
  int64_t ID = 0;                  // "id" (entities' "owner")
  std::string Handle;              // "handle"
  int32_t Race = 0;                // "race"
  std::vector<XY> Castles;         // "castles"
  std::vector<CastleTech> CastleTechs;   // "castle_techs"
  int64_t Food = 0;                // "food"
  int64_t Iron = 0;                // "iron"
  int64_t Gold = 0;                // "gold"
  int64_t Wood = 0;                // "wood"
  int64_t MaxStorage = 0;          // "max_storage"
  int32_t Pop = 0;                 // "pop"
  int32_t MaxPop = 0;              // "max_pop"
  int32_t Score = 0;               // "score"
  int32_t Tier = 0;                // "tier"
  std::string Empire;              // "empire"; empty when none
  std::array<int32_t, 4> Idle{};         // "idle_workers"
  std::array<int32_t, 4> Working{};      // "working_workers"
  int32_t HotelWorkers = 0;        // "hotel_workers"
  std::vector<Village> Villages;   // "villages"
  bool HasProduction = false;      // "has_production"
  std::array<int32_t, 4> BonusWorking{};       // "bonus_working"
  std::array<int32_t, 4> WaterWorking{};       // "water_working"
  std::array<int32_t, 4> WaterBonusWorking{};  // "water_bonus_working"
  std::array<int32_t, 4> EmpireTaxPct{};       // "empire_tax_pct"
  double Power = 0;                // "power"
  int32_t AttackTier = 0;          // "attack_tier"
  int32_t Settlers = 0;            // "settlers_training"
  int32_t SettlersReady = 0;       // "settlers_ready"
  std::string FreeBuilds;          // "free_builds"
  std::map<std::string, int32_t> QuickBuilds;  // "quick_builds": role to seconds
  int32_t SettlersUsed = 0;        // "settlers_used"
  int32_t KingsTrained = 0;        // "kings_trained"
  std::optional<int32_t> MaxCastles;     // "max_castles"
  int32_t ScoutTowersBuilt = 0;    // "scout_towers_built"
  Resources NextScoutTower;        // "next_scout_tower_cost"
  int32_t Unread = 0;              // "unread_messages"
  std::vector<std::string> Folds;  // "folds"
  std::optional<XY> LastView;      // "last_view"
  int32_t NoticeUnread = 0;        // "notice_unread"
  std::vector<Notice> Notices;     // "notices"
  int32_t EmpireInvites = 0;       // "empire_invites"
  int64_t EmpireLogAt = 0;         // "empire_log_at"
  int64_t EmpireLogSeen = 0;       // "empire_log_seen"
  int64_t HungerDaily = 0;         // "hunger_daily"
  int64_t HungerDailyAt = 0;       // "hunger_daily_at"
  int64_t HungerPeriod = 0;        // "hunger_period"
  int64_t HungerEnergy = 0;        // "hunger_energy"
  int64_t HungerEnergyAt = 0;      // "hunger_energy_at"
  int64_t HungerEnergyTick = 0;    // "hunger_energy_tick"
  bool WorldMember = false;        // "world_member"
  int32_t Deaths = 0;              // "deaths"
  int32_t PayoutEveryS = 0;        // "payout_every_s"
  int64_t PayoutNextMS = 0;        // "payout_next_ms"
  int64_t PayoutNowMS = 0;         // "payout_now_ms"
  int64_t RestartAtMS = 0;         // "restart_at_ms"
  std::string RestartKind;         // "restart_kind"
  // Not from JSON: when the client decoded this record (the epoch: never),
  // on the wall clock and on the steady clock that countdowns run on.
  std::chrono::system_clock::time_point Received{};
  std::chrono::steady_clock::time_point Arrived{};

  struct Restart {
    std::chrono::milliseconds Left{0};
    std::string Kind;
  };
  // The time left before a planned restart, counting down to 0 and staying
  // there for three minutes; nothing when none is planned or it is older.
  // Only the time since the record arrived counts, on the steady clock, so
  // a change of the computer's clock does not move it.
  std::optional<Restart> RestartLeft(std::chrono::steady_clock::time_point now) const;

  struct Payout {
    std::chrono::milliseconds Left{0};
    std::chrono::milliseconds Period{0};
  };
  // The time left before the next periodic payout, in (0, period].
  std::optional<Payout> PayoutLeft(std::chrono::system_clock::time_point now) const;

  // The idle workers of a kind (1..4) in the village at the cell; 0 when the
  // kind is out of range or no village of the record stands there.
  int32_t IdleAt(int32_t x, int32_t y, int kind) const;

  // The first castle, in the record's order, within radius of the cell on both
  // axes (a square).
  std::optional<XY> VillageOf(int32_t x, int32_t y, int32_t radius) const;
};

// No player record: the raw value was empty or null.
inline constexpr ErrId ErrNoPlayer{"game: no player"};

// Decodes a player record and stamps it with the receive time. Fails with
// ErrNoPlayer for an empty value or null, ErrDecode for anything that does not
// decode.
std::expected<Player, Failure> ParsePlayer(std::string_view raw);
// Decodes the "player" of a "me" message with ParsePlayer.
std::expected<Player, Failure> MeMessage(std::string_view raw);

// The handle of a player: "Nature" for id 0 without a request; otherwise GET
// world + "/api/player/<id>" with the token; "player <id>" when the reply
// gives no handle. Synchronous: run it on a background task.
std::expected<std::string, Failure> PlayerHandle(const Ctx& ctx, std::string_view token, int64_t id,
                                                 std::string_view world);

// Name rules for names that players type. Allowed: digits, letters of the
// Latin script (not the modifier letters U+02B0..U+02FF, the phonetic
// extensions U+1D00..U+1DBF or anything from U+FF00 on), and the marks space
// ! & ' , - and . .
//
// The name with spaces trimmed at both ends when every character is allowed
// and there are at most 20 of them (counted before trimming); else "".
std::string SafeName(std::string_view name);
// The sentence that tells the player what is wrong with a name, or "" when
// nothing is. Tabs and no-break spaces are neither checked nor counted.
std::string NameProblem(std::string_view name);

inline constexpr int NameMaxChars = 20;

}  // namespace qm::game
