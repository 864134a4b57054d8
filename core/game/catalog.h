// The world's rules catalog: every object of the world (buildings, units,
// nature), the research technologies, the building upgrades and the rule
// book of numbers, loaded once per world visit. The panels answer their
// price, income, timer and unit-card questions from it without a request
// per question; the server stays the judge of every order.
//
// A catalog is read-only once loaded, except that Localize replaces the
// display names and descriptions. Queries take no locks, except those that
// read the world model, which take its reader lock.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/game/errors.h"
#include "core/game/player.h"
#include "core/game/world.h"

namespace qm::game {

class Map;

// Whether all four amounts are 0.
bool IsZero(const Resources& r);

// The integer in decimal with "," between groups of three digits counted
// from the right, the minus sign in front: 1234567 gives "1,234,567".
std::string Num(int64_t n);

// The texts of the few translation keys the rule queries name ("res.gold.l",
// "common.everything", "worker.farmer", ...). English until the application
// sets it to its translation table at start-up, before any world visit.
extern std::function<std::string(std::string_view key)> Translate;

struct ObjStats {
  int64_t MaxHP = 0;      // "max_hp"
  int64_t MaxEnergy = 0;  // "max_energy"
  int64_t Attack = 0;     // "attack"
  int64_t Defense = 0;    // "defense"
};

struct ObjMovement {
  int64_t SecondsPerCell = 0;  // "seconds_per_cell"
  int64_t EnergyPerCell = 0;   // "energy_per_cell"
};

// One object (entity type) of the world.
struct CatObject {
  int64_t ID = 0;                       // "id", unique in the catalog
  std::string Name;                     // "name": shown; replaced by Localize
  int64_t Race = 0;                     // "race": 0 for nature and race-less objects
  std::string Kind;                     // "kind": "building", "unit", "nature", ...
  std::string Role;                     // "role": "castle", "barracks", "king", "tree", ...
  std::string Slug;                     // "slug"
  bool Buildable = false;               // "buildable": players may build or train it
  std::optional<Resources> Cost;        // "cost"
  std::string Description;              // "description": replaced by Localize
  std::optional<ObjStats> Stats;        // "stats"
  std::optional<ObjMovement> Movement;  // "movement"
  std::string NameEN;                   // the English name as loaded
  std::string DescEN;                   // the English description as loaded

  // Its cost, all zeros when it has none.
  Resources Price() const { return Cost ? *Cost : Resources{}; }
};

// The price of an absent object or of one without a cost: all zeros.
inline Resources Price(const CatObject* o) { return o ? o->Price() : Resources{}; }

struct Affect {
  std::string Kind;  // "kind"
  std::string Role;  // "role"
  int64_t Level = 0;  // "level"
  int64_t Tier = 0;   // "tier"
  std::string Text;  // "text"
};

// One research technology and its place in the research tree.
struct Tech {
  int64_t ID = 0;             // "id"
  std::string Name;           // "name"
  Resources Cost;             // "cost"
  int64_t Seconds = 0;        // "seconds"
  std::vector<int64_t> Needs;  // "needs": technologies required first
  int64_t ArmoryLevel = 0;    // "armory_level"
  std::string Effect;         // "effect"
  std::string Category;       // "category": the Key of a TechCategory
  std::vector<Affect> Affects;  // "affects"
  int64_t Row = 0;            // "row"
  double Col = 0;             // "col"
};

// One level step of a building role.
struct Upgrade {
  Resources Cost;       // "cost"
  int64_t Seconds = 0;  // "seconds"
  int64_t Tech = 0;     // "tech": a technology required, 0 for none
};

struct TechCategory {
  std::string Key;                // "key"
  std::string Name;               // "name"
  bool Premium = false;           // "premium": only world members profit
  std::vector<std::string> Rows;  // "rows": row labels of the tree
};

// The rule book's record of one unit.
struct UnitRule {
  std::string Class;         // "class": "ranged", "cavalry", "science", "siege", ...
  int64_t Range = 0;         // "range"
  std::string Special;       // "special": "ram", "catapult", "king", "thief", ...; empty for ordinary units
  int64_t AttackEnergy = 0;  // "attack_energy": 0 for the default rule
};

// The production rules.
struct Collection {
  int64_t IntervalSeconds = 0;                    // "interval_seconds"
  int64_t BasePerWorker = 0;                      // "base_per_worker"
  int64_t Divisor = 0;                            // "divisor"
  std::map<std::string, int64_t> BonusMultiplier;  // "bonus_multiplier": by resource name
  int64_t WaterBonusPct = 0;                      // "water_bonus_pct"
  int64_t WaterBonusRadius = 0;                   // "water_bonus_radius"
  std::vector<std::string> WaterBonusRoles;       // "water_bonus_roles"
};

// The rule book. Every key may be missing and then reads as 0, empty or
// false. Lists of integers are indexed by level from level 2 unless said
// otherwise; the fixed lists of the building rules hold exactly three entries
// (levels 1, 2, 3), whatever length the server sent.
struct Book {
  struct XPRules {
    struct LabRules {
      int64_t MaxLevel = 0;       // "max_level"
      int64_t StatPct = 0;        // "stat_pct"
      int64_t RangePerLevel = 0;  // "range_per_level"
    } Lab;                        // "lab_levels"
  } XP;                           // "xp"
  struct PotionistRules {
    int64_t MinAmount = 0;   // "min_amount"
    int64_t MaxAmount = 0;   // "max_amount"
    int64_t EnergyCost = 0;  // "energy_cost"
  } Potionist;               // "potionist"
  struct MovementRules {
    int64_t TeleportTimeDivisor = 0;  // "teleport_time_divisor"
  } Movement;                         // "movement"
  struct EmpiresRules {
    Resources Cost;  // "cost"
    struct HeroRules {
      int64_t AttackEnergy = 0;    // "attack_energy"
      int64_t AttackBonusPct = 0;  // "attack_bonus_pct"
    } Heroes;                      // "heroes"
  } Empires;                       // "empires"
  struct CombatRules {
    struct KingRules {
      int64_t CostGrowthPct = 0;  // "cost_growth_pct"
      int64_t CostRoundTo = 0;    // "cost_round_to"
    } King;                       // "king"
    int64_t AttackEnergyPct = 0;  // "attack_energy_pct"
  } Combat;                       // "combat"
  struct ObjectRule {
    std::optional<UnitRule> Unit;  // "unit"
  };
  struct ObjectsRules {
    std::map<std::string, ObjectRule> ByID;  // "by_id": by the object id written in decimal
  } Objects;                                 // "objects"
  std::vector<TechCategory> TechCategories;  // "tech_categories"
  struct EconomyRules {
    int64_t BuildSeconds = 0;  // "build_seconds"
    game::Collection Collection;  // "collection"
    struct WorkerRules {
      std::map<std::string, Resources> Cost;  // "cost": by worker key
      int64_t StartingWorkers = 0;            // "starting_workers"
      int64_t FreeCount = 0;                  // "free_count"
      double CostGrowth = 0;                  // "cost_growth"
      int64_t BaseSeconds = 0;                // "base_seconds"
      int64_t FlatCount = 0;                  // "flat_count"
      int64_t StepSeconds = 0;                // "step_seconds"
      int64_t CapCount = 0;                   // "cap_count"
      int64_t CapSeconds = 0;                 // "cap_seconds"
    } Workers;                                // "workers"
  } Economy;                                  // "economy"
  struct BuildingSpec {
    int64_t HP = 0;             // "hp"
    int64_t ScorePerLevel = 0;  // "score_per_level"
  };
  struct BuildingsRules {
    std::array<int64_t, 3> WorkSlots{};     // "work_slots"
    std::array<int64_t, 3> HousePop{};      // "house_pop"
    std::array<int64_t, 3> BarnStorage{};   // "barn_storage"
    std::array<int64_t, 3> HotelWorkers{};  // "hotel_workers"
    std::map<std::string, BuildingSpec> Spec;            // "spec": by building role
    std::map<std::string, std::string> FreeFirstBuild;   // "free_first_build": role to key
  } Buildings;                                           // "buildings"
  struct ScoutTowerRules {
    Resources Base;                  // "base"
    int64_t StepPct = 0;             // "step_pct"
    int64_t UpgradePct = 0;          // "upgrade_pct"
    std::array<int64_t, 3> Mult{};   // "mult"
    int64_t RoundTo = 0;             // "round_to"
  } ScoutTower;                      // "scout_tower"
  struct AdventureCenterRules {
    Resources Cost;            // "cost"
    int64_t BuildSeconds = 0;  // "build_seconds"
  } AdventureCenter;           // "adventure_center"
  struct GateRules {
    int64_t MaxEnergy = 0;                // "max_energy"
    std::vector<int64_t> LevelHPPct;      // "level_hp_pct"
    std::vector<int64_t> LevelEnergyPct;  // "level_energy_pct"
  } Gate;                                 // "gate"
  struct MarketRules {
    std::vector<int64_t> CapacityByLevel;  // "capacity_by_level": from level 1
  } Market;                                // "market"
  struct BunkerRules {
    int64_t PeriodSeconds = 0;            // "period_seconds"
    int64_t Damage = 0;                   // "damage"
    int64_t Radius = 0;                   // "radius"
    std::vector<int64_t> LevelHPPct;      // "level_hp_pct"
    std::vector<int64_t> LevelRange;      // "level_range"
    std::vector<int64_t> LevelDamagePct;  // "level_damage_pct"
  } Bunker;                               // "bunker"
  struct TrainingRules {
    std::map<std::string, std::vector<int64_t>> TrainableAt;  // "trainable_at": building role to unit ids
    int64_t SecondsDefault = 0;                     // "seconds_default"
    std::map<std::string, int64_t> SecondsByKind;   // "seconds_by_kind": by unit role
    std::map<std::string, int64_t> TierSeconds;     // "tier_seconds": by unit role
    int64_t TierGrowthPct = 0;                      // "tier_growth_pct"
    int64_t RoundSeconds = 0;                       // "round_seconds"
    int64_t SpeedDivisor = 0;                       // "speed_divisor"
    int64_t MaxQueue = 0;                           // "max_queue"
    int64_t MaxCastleQueue = 0;                     // "max_castle_queue"
    int64_t QueuePerLevel = 0;                      // "queue_per_level"
    std::vector<int64_t> MaxTierByLevel;            // "max_tier_by_level": from level 1
    bool RequireMilitaryScience = false;            // "require_military_science"
    std::vector<int64_t> TierTechs;                 // "tier_techs": from tier 2
    int64_t ThiefTech = 0;                          // "thief_tech"
    int64_t SettlerTech = 0;                        // "settler_tech"
    int64_t KingTech = 0;                           // "king_tech"
  } Training;                                       // "training"
  struct SettlersRules {
    Resources Cost;           // "cost"
    int64_t Seconds = 0;      // "seconds"
    int64_t MaxCastles = 0;   // "max_castles"
  } Settlers;                 // "settlers"
  struct TerrainRules {
    int64_t ClearTreeTech = 0;     // "clear_tree_tech"
    int64_t DigWaterTech = 0;      // "dig_water_tech"
    int64_t DigConnectedTech = 0;  // "dig_connected_tech"
    int64_t DugWaterMax = 0;       // "dug_water_max"
    int64_t BackfillTech = 0;      // "backfill_tech"
  } Terrain;                       // "terrain"
  struct CastleRules {
    int64_t Radius = 0;           // "radius"
    int64_t Padding = 0;          // "padding"
    int64_t MinFreeAdjacent = 0;  // "min_free_adjacent"
  } Castle;                       // "castle"
};

// Multipliers of training times; 0 when the server sends none.
struct TrainFactors {
  int64_t Tiered = 0;     // "tiered"
  int64_t Siege = 0;      // "siege"
  int64_t KingThief = 0;  // "king_thief"
};

// Hourly amounts of one resource: made by the workers, by the node bonus and
// by the water bonus.
struct Income {
  double Workers = 0;
  double Nodes = 0;
  double Water = 0;

  double Total() const { return Workers + Nodes + Water; }
  Income Add(const Income& o) const { return {Workers + o.Workers, Nodes + o.Nodes, Water + o.Water}; }
};

// The four production sites by building role: the resource made and the
// entity type of the bonus node beside it.
struct SiteInfo {
  std::string Resource;
  int32_t Node = 0;
};
extern const std::map<std::string, SiteInfo, std::less<>> siteInfo;

// The entity type of water.
inline constexpr int32_t WaterType = 194;
// The empire hero, whose attack energy comes from the empire rules.
inline constexpr int64_t HeroID = 327;

// The order of building roles in the build menu.
extern const std::array<std::string_view, 18> buildOrder;

// A worker kind, numbered 1 to 4 (farmer, gold miner, iron miner, lumberjack).
struct WorkerKind {
  std::string_view English;
  std::string_view Key;        // its price in the worker rules, its text "worker." + Key
  std::string_view Workplace;  // the building role it works at
};
extern const std::array<WorkerKind, 4> Workers;

// The rounding shared by the growing prices: q × step with d = den × step and
// q = (num + d − 1) / d truncated, computed exactly. A step of 0 or less counts
// as 1. A result that does not fit 64 bits or exceeds 2^60, and a zero
// denominator, give 2^60.
int64_t ceilTo(__int128 num, __int128 den, int64_t step);
inline constexpr int64_t PriceCap = int64_t{1} << 60;

// The level growth of building values: from base, for each level L from 2 to
// level while pcts has entry L − 2, value × (100 + pcts[L − 2]) / 100
// truncated. Saturates instead of overflowing.
int64_t StepsUp(int64_t base, const std::vector<int64_t>& pcts, int64_t level);

// Whether the player record is present and holds at least the cost of each resource.
bool CanAfford(const Player* p, const Resources& cost);
// The shortfalls in the order gold, wood, iron, food ("1,200 gold"); with no
// player record the one text "everything".
std::vector<std::string> Missing(const Player* p, const Resources& cost);

struct IdleWorking {
  int64_t Idle = 0;
  int64_t Working = 0;
};
// The idle workers of a kind and those at work; for gold miners the hotel's
// workers are not counted as at work. (0, 0) without a player or outside 1..4.
IdleWorking WorkersOfKind(const Player* p, int kind);
// The translated name of a worker kind, empty outside 1..4.
std::string WorkerName(int kind);
// The worker kind working at a building role, 0 for none.
int WorkerKindAt(std::string_view role);

bool IsWorkSite(std::string_view role);
std::string SiteResource(std::string_view role);
int32_t SiteNode(std::string_view role);

struct BuildingYield {
  int64_t Population = 0;
  int64_t Storage = 0;
  int64_t Workers = 0;
};

struct NodesNear {
  int64_t Nodes = 0;   // bonus nodes among the eight neighbours
  bool Water = false;  // water within reach, for a role that earns the water bonus
};

class Catalog {
 public:
  std::map<int64_t, CatObject> Objects;
  std::vector<Tech> Techs;
  std::map<std::string, std::array<Upgrade, 2>> Upgrades;  // by building role: to level 2, to level 3
  game::Book Book;
  game::TrainFactors TrainFactors;

  // Builds the lookup tables the per-frame queries use (unit rules by id,
  // tiers). Decode calls it; call it again after changing the fields by hand.
  void index();

  // Replaces the shown names and descriptions with name(id, English name) and
  // desc(id, English description); the English texts are always the ones
  // loaded, so localising twice never translates a translation.
  void Localize(const std::function<std::string(int64_t, const std::string&)>& name,
                const std::function<std::string(int64_t, const std::string&)>& desc);

  const CatObject* Object(int64_t id) const;
  // The object's role, empty when there is no such object.
  std::string Role(int64_t id) const;

  // Buildings, research and costs.
  Resources ScoutTowerCost(int64_t built) const;
  Resources ScoutTowerUpgradeCost(int64_t ordinal, int64_t target) const;
  int64_t BunkerReach(int64_t level) const;
  bool BunkersShoot() const;
  std::vector<const CatObject*> Buildable(int64_t race) const;
  bool FreeBuild(std::string_view role, const Player* p) const;
  std::optional<Upgrade> UpgradeOf(std::string_view role, int64_t level) const;
  const Tech* TechByID(int64_t id) const;
  bool TechPremium(int64_t id) const;
  BuildingYield BuildingGives(std::string_view role, int64_t level) const;

  // Production and income.
  bool HasWaterBonus(std::string_view role) const;
  Income SiteIncome(std::string_view role, int64_t workers, int64_t nodes, bool water) const;
  Income WorldIncome(std::string_view role, int64_t workers, int64_t nodeBonus, int64_t waterWorkers,
                     int64_t waterNodeBonus) const;
  double CollectionMinutes() const;
  NodesNear NodesAround(const Map& m, std::string_view role, int32_t x, int32_t y) const;

  // Training and workers.
  bool Trains(std::string_view role) const;
  std::vector<const CatObject*> TrainableAt(std::string_view role, int64_t race) const;
  int64_t UnitTier(int64_t id) const;
  int64_t TierTech(int64_t tier) const;
  int64_t MaxTierAt(int64_t level) const;
  int64_t LevelForTier(int64_t tier) const;
  int64_t TrainSeconds(std::string_view role, int64_t tier) const;
  int64_t TrainFactor(std::string_view role) const;
  int64_t trainSecondsBase(std::string_view role, int64_t tier) const;
  int64_t QueueLimit(std::string_view role) const;
  int64_t QueueLimitAt(std::string_view role, int64_t level) const;
  Resources WorkerCost(int kind) const;
  Resources WorkerCostFor(int kind, int64_t have) const;
  int64_t WorkerSeconds(int64_t have) const;
  int64_t WorkSlots(int64_t level) const;

  // Unit kinds, kings and attack energy.
  const game::UnitRule* UnitRule(int64_t id) const;
  std::string UnitKind(int64_t id) const;
  std::string UnitLabel(int64_t id) const;
  int64_t AttackRange(int64_t id) const;
  bool IsKing(int64_t id) const;
  int64_t CastleUnitTech(int64_t id) const;
  int64_t KingGrowthPct() const;
  Resources KingPrice(const Resources& base, int64_t kingsTrained) const;
  int64_t AttackEnergy(int64_t id, int64_t maxEnergy) const;

 private:
  std::unordered_map<int64_t, game::UnitRule> unitRules_;  // by id, from Book.Objects.ByID
  std::unordered_map<int64_t, int64_t> tiers_;                    // by unit id, from the training lists
};

// Decodes the catalog reply ({"objects", "techs", "upgrades",
// "train_factors"}) and the rule book into a catalog. A later object with an
// id seen before replaces the earlier one. Fails with a text naming the
// first member that does not read (a wrong type or a number out of range).
std::expected<Catalog, std::string> DecodeCatalog(const nlohmann::json& catalog, const nlohmann::json& book);
std::expected<game::Book, std::string> DecodeBook(const nlohmann::json& book);

// GET <world>/api/catalog, then <world>/api/rules?bare=1, both through Do
// without a token. Any failure of either leaves no catalog; a reply that does
// not decode fails with ErrDecode naming the member.
std::expected<Catalog, Failure> LoadCatalog(const Ctx& ctx, const World& world);

}  // namespace qm::game
