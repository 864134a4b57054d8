/*
 * Turns raw server answers into the army room's plain records. Each reader parses its text,
 * returns none when the outer shape is wrong, and copies the members into a struct, with plainName
 * applied to the texts it keeps. How strict a reader is differs: a bad death row or pool unit
 * rejects the whole answer, while a bad trainer is merely skipped. The readers share no state, so
 * they can be called in any order.
 */
#include "internal/desk/army/records.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include <nlohmann/json.hpp>

#include "core/jsontext/parse.h"
#include "internal/desk/army/readers.h"
#include "internal/desk/kit/jsonx.h"

namespace qm::desk {

using json = nlohmann::json;

std::string plainName(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // U+E000 and U+E001 are EE 80 80 and EE 80 81 in UTF-8. A mark is dropped
  // as soon as its last byte arrives, so the bytes around a dropped mark can
  // never close up into a new one ("\xEE" + mark + "\x80\x81").
  for (char c : s) {
    out += c;
    const size_t n = out.size();
    // Traced on EE, EE 80 80, 80 81: the inner mark goes as its third byte arrives, leaving EE;
    // the last two bytes then complete EE 80 81, which goes as well, so nothing is left. The casts
    // matter because a plain char may be signed and would never equal 0xEE.
    if (n >= 3 && uint8_t(out[n - 3]) == 0xEE && uint8_t(out[n - 2]) == 0x80 &&
        (uint8_t(out[n - 1]) == 0x80 || uint8_t(out[n - 1]) == 0x81))
      out.resize(n - 3);
  }
  return out;
}

std::optional<std::vector<deathRow>> readDeaths(std::string_view data) {
  const json j = jsontext::Parse(data);
  if (!j.is_object()) return std::nullopt;
  auto it = j.find("deaths");
  // An empty list is a valid answer and gives an empty vector, which callers can tell from none.
  if (it == j.end() || !it->is_array()) return std::nullopt;
  std::vector<deathRow> out;
  for (const json& d : *it) {
    if (!d.is_object()) return std::nullopt;
    deathRow r;
    // Ids are exact 64-bit integers, some above 2^53: never read through a double.
    auto id = d.find("id");
    if (id == d.end() || !id->is_number_integer()) return std::nullopt;
    // The unsigned case is asked first because an id above the signed 64-bit range would turn
    // negative if read as int64_t. A real number has already been turned away, and a negative id
    // rejects the answer.
    if (id->is_number_unsigned()) r.id = id->get<uint64_t>();
    else if (id->get<int64_t>() >= 0) r.id = uint64_t(id->get<int64_t>());
    else return std::nullopt;
    auto str = [&](const char* k) {
      auto v = d.find(k);
      return v != d.end() && v->is_string() ? plainName(v->get<std::string>()) : std::string();
    };
    // Coordinates are clamped instead of cut to 32 bits, so 5000000000 reads as 2147483647 and not
    // as some unrelated cell. A missing member or a real number gives 0.
    auto cell = [&](const char* k) -> int32_t {
      auto v = d.find(k);
      if (v == d.end() || !v->is_number_integer()) return 0;
      if (v->is_number_unsigned()) return int32_t(std::min<uint64_t>(v->get<uint64_t>(), INT32_MAX));
      return int32_t(std::clamp<int64_t>(v->get<int64_t>(), INT32_MIN, INT32_MAX));
    };
    r.name = str("name");
    r.killer = str("killer");
    r.x = cell("x");
    r.y = cell("y");
    out.push_back(std::move(r));
  }
  return out;
}

std::optional<poolInfo> readPool(std::string_view data) {
  const json j = jsontext::Parse(data);
  if (!j.is_object()) return std::nullopt;
  poolInfo p;
  p.Max = loose::integer(j, "max");
  p.Count = loose::integer(j, "count");
  p.KeepSeconds = loose::integer(j, "keep_seconds");
  p.EnergyPct = loose::integer(j, "energy_pct");
  const json& units = loose::at(j, "units");
  // Null passes as a pool without units; any other value that is not a list rejects the answer.
  if (!units.is_null() && !units.is_array()) return std::nullopt;
  if (units.is_array())
    for (const json& u : units) {
      if (!u.is_object()) return std::nullopt;
      poolUnit pu;
      // Unlike a death row, a unit with a negative or unreadable id is kept, with the id 0.
      pu.ID = army::u64(u, "id");
      pu.Type = loose::integer(u, "type");
      pu.Name = plainName(loose::stringOnly(u, "name"));
      pu.HP = loose::integer(u, "hp");
      pu.MaxHP = loose::integer(u, "max_hp");
      pu.Level = loose::integer(u, "level");
      pu.Expires = loose::integer(u, "expires");
      const json& tr = loose::at(u, "trainers");
      if (tr.is_array())
        for (const json& t : tr) {
          if (!t.is_object()) continue;
          // The values fill poolTrainer by position, so their order must follow its fields: id,
          // name, x, y.
          pu.Trainers.push_back({loose::integer(t, "id"), plainName(loose::stringOnly(t, "name")), loose::integer<int32_t>(t, "x"),
                                 loose::integer<int32_t>(t, "y")});
        }
      p.Units.push_back(std::move(pu));
    }
  return p;
}

std::optional<FightDetail> readFight(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  const json j = jsontext::Parse(raw);
  if (!j.is_object()) return std::nullopt;
  FightDetail f;
  f.AttackerName = plainName(loose::stringOnly(j, "attacker_name"));
  f.DefenderName = plainName(loose::stringOnly(j, "defender_name"));
  f.AttackerRace = loose::integer(j, "attacker_race");
  f.DefenderRace = loose::integer(j, "defender_race");
  // The class words are server text too, so they lose the picture marks just as the names do.
  f.AttackerClass = plainName(loose::stringOnly(j, "attacker_class"));
  f.DefenderClass = plainName(loose::stringOnly(j, "defender_class"));
  f.AttackerHP = loose::integer(j, "attacker_hp_before");
  f.DefenderHP = loose::integer(j, "defender_hp_before");
  f.DefenderIsUnit = loose::flag(j, "defender_is_unit");
  f.EnergyCost = loose::integer(j, "energy_cost");
  f.BaseAttack = loose::integer(j, "base_attack");
  f.BaseDefense = loose::integer(j, "base_defense");
  f.RacePct = loose::integer(j, "race_pct");
  f.RaceBonusAttack = loose::flag(j, "race_bonus_attack");
  f.RaceBonusDefense = loose::flag(j, "race_bonus_defense");
  f.AttackAfterRace = loose::integer(j, "attack_after_race");
  f.DefenseAfterRace = loose::integer(j, "defense_after_race");
  f.TypePct = loose::integer(j, "type_pct");
  f.TypeBonusAttack = loose::flag(j, "type_bonus_attack");
  f.TypeBonusDefense = loose::flag(j, "type_bonus_defense");
  f.FinalAttack = loose::integer(j, "final_attack");
  f.FinalDefense = loose::integer(j, "final_defense");
  // Ratio and damage percentage may carry fractions, so these two are read as real numbers while
  // the other figures are whole.
  f.Ratio = loose::numberOnly(j, "ratio");
  f.DamagePct = loose::numberOnly(j, "damage_pct");
  f.HeroAttackFrom = loose::integer(j, "hero_attack_from");
  f.HeroAttackPct = loose::integer(j, "hero_attack_pct");
  f.AttackerNeutralized = loose::flag(j, "attacker_neutralized");
  f.DefenderNeutralized = loose::flag(j, "defender_neutralized");
  f.SiegeCutPct = loose::integer(j, "siege_cut_pct");
  f.DamageBeforeSiege = loose::integer(j, "damage_before_siege");
  return f;
}

std::optional<std::pair<int64_t, int64_t>> readSpawned(std::string_view data) {
  const json j = jsontext::Parse(data);
  if (!j.is_object()) return std::nullopt;
  int64_t spawned = 0, left = 0;
  for (const auto& [k, v] : j.items()) {
    std::string low = k;
    // The cast keeps bytes above 127 from reaching tolower as negative values, which it does not
    // accept.
    for (char& c : low) c = char(std::tolower(uint8_t(c)));
    // Members are walked in sorted order, capitals first, so if "Spawned" and "spawned" both occur
    // the lower-case one wins. A name that does not occur leaves its count at 0.
    if (low == "spawned") spawned = loose::integer(v);
    if (low == "left") left = loose::integer(v);
  }
  return std::pair{spawned, left};
}

}  // namespace qm::desk
