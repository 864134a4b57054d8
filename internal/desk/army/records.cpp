#include "internal/desk/army/records.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include <nlohmann/json.hpp>

#include "core/jsontext/parse.h"
#include "internal/desk/army/readers.h"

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
  if (it == j.end() || !it->is_array()) return std::nullopt;
  std::vector<deathRow> out;
  for (const json& d : *it) {
    if (!d.is_object()) return std::nullopt;
    deathRow r;
    // Ids are exact 64-bit integers, some above 2^53: never read through a double.
    auto id = d.find("id");
    if (id == d.end() || !id->is_number_integer()) return std::nullopt;
    if (id->is_number_unsigned()) r.id = id->get<uint64_t>();
    else if (id->get<int64_t>() >= 0) r.id = uint64_t(id->get<int64_t>());
    else return std::nullopt;
    auto str = [&](const char* k) {
      auto v = d.find(k);
      return v != d.end() && v->is_string() ? plainName(v->get<std::string>()) : std::string();
    };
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
  p.Max = army::i64(j, "max");
  p.Count = army::i64(j, "count");
  p.KeepSeconds = army::i64(j, "keep_seconds");
  p.EnergyPct = army::i64(j, "energy_pct");
  const json& units = army::key(j, "units");
  if (!units.is_null() && !units.is_array()) return std::nullopt;
  if (units.is_array())
    for (const json& u : units) {
      if (!u.is_object()) return std::nullopt;
      poolUnit pu;
      pu.ID = army::u64(u, "id");
      pu.Type = army::i64(u, "type");
      pu.Name = plainName(army::str(u, "name"));
      pu.HP = army::i64(u, "hp");
      pu.MaxHP = army::i64(u, "max_hp");
      pu.Level = army::i64(u, "level");
      pu.Expires = army::i64(u, "expires");
      const json& tr = army::key(u, "trainers");
      if (tr.is_array())
        for (const json& t : tr) {
          if (!t.is_object()) continue;
          pu.Trainers.push_back({army::i64(t, "id"), plainName(army::str(t, "name")), army::i32(t, "x"),
                                 army::i32(t, "y")});
        }
      p.Units.push_back(std::move(pu));
    }
  return p;
}

std::optional<FightDetail> readFight(std::string_view raw) {
  if (raw.empty()) return std::nullopt;
  const json j = jsontext::Parse(raw);
  if (!j.is_object()) return std::nullopt;
  using namespace army;
  FightDetail f;
  f.AttackerName = plainName(str(j, "attacker_name"));
  f.DefenderName = plainName(str(j, "defender_name"));
  f.AttackerRace = i64(j, "attacker_race");
  f.DefenderRace = i64(j, "defender_race");
  f.AttackerClass = plainName(str(j, "attacker_class"));
  f.DefenderClass = plainName(str(j, "defender_class"));
  f.AttackerHP = i64(j, "attacker_hp_before");
  f.DefenderHP = i64(j, "defender_hp_before");
  f.DefenderIsUnit = flag(j, "defender_is_unit");
  f.EnergyCost = i64(j, "energy_cost");
  f.BaseAttack = i64(j, "base_attack");
  f.BaseDefense = i64(j, "base_defense");
  f.RacePct = i64(j, "race_pct");
  f.RaceBonusAttack = flag(j, "race_bonus_attack");
  f.RaceBonusDefense = flag(j, "race_bonus_defense");
  f.AttackAfterRace = i64(j, "attack_after_race");
  f.DefenseAfterRace = i64(j, "defense_after_race");
  f.TypePct = i64(j, "type_pct");
  f.TypeBonusAttack = flag(j, "type_bonus_attack");
  f.TypeBonusDefense = flag(j, "type_bonus_defense");
  f.FinalAttack = i64(j, "final_attack");
  f.FinalDefense = i64(j, "final_defense");
  f.Ratio = dbl(j, "ratio");
  f.DamagePct = dbl(j, "damage_pct");
  f.HeroAttackFrom = i64(j, "hero_attack_from");
  f.HeroAttackPct = i64(j, "hero_attack_pct");
  f.AttackerNeutralized = flag(j, "attacker_neutralized");
  f.DefenderNeutralized = flag(j, "defender_neutralized");
  f.SiegeCutPct = i64(j, "siege_cut_pct");
  f.DamageBeforeSiege = i64(j, "damage_before_siege");
  return f;
}

std::optional<std::pair<int64_t, int64_t>> readSpawned(std::string_view data) {
  const json j = jsontext::Parse(data);
  if (!j.is_object()) return std::nullopt;
  int64_t spawned = 0, left = 0;
  for (const auto& [k, v] : j.items()) {
    std::string low = k;
    for (char& c : low) c = char(std::tolower(uint8_t(c)));
    if (low == "spawned") spawned = army::i64v(v);
    if (low == "left") left = army::i64v(v);
  }
  return std::pair{spawned, left};
}

}  // namespace qm::desk
