/*
 * Turns the catalog and the rule book from JSON into typed records and works out from them which
 * ids are units and what tier each has. DecodeCatalog reads the catalog's lists, has DecodeBook
 * read the rules, and calls index() last because that needs both. The readers of list and map
 * entries share one form: a JSON value, a place to put it and the path for messages, with an error
 * text as the result that is empty on success. Localize can later replace the shown names, working
 * from the English ones kept at decoding.
 */
#include "core/game/catalog.h"

#include <charconv>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "core/game/jsonread.h"
#include "core/game/resources_read.h"

namespace qm::game {

using json = nlohmann::json;
using jsonread::fields;

namespace {

// The English texts of the keys the rule queries name, for a program that
// has not set Translate (tools, tests).
std::string englishOf(std::string_view key) {
  // The transparent std::less<> lets find take the string_view without building a string first. A
  // key that is not listed is given back as its own text, so a gap shows up as the key.
  static const std::map<std::string, std::string, std::less<>> en = {
      {"res.food.l", "food"},          {"res.iron.l", "iron"},
      {"res.gold.l", "gold"},          {"res.wood.l", "wood"},
      {"common.everything", "everything"},
      {"worker.farmer", "Farmer"},     {"worker.gold_miner", "Gold miner"},
      {"worker.iron_miner", "Iron miner"}, {"worker.lumberjack", "Lumberjack"},
  };
  auto it = en.find(key);
  return it == en.end() ? std::string(key) : it->second;
}

// A nested record: fn reads its fields; its failure becomes the parent's.
template <class F>
void sub(fields& f, const char* key, F fn) {
  // An absent section is skipped and its fields keep their defaults. The child's path is the
  // parent's with the key added, such as "rules.combat.king", so a message names the exact place.
  if (const json* v = f.find(key)) {
    fields g(*v, f.where() + "." + key);
    if (g.ok()) fn(g);
    f.fail(g.err);
  }
}

// A map from text keys to records read by each(value, out, where).
template <class T, class F>
void keyed(fields& f, const char* key, std::map<std::string, T>& dst, F each) {
  if (const json* v = f.find(key)) {
    if (!v->is_object()) return f.fail(fmt::format("{}: \"{}\" is not an object", f.where(), key));
    for (auto it = v->begin(); it != v->end(); ++it) {
      T item{};
      // A null value still creates its key, with a default item. A failing entry stops the loop;
      // entries stored before it stay in dst, which does no harm since the decoders return no
      // record on failure.
      if (!it->is_null()) {
        std::string e = each(*it, item, fmt::format("{}.{}.{}", f.where(), key, it.key()));
        if (!e.empty()) return f.fail(std::move(e));
      }
      dst[it.key()] = std::move(item);
    }
  }
}

std::string readInt(const json& v, int64_t& out, const std::string& where) {
  // Returns its message instead of setting it on a reader, which lets keyed call it directly for
  // maps of numbers.
  return fields::readInt(v, out) ? std::string() : fmt::format("{} is not a whole number in range", where);
}

std::string readText(const json& v, std::string& out, const std::string& where) {
  if (!v.is_string()) return fmt::format("{} is not a text", where);
  out = v.get<std::string>();
  return {};
}

// A list of exactly N numbers, whatever length came: missing entries stay 0
// and extras are ignored, so no reader ever goes past the end.
template <std::size_t N>
void firstN(fields& f, const char* key, std::array<int64_t, N>& dst) {
  if (const json* v = f.find(key)) {
    if (!v->is_array()) return f.fail(fmt::format("{}: \"{}\" is not a list", f.where(), key));
    // The loop ends at the shorter of the two lengths, so an entry past N is not even checked for
    // its type.
    for (std::size_t i = 0; i < N && i < v->size(); ++i)
      if (!fields::readInt((*v)[i], dst[i])) return f.fail(fmt::format("{}: \"{}\" holds a bad number", f.where(), key));
  }
}

void resources(fields& f, const char* key, Resources& dst) {
  if (const json* v = f.find(key)) f.fail(readResources(*v, dst, f.where() + "." + key));
}

std::string readObject(const json& j, CatObject& o, const std::string& where) {
  fields f(j, where);
  f.integer("id", o.ID);
  f.text("name", o.Name);
  f.integer("race", o.Race);
  f.text("kind", o.Kind);
  f.text("role", o.Role);
  f.text("slug", o.Slug);
  f.flag("buildable", o.Buildable);
  if (const json* c = f.find("cost")) {
    // Cost is set as soon as the key is there, so an object that costs nothing can be told from
    // one with no cost given.
    o.Cost.emplace();
    f.fail(readResources(*c, *o.Cost, where + ".cost"));
  }
  f.text("description", o.Description);
  if (f.find("stats")) {
    // The record has to exist before sub runs, because the callback writes through the optional.
    // The same holds for the movement below.
    o.Stats.emplace();
    sub(f, "stats", [&](fields& g) {
      g.integer("max_hp", o.Stats->MaxHP);
      g.integer("max_energy", o.Stats->MaxEnergy);
      g.integer("attack", o.Stats->Attack);
      g.integer("defense", o.Stats->Defense);
    });
  }
  if (f.find("movement")) {
    o.Movement.emplace();
    sub(f, "movement", [&](fields& g) {
      g.integer("seconds_per_cell", o.Movement->SecondsPerCell);
      g.integer("energy_per_cell", o.Movement->EnergyPerCell);
    });
  }
  return f.err;
}

std::string readAffect(const json& j, Affect& a, const std::string& where) {
  fields f(j, where);
  f.text("kind", a.Kind);
  f.text("role", a.Role);
  f.integer("level", a.Level);
  f.integer("tier", a.Tier);
  f.text("text", a.Text);
  return f.err;
}

std::string readTech(const json& j, Tech& t, const std::string& where) {
  fields f(j, where);
  f.integer("id", t.ID);
  f.text("name", t.Name);
  resources(f, "cost", t.Cost);
  f.integer("seconds", t.Seconds);
  f.ints("needs", t.Needs);
  f.integer("armory_level", t.ArmoryLevel);
  f.text("effect", t.Effect);
  f.text("category", t.Category);
  // Each entry goes through readAffect, whose message comes back as this technology's failure.
  f.list("affects", t.Affects, readAffect);
  f.integer("row", t.Row);
  f.real("col", t.Col);
  return f.err;
}

std::string readUpgrade(const json& j, Upgrade& u, const std::string& where) {
  fields f(j, where);
  resources(f, "cost", u.Cost);
  f.integer("seconds", u.Seconds);
  f.integer("tech", u.Tech);
  return f.err;
}

// Exactly two records (to level 2, to level 3): a missing one stays empty,
// extras are ignored.
std::string readUpgradePair(const json& j, std::array<Upgrade, 2>& out, const std::string& where) {
  if (!j.is_array()) return fmt::format("{} is not a list", where);
  // A bad entry is named by its place, counted from 0, so "[1]" in a message means the upgrade to
  // level 3.
  for (std::size_t i = 0; i < 2 && i < j.size(); ++i)
    if (auto e = readUpgrade(j[i], out[i], fmt::format("{}[{}]", where, i)); !e.empty()) return e;
  return {};
}

std::string readCategory(const json& j, TechCategory& c, const std::string& where) {
  fields f(j, where);
  f.text("key", c.Key);
  f.text("name", c.Name);
  f.flag("premium", c.Premium);
  f.list("rows", c.Rows, readText);
  return f.err;
}

std::string readUnitRule(const json& j, UnitRule& u, const std::string& where) {
  fields f(j, where);
  f.text("class", u.Class);
  f.integer("range", u.Range);
  f.text("special", u.Special);
  f.integer("attack_energy", u.AttackEnergy);
  return f.err;
}

// Walks the rule book section by section, each sub call matching one JSON object. What the book
// leaves out keeps the default of its field, so an empty object gives a complete Book of defaults.
std::string readBook(const json& j, Book& b) {
  fields f(j, "rules");
  sub(f, "xp", [&](fields& g) {
    sub(g, "lab_levels", [&](fields& h) {
      h.integer("max_level", b.XP.Lab.MaxLevel);
      h.integer("stat_pct", b.XP.Lab.StatPct);
      h.integer("range_per_level", b.XP.Lab.RangePerLevel);
    });
  });
  sub(f, "potionist", [&](fields& g) {
    g.integer("min_amount", b.Potionist.MinAmount);
    g.integer("max_amount", b.Potionist.MaxAmount);
    g.integer("energy_cost", b.Potionist.EnergyCost);
  });
  sub(f, "movement", [&](fields& g) { g.integer("teleport_time_divisor", b.Movement.TeleportTimeDivisor); });
  sub(f, "empires", [&](fields& g) {
    resources(g, "cost", b.Empires.Cost);
    sub(g, "heroes", [&](fields& h) {
      h.integer("attack_energy", b.Empires.Heroes.AttackEnergy);
      h.integer("attack_bonus_pct", b.Empires.Heroes.AttackBonusPct);
    });
  });
  sub(f, "combat", [&](fields& g) {
    sub(g, "king", [&](fields& h) {
      h.integer("cost_growth_pct", b.Combat.King.CostGrowthPct);
      h.integer("cost_round_to", b.Combat.King.CostRoundTo);
    });
    g.integer("attack_energy_pct", b.Combat.AttackEnergyPct);
  });
  sub(f, "objects", [&](fields& g) {
    // The ids stay texts here, and index() turns them into numbers. A rule without "unit" is kept
    // with its Unit unset, and index() passes over it.
    keyed(g, "by_id", b.Objects.ByID, [](const json& v, Book::ObjectRule& r, const std::string& w) -> std::string {
      fields h(v, w);
      if (const json* u = h.find("unit")) {
        r.Unit.emplace();
        h.fail(readUnitRule(*u, *r.Unit, w + ".unit"));
      }
      return h.err;
    });
  });
  f.list("tech_categories", b.TechCategories, readCategory);
  sub(f, "economy", [&](fields& g) {
    auto& e = b.Economy;
    g.integer("build_seconds", e.BuildSeconds);
    sub(g, "collection", [&](fields& h) {
      auto& c = e.Collection;
      h.integer("interval_seconds", c.IntervalSeconds);
      h.integer("base_per_worker", c.BasePerWorker);
      h.integer("divisor", c.Divisor);
      keyed(h, "bonus_multiplier", c.BonusMultiplier, readInt);
      h.integer("water_bonus_pct", c.WaterBonusPct);
      h.integer("water_bonus_radius", c.WaterBonusRadius);
      h.list("water_bonus_roles", c.WaterBonusRoles, readText);
    });
    sub(g, "workers", [&](fields& h) {
      auto& w = e.Workers;
      // readResources has the same form as the readers here, so it serves as the entry reader; a
      // bad cost is named like "rules.economy.workers.cost.farmer".
      keyed(h, "cost", w.Cost, readResources);
      h.integer("starting_workers", w.StartingWorkers);
      h.integer("free_count", w.FreeCount);
      h.real("cost_growth", w.CostGrowth);
      h.integer("base_seconds", w.BaseSeconds);
      h.integer("flat_count", w.FlatCount);
      h.integer("step_seconds", w.StepSeconds);
      h.integer("cap_count", w.CapCount);
      h.integer("cap_seconds", w.CapSeconds);
    });
  });
  sub(f, "buildings", [&](fields& g) {
    auto& s = b.Buildings;
    // These tables have a fixed length in the Book, unlike the lists read with ints further down,
    // which go into the Book's own lists.
    firstN(g, "work_slots", s.WorkSlots);
    firstN(g, "house_pop", s.HousePop);
    firstN(g, "barn_storage", s.BarnStorage);
    firstN(g, "hotel_workers", s.HotelWorkers);
    keyed(g, "spec", s.Spec, [](const json& v, Book::BuildingSpec& sp, const std::string& w) -> std::string {
      fields h(v, w);
      h.integer("hp", sp.HP);
      h.integer("score_per_level", sp.ScorePerLevel);
      return h.err;
    });
    keyed(g, "free_first_build", s.FreeFirstBuild, readText);
  });
  sub(f, "scout_tower", [&](fields& g) {
    auto& s = b.ScoutTower;
    resources(g, "base", s.Base);
    g.integer("step_pct", s.StepPct);
    g.integer("upgrade_pct", s.UpgradePct);
    firstN(g, "mult", s.Mult);
    g.integer("round_to", s.RoundTo);
  });
  sub(f, "adventure_center", [&](fields& g) {
    resources(g, "cost", b.AdventureCenter.Cost);
    g.integer("build_seconds", b.AdventureCenter.BuildSeconds);
  });
  sub(f, "gate", [&](fields& g) {
    g.integer("max_energy", b.Gate.MaxEnergy);
    g.ints("level_hp_pct", b.Gate.LevelHPPct);
    g.ints("level_energy_pct", b.Gate.LevelEnergyPct);
  });
  sub(f, "market", [&](fields& g) { g.ints("capacity_by_level", b.Market.CapacityByLevel); });
  sub(f, "bunker", [&](fields& g) {
    auto& k = b.Bunker;
    g.integer("period_seconds", k.PeriodSeconds);
    g.integer("damage", k.Damage);
    g.integer("radius", k.Radius);
    g.ints("level_hp_pct", k.LevelHPPct);
    g.ints("level_range", k.LevelRange);
    g.ints("level_damage_pct", k.LevelDamagePct);
  });
  sub(f, "training", [&](fields& g) {
    auto& t = b.Training;
    // The order of the ids must be kept as it came, because index() derives a unit's tier from its
    // place in this list. One bad id fails the whole book, with its position in the message.
    keyed(g, "trainable_at", t.TrainableAt, [](const json& v, std::vector<int64_t>& ids, const std::string& w) -> std::string {
      if (!v.is_array()) return fmt::format("{} is not a list", w);
      for (std::size_t i = 0; i < v.size(); ++i) {
        int64_t id = 0;
        if (auto e = readInt(v[i], id, fmt::format("{}[{}]", w, i)); !e.empty()) return e;
        ids.push_back(id);
      }
      return {};
    });
    g.integer("seconds_default", t.SecondsDefault);
    keyed(g, "seconds_by_kind", t.SecondsByKind, readInt);
    keyed(g, "tier_seconds", t.TierSeconds, readInt);
    g.integer("tier_growth_pct", t.TierGrowthPct);
    g.integer("round_seconds", t.RoundSeconds);
    g.integer("speed_divisor", t.SpeedDivisor);
    g.integer("max_queue", t.MaxQueue);
    g.integer("max_castle_queue", t.MaxCastleQueue);
    g.integer("queue_per_level", t.QueuePerLevel);
    g.ints("max_tier_by_level", t.MaxTierByLevel);
    g.flag("require_military_science", t.RequireMilitaryScience);
    g.ints("tier_techs", t.TierTechs);
    g.integer("thief_tech", t.ThiefTech);
    g.integer("settler_tech", t.SettlerTech);
    g.integer("king_tech", t.KingTech);
  });
  sub(f, "settlers", [&](fields& g) {
    resources(g, "cost", b.Settlers.Cost);
    g.integer("seconds", b.Settlers.Seconds);
    g.integer("max_castles", b.Settlers.MaxCastles);
  });
  sub(f, "terrain", [&](fields& g) {
    auto& t = b.Terrain;
    g.integer("clear_tree_tech", t.ClearTreeTech);
    g.integer("dig_water_tech", t.DigWaterTech);
    g.integer("dig_connected_tech", t.DigConnectedTech);
    g.integer("dug_water_max", t.DugWaterMax);
    g.integer("backfill_tech", t.BackfillTech);
  });
  sub(f, "castle", [&](fields& g) {
    g.integer("radius", b.Castle.Radius);
    g.integer("padding", b.Castle.Padding);
    g.integer("min_free_adjacent", b.Castle.MinFreeAdjacent);
  });
  return f.err;
}

}  // namespace

// Callers may put their own lookup here. The variable has no lock, so set it before other threads
// begin to call it.
std::function<std::string(std::string_view key)> Translate = englishOf;

// Tests each amount and not their sum, so a gain of 5 food against a loss of 5 gold is not zero.
bool IsZero(const Resources& r) { return r.Food == 0 && r.Iron == 0 && r.Gold == 0 && r.Wood == 0; }

std::string Num(int64_t n) {
  // The magnitude as unsigned, so that the smallest integer has one too.
  uint64_t u = n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  // The largest magnitude, 2^63, has 19 digits, so the buffer always suffices and to_chars cannot
  // fail; that is why its error code is dropped.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, u);
  (void)ec;
  const std::size_t len = static_cast<std::size_t>(end - digits);
  std::string out;
  out.reserve(len + len / 3 + 1);
  if (n < 0) out.push_back('-');
  for (std::size_t i = 0; i < len; ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three. For 1234567 that
    // is at i = 1 with six left and at i = 4 with three left, giving 1,234,567. The test i > 0
    // keeps 123456 from starting with a comma, and the sign, added before the loop, does not count
    // as a digit.
    if (i > 0 && (len - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::expected<Book, std::string> DecodeBook(const json& j) {
  Book b;
  // A partly read book is dropped on failure, and the caller gets only the message.
  if (auto e = readBook(j, b); !e.empty()) return std::unexpected(std::move(e));
  return b;
}

std::expected<Catalog, std::string> DecodeCatalog(const json& catalog, const json& book) {
  Catalog c;
  fields f(catalog, "catalog");
  // The objects are read into a list first, since the map below is keyed by an id known only once
  // the record is read.
  std::vector<CatObject> objects;
  f.list("objects", objects, readObject);
  f.list("techs", c.Techs, readTech);
  keyed(f, "upgrades", c.Upgrades, readUpgradePair);
  sub(f, "train_factors", [&](fields& g) {
    g.integer("tiered", c.TrainFactors.Tiered);
    g.integer("siege", c.TrainFactors.Siege);
    g.integer("king_thief", c.TrainFactors.KingThief);
  });
  // The catalog's own failure is returned before the book is looked at, so when both are bad the
  // message is about the catalog.
  if (!f.ok()) return std::unexpected(f.err);
  for (auto& o : objects) {
    // The English texts are saved before any translation can overwrite them; Localize starts from
    // these copies.
    o.NameEN = o.Name;
    o.DescEN = o.Description;
    int64_t id = o.ID;
    // When two objects share an id, the later one in the list replaces the earlier.
    c.Objects.insert_or_assign(id, std::move(o));
  }
  auto b = DecodeBook(book);
  if (!b) return std::unexpected(b.error());
  c.Book = std::move(*b);
  // Has to come after both Objects and Book are filled: the units come from the book's rules, and
  // the tiers need each object's race.
  c.index();
  return c;
}

void Catalog::index() {
  // Both derived maps are emptied before they are rebuilt, so index() can run again after Objects
  // or Book change. Until it does, they still describe the old contents.
  unitRules_.clear();
  for (const auto& [key, rule] : Book.Objects.ByID) {
    if (!rule.Unit) continue;
    // Only the plain decimal form names an id: "07" or "+7" is another key.
    int64_t id = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
    // Three tests, each for another kind of key: from_chars refuses "+7" and numbers out of range,
    // the end test refuses "12a", and writing the number back refuses "07", which parses as 7.
    if (ec != std::errc() || end != key.data() + key.size() || fmt::format("{}", id) != key) continue;
    unitRules_[id] = *rule.Unit;
  }
  // A unit's tier is its place among the same-race units of the first
  // training list that holds it. The lists are walked in one fixed order (by
  // building role) so a unit listed at two buildings keeps one tier.
  tiers_.clear();
  for (const auto& [role, ids] : Book.Training.TrainableAt) {
    std::map<int64_t, int64_t> count;  // by race
    for (int64_t id : ids) {
      auto o = Objects.find(id);
      // An id without an object has no race to count under, so it is skipped and takes no place.
      if (o == Objects.end()) continue;
      // Places are counted per race: if a list holds A and B of race 1 with C of race 2 between
      // them, A gets tier 1, C gets tier 1 and B gets tier 2.
      int64_t t = ++count[o->second.Race];
      // try_emplace leaves an existing tier alone, so the first list wins. The count has gone up
      // all the same, so such a unit still fills a place in the later list.
      tiers_.try_emplace(id, t);
    }
  }
}

void Catalog::Localize(const std::function<std::string(int64_t, const std::string&)>& name,
                       const std::function<std::string(int64_t, const std::string&)>& desc) {
  // Every call translates from the English copies, never from the last translation, so the
  // language can be switched again and again. Both functions must be set, as calling an empty
  // std::function throws. The objects are changed in place, so nothing else may read them
  // meanwhile.
  for (auto& [id, o] : Objects) {
    // Covers objects that did not come through DecodeCatalog: with both English texts empty, the
    // present ones are taken as the English ones before they are replaced.
    if (o.NameEN.empty() && o.DescEN.empty()) {
      o.NameEN = o.Name;
      o.DescEN = o.Description;
    }
    o.Name = name(o.ID, o.NameEN);
    o.Description = desc(o.ID, o.DescEN);
  }
}

const CatObject* Catalog::Object(int64_t id) const {
  auto it = Objects.find(id);
  // The pointer leads into Objects and is null for an unknown id. It must not outlive the catalog,
  // and a later Localize changes the texts behind it.
  return it == Objects.end() ? nullptr : &it->second;
}

std::string Catalog::Role(int64_t id) const {
  const CatObject* o = Object(id);
  // An unknown id and an object without a role both give an empty text; use Object when the two
  // must be told apart.
  return o ? o->Role : std::string();
}

}  // namespace qm::game
