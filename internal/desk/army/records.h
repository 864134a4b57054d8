// The army room's server records and their decoders: the recently died
// troops, the unit pool, the breakdown of a blow and the answer of
// "spawn_stored". Decoders are lenient (a missing member or one of the wrong
// type reads as zero) except where a record cannot stand without a member;
// ids are read exactly, and names lose the picture marks U+E000 and U+E001
// so a server text cannot draw pictures. No drawing, no scene: the fuzz run
// compiles this file alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::desk {

// One recently died troop.
struct deathRow {
  uint64_t id = 0;
  std::string name;
  int32_t x = 0, y = 0;
  std::string killer;
};

struct poolTrainer {
  int64_t ID = 0;
  std::string Name;
  int32_t X = 0, Y = 0;
};
struct poolUnit {
  uint64_t ID = 0;
  int64_t Type = 0;
  std::string Name;
  int64_t HP = 0, MaxHP = 0, Level = 0;
  int64_t Expires = 0;  // server ms
  std::vector<poolTrainer> Trainers;
};
// The answer of "pool_state".
struct poolInfo {
  int64_t Max = 0, Count = 0, KeepSeconds = 0, EnergyPct = 0;
  std::vector<poolUnit> Units;
};

// The breakdown of a blow (the report's "fight").
struct FightDetail {
  std::string AttackerName, DefenderName;
  int64_t AttackerRace = 0, DefenderRace = 0;
  std::string AttackerClass, DefenderClass;
  int64_t AttackerHP = 0, DefenderHP = 0;
  bool DefenderIsUnit = false;
  int64_t EnergyCost = 0, BaseAttack = 0, BaseDefense = 0, RacePct = 0;
  bool RaceBonusAttack = false, RaceBonusDefense = false;
  int64_t AttackAfterRace = 0, DefenseAfterRace = 0, TypePct = 0;
  bool TypeBonusAttack = false, TypeBonusDefense = false;
  int64_t FinalAttack = 0, FinalDefense = 0;
  double Ratio = 0, DamagePct = 0;
  int64_t HeroAttackFrom = 0, HeroAttackPct = 0;
  bool AttackerNeutralized = false, DefenderNeutralized = false;
  int64_t SiegeCutPct = 0, DamageBeforeSiege = 0;
};

// A server name as drawn: the picture marks taken out.
std::string plainName(std::string_view s);
// A "deaths" answer; none when it does not read (a row without a whole-number id).
std::optional<std::vector<deathRow>> readDeaths(std::string_view data);
// A "pool_state" answer; none when it is no object or its units no list.
std::optional<poolInfo> readPool(std::string_view data);
// The raw "fight" member of a report; none when absent or no object.
std::optional<FightDetail> readFight(std::string_view raw);
// (Spawned, Left) of a "spawn_stored" answer, names in any case; none when no object.
std::optional<std::pair<int64_t, int64_t>> readSpawned(std::string_view data);

}  // namespace qm::desk
