/*
 * Decodes the answers of attack and move orders into plain records. The parsers that take a whole
 * record fill a local one inside the callback given to decode and return it only when decode
 * reports no failure, so a caller never sees a half-read record. Nested members are read with a
 * fields reader of their own, whose path extends the parent's and whose error is handed up to it.
 * Names, marks and messages go through cleanText, and so through StripPicMarks, on their way into
 * the record.
 */
#include "core/game/attack.h"

#include <cctype>

#include "core/game/decode.h"
#include "core/game/jsonread.h"
#include "core/game/resources_read.h"
#include "core/jsontext/parse.h"

namespace qm::game {
namespace {

using jsonread::decode;
using jsonread::fields;
using jsonread::json;

// The object with its keys in lower case, for records whose keys come
// capitalised from one server and in lower case from another. A member that
// is not an object is given back as it is (the reader then names it).
json lowerKeys(const json& j) {
  if (!j.is_object()) return j;
  json out = json::object();
  for (auto it = j.begin(); it != j.end(); ++it) {
    std::string k = it.key();
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // the bytes of a non-ASCII key can be.
    for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // When two spellings fold to one key, the first one met is kept. Only the keys of this level
    // are lowered; the values are copied untouched.
    if (!out.contains(k)) out[k] = it.value();
  }
  return out;
}

// A sub-object read by read(g); absent or null leaves dst empty.
template <class T, class Read>
void optionalObject(fields& f, const char* key, std::optional<T>& dst, Read read) {
  const json* v = f.find(key);
  if (!v) return;
  // The value is read into out and moved to dst only after both checks: the first stops at a value
  // that cannot be read as a record, the second at a bad member. An empty object therefore gives a
  // dst that is set and holds zero values, while a failure leaves it unset.
  fields g(*v, f.where() + "." + key);
  T out{};
  if (g.ok()) read(g, out);
  if (!g.ok()) return f.fail(g.err);
  dst = std::move(out);
}

void resourcesAnyCase(fields& f, const char* key, Resources& dst) {
  // readResources answers with an empty text on success, and passing that to fail changes nothing,
  // so no test is needed here.
  if (const json* v = f.find(key)) f.fail(readResources(lowerKeys(*v), dst, f.where() + "." + key));
}

void optionalResources(fields& f, const char* key, std::optional<Resources>& dst) {
  // Unlike resourcesAnyCase this matches the keys as they are written. The optional keeps "not
  // sent" apart from "sent with all amounts 0".
  if (const json* v = f.find(key)) {
    Resources r;
    std::string e = readResources(*v, r, f.where() + "." + key);
    if (!e.empty()) return f.fail(std::move(e));
    dst = r;
  }
}

void cleanText(fields& f, const char* key, std::string& dst) {
  f.text(key, dst);
  dst = StripPicMarks(dst);
}

}  // namespace

std::string StripPicMarks(std::string_view text) {
  // U+E000 is EE 80 80 and U+E001 is EE 80 81 in UTF-8. Removing a mark can
  // join the bytes on either side into another one (EE, then a mark, then
  // 80 81), so a mark is looked for at the end of what is kept after every
  // byte: what is left holds none, in one pass.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out += c;
    const std::size_t n = out.size();
    // Only these two code points go: U+E002, which is EE 80 82, stays, and so does a cut-off EE
    // 80. The test of n keeps the look back inside the text.
    if (n >= 3 && out[n - 3] == '\xEE' && out[n - 2] == '\x80' && (out[n - 1] == '\x80' || out[n - 1] == '\x81')) {
      out.resize(n - 3);
    }
  }
  return out;
}

std::expected<AttackCheck, Failure> ParseAttackCheck(std::string_view data) {
  AttackCheck c;
  auto ok = decode(data, "attack check: ", [&](fields& f) {
    f.integer("energy_cost", c.EnergyCost);
    f.integer("unit_energy", c.UnitEnergy);
    f.integer("max_energy", c.MaxEnergy);
    f.flag("outside_tier", c.OutsideTier);
    f.integer("raise_to", c.RaiseTo);
    optionalObject(f, "marked", c.Marked, [](fields& g, AttackMark& m) {
      cleanText(g, "mark", m.Mark);
      cleanText(g, "handle", m.Handle);
    });
    optionalObject(f, "kobold", c.Kobold, [](fields& g, AttackKobold& k) {
      cleanText(g, "owner", k.Owner);
      // Both amounts come with capitalised or lower-case keys, so "Food" and "food" fill the same
      // field.
      resourcesAnyCase(g, "taken", k.Taken);
      resourcesAnyCase(g, "back", k.Back);
      g.integer("pct", k.Pct);
    });
  });
  if (!ok) return std::unexpected(ok.error());
  return c;
}

std::expected<AttackReport, Failure> ParseAttackReport(std::string_view data) {
  AttackReport r;
  auto ok = decode(data, "attack report: ", [&](fields& f) {
    f.integer("damage", r.Damage);
    f.integer("recoil", r.Recoil);
    f.integer("target_hp", r.TargetHP);
    f.integer("attacker_hp", r.AttackerHP);
    f.flag("target_killed", r.TargetKilled);
    f.flag("attacker_died", r.AttackerDied);
    f.flag("attacker_won", r.AttackerWon);
    f.integer("loyalty_damage", r.LoyaltyDamage);
    f.integer("loyalty", r.Loyalty);
    f.flag("conquered", r.Conquered);
    optionalResources(f, "stolen", r.Stolen);
    optionalResources(f, "bounty", r.Bounty);
    f.flag("bounty_lost", r.BountyLost);
    // The tier is accepted as a flag or as a number: true gives 1, false gives 0 and 3 stays 3.
    // Without the boolean branch a flag would reach the integer reader as a wrong type.
    if (const json* t = f.find("raised_tier"); t && t->is_boolean())
      r.RaisedTier = t->get<bool>() ? 1 : 0;
    else
      f.integer("raised_tier", r.RaisedTier);
    f.real("final_attack", r.FinalAttack);
    f.real("final_defense", r.FinalDefense);
    // The detail is kept as JSON text and not decoded here; Fight stays empty when the key is
    // absent.
    if (f.find("fight")) f.raw("fight", r.Fight);
  });
  if (!ok) return std::unexpected(ok.error());
  return r;
}

std::expected<MoveQuote, Failure> ParseMoveQuote(std::string_view data) {
  MoveQuote q;
  auto ok = decode(data, "move options: ", [&](fields& f) {
    if (const json* p = f.find("plain")) {
      // The keys are asked for in lower case after folding, so "EnergyCost" is found as
      // "energycost"; an "energy_cost" in this record would not match. If "plain" is absent, Plain
      // keeps its zeros, as it is not an optional.
      const json low = lowerKeys(*p);
      fields g(low, f.where() + ".plain");
      g.integer("distance", q.Plain.Distance);
      g.integer("duration", q.Plain.Duration);
      g.integer("energycost", q.Plain.EnergyCost);
      g.flag("instant", q.Plain.Instant);
      f.fail(g.err);
    }
    f.flag("plain_ok", q.PlainOK);
    f.integer("unit_energy", q.UnitEnergy);
    optionalObject(f, "teleport", q.Teleport, [](fields& g, MoveTeleport& t) {
      g.integer("teleporter", t.Teleporter);
      g.integer("distance", t.Distance);
      g.real("seconds", t.Seconds);
      g.integer("energy_cost", t.EnergyCost);
      g.integer("energy_before", t.EnergyBefore);
      g.integer("energy_after", t.EnergyAfter);
      g.flag("instant", t.Instant);
    });
    // A risk is told by the optional being set, not by its text: an object without a message still
    // counts as a risk.
    optionalObject(f, "exposure_risk", q.ExposureRisk, [](fields& g, MoveRisk& r) { cleanText(g, "message", r.Message); });
    optionalObject(f, "bunker_risk", q.BunkerRisk, [](fields& g, MoveRisk& r) { cleanText(g, "message", r.Message); });
  });
  if (!ok) return std::unexpected(ok.error());
  return q;
}

std::expected<MoveDone, Failure> ParseMoveDone(std::string_view data) {
  MoveDone d;
  auto ok = decode(data, "move: ", [&](fields& f) {
    f.integer("distance", d.Distance);
    // Seconds here are a real number, while the walk of a quote carries whole nanoseconds.
    f.real("seconds", d.Seconds);
    f.integer("energy_cost", d.EnergyCost);
    f.flag("instant", d.Instant);
  });
  if (!ok) return std::unexpected(ok.error());
  return d;
}

std::expected<MarkedDetail, Failure> ParseMarkedDetail(std::string_view detail) {
  MarkedDetail d;
  auto ok = decode(detail, "marked target: ", [&](fields& f) {
    cleanText(f, "mark", d.Mark);
    cleanText(f, "handle", d.Handle);
    cleanText(f, "empire", d.Empire);
  });
  if (!ok) return std::unexpected(ok.error());
  return d;
}

std::expected<MoveRisk, Failure> ParseRiskDetail(std::string_view detail) {
  MoveRisk r;
  auto ok = decode(detail, "move risk: ", [&](fields& f) { cleanText(f, "message", r.Message); });
  if (!ok) return std::unexpected(ok.error());
  return r;
}

std::optional<int64_t> ParseRaiseTo(std::string_view raw) {
  json j = jsontext::Parse(raw);
  int64_t v = 0;
  // Text that is not JSON, a null and a value that is no whole number all give none, so a caller
  // cannot mistake them for tier 0. The text 4 gives 4, but a quoted "4" gives none.
  if (j.is_discarded() || j.is_null() || !fields::readInt(j, v)) return std::nullopt;
  return v;
}

}  // namespace qm::game
