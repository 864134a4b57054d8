// The stage document built back from the stage form, checked in a fixed
// order: the first problem is the one sentence the event form shows.
#include <array>
#include <cmath>
#include <cstdint>
#include <map>

#include <fmt/format.h>

#include "internal/desk/console/accounts/vacation.h"
#include "internal/desk/console/events/evform.h"
#include "internal/desk/console/events/stageform.h"
#include "internal/desk/console/events/stageinputs.h"
#include "internal/desk/console/events/stagewords.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;
using inv::key;
using namespace stagein;

namespace {

using built = std::expected<json, std::string>;

std::unexpected<std::string> refuse(std::string s) { return std::unexpected(std::move(s)); }

// The zones typed with commas and blanks between them; nullopt when a piece
// is no whole number of 1 or more.
std::optional<json> zonesOf(std::string_view typed) {
  json zones = json::array();
  std::size_t at = 0;
  while (at < typed.size()) {
    const std::size_t end = typed.find_first_of(", \t", at);
    const std::string_view piece = typed.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (!piece.empty()) {
      auto n = digits(piece);
      if (!n || *n < 1) return std::nullopt;
      zones.push_back(*n);
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  if (zones.empty()) return json(nullptr);
  return zones;
}

// A compared number pair of a trigger or condition row: "a", and "b" with
// "between"; the sentence names the row.
std::optional<std::string> compare(json& into, const std::string& op, const std::string& aBox, const std::string& bBox,
                                   const std::string& typeANumber, const std::string& secondNotBelow) {
  auto a = decimal(text(aBox));
  if (!a) return typeANumber;
  into["a"] = number(*a);
  if (op == "between") {
    auto b = decimal(text(bBox));
    if (!b || *b < *a) return secondNotBelow;
    into["b"] = number(*b);
  }
  return std::nullopt;
}

// Whether the decimal of box is in [lo, hi] (above lo when loOpen).
std::optional<double> within(const std::string& box, double lo, double hi, bool loOpen) {
  auto v = decimal(text(box));
  if (!v || (loOpen ? *v <= lo : *v < lo) || *v > hi) return std::nullopt;
  return v;
}
std::optional<std::int64_t> wholeWithin(const std::string& box, std::int64_t lo, std::int64_t hi) {
  auto v = decimal(text(box));
  if (!v || std::trunc(*v) != *v || *v < static_cast<double>(lo) || *v > static_cast<double>(hi)) return std::nullopt;
  return static_cast<std::int64_t>(*v);
}

constexpr double kAny = 1e300;  // no upper bound

// The kind's own values of action row i (N its number among the rows or
// the cards) into a; the sentence when they are not good.
std::optional<std::string> kindValues(json& a, int i, const std::string& kind) {
  const int n = i + 1;
  auto box = [&](const char* part) { return cid("a", i, part); };
  if (kind == "more_settlers") {
    auto from = decimal(text(box("from"))), to = decimal(text(box("to")));
    if (!from || !to || *from < 6 || *to < *from)
      return fmt::format("Action {}: the settlers range starts at 6 or more and the end is not below the start.", n);
    a["from"] = wholeOf(*from);
    a["to"] = wholeOf(*to);
  } else if (kind == "faster_move") {
    auto v = within(box("pct"), 0, kAny, true);
    if (!v) return fmt::format("Action {}: the percent faster is a number above 0.", n);
    a["percent"] = number(*v);
  } else if (kind == "faster_training") {
    auto v = within(box("times"), 1, kAny, true);
    if (!v) return fmt::format("Action {}: the number of times as fast is above 1.", n);
    a["times"] = number(*v);
  } else if (kind == "faster_energy") {
    auto v = within(box("pct"), 1, 1000, false);
    if (!v) return fmt::format("Action {}: the percent faster energy is a number from 1 to 1000.", n);
    a["percent"] = number(*v);
  } else if (kind == "ruined_frenzy") {
    auto v = within(box("pct"), 1, 1000, false);
    if (!v) return fmt::format("Action {}: the percent faster is a number from 1 to 1000.", n);
    auto c = wholeWithin(box("cnt"), 1, 5);
    if (!c) return fmt::format("Action {}: the castle areas are a whole number from 1 to 5.", n);
    a["percent"] = number(*v);
    a["count"] = *c;
  } else if (kind == "xp_bonus") {
    auto v = within(box("mult"), 1, kAny, true);
    if (!v) return fmt::format("Action {}: the XP is a number of times above 1.", n);
    a["mult"] = number(*v);
    a["scope"] = choice(box("scope"), "all");
  } else if (kind == "ruined_strength") {
    auto v = within(box("pct"), 1, 1000, false);
    if (!v) return fmt::format("Buff {}: the strength is a percent from 1 to 1000.", n);
    a["percent"] = number(*v);
  } else if (kind == "ruined_spawn_chance") {
    auto v = within(box("pct"), 1, 100, false);
    if (!v) return fmt::format("Buff {}: the chance is a percent from 1 to 100.", n);
    a["percent"] = number(*v);
  } else if (kind == "ruined_spawn_speed" || kind == "ruined_move_speed" || kind == "ruined_turn_speed") {
    auto v = within(box("times"), 1, 100, true);
    if (!v) return fmt::format("Buff {}: the number of times is above 1, up to 100.", n);
    a["times"] = number(*v);
  } else if (kind == "ruined_ring_cap" || kind == "ruined_tier_up") {
    const std::int64_t hi = kind == "ruined_ring_cap" ? 50 : 3;
    auto c = wholeWithin(box("cnt"), 1, hi);
    if (!c) return fmt::format("Buff {}: a whole number from 1 to {}.", n, hi);
    a["count"] = *c;
  }
  return std::nullopt;
}

// The conditions of boon row i into a.
std::optional<std::string> conditions(json& a, int i, int count) {
  if (count < 1) return std::nullopt;
  json conds = json::array();
  for (int k = 0; k < count; ++k) {
    const std::string op = choice(cid("a", i, "c", k, "op"), "above");
    json c = {{"attr", choice(cid("a", i, "c", k, "attr"), "rank")}, {"op", op}};
    if (auto bad = compare(c, op, cid("a", i, "c", k, "a"), cid("a", i, "c", k, "b"),
                           fmt::format("Action {}, condition {}: type a number.", i + 1, k + 1),
                           fmt::format("Action {}, condition {}: the second number is not below the first.", i + 1, k + 1)))
      return bad;
    conds.push_back(std::move(c));
  }
  a["conds"] = std::move(conds);
  a["cond_match"] = choice(cid("a", i, "cm"), "all");
  return std::nullopt;
}

// The card (0 to 6) of a Ruined buff kind; -1 for any other kind.
int cardOf(const std::string& kind) {
  for (std::size_t i = 0; i < stRuinedKinds.size(); ++i)
    if (stRuinedKinds[i].v == kind) return static_cast<int>(i);
  return -1;
}

// A Ruined Surge's actions: the attached cards merged into what the stored
// stage held. The cards show one action per buff kind without conditions;
// what they cannot show (actions of other kinds, an earlier action of a kind
// a later one shadows, a buff's conditions) goes back as it was stored, in
// its place, so that saving from the form loses nothing. A detached card
// drops every stored action of its kind.
json mergeCards(const std::array<std::optional<json>, 7>& cards, const json* stored) {
  json out = json::array();
  std::array<bool, 7> placed{};
  if (stored && stageKind(*stored) == "ruined") {
    const json& acts = key(*stored, "actions");
    std::map<int, std::size_t> last;  // card → index of the stored action it shows
    for (std::size_t k = 0; k < acts.size(); ++k)
      if (int c = cardOf(js(key(acts[k], "kind"))); c >= 0) last[c] = k;
    for (std::size_t k = 0; k < acts.size(); ++k) {
      const json& a = acts[k];
      if (!a.is_object()) continue;
      const int c = cardOf(js(key(a, "kind")));
      if (c < 0) {
        out.push_back(a);
        continue;
      }
      if (!cards[c]) continue;
      if (last[c] != k) {
        out.push_back(a);
        continue;
      }
      json shown = *cards[c];
      if (const json& conds = key(a, "conds"); conds.is_array() && !conds.empty()) {
        shown["conds"] = conds;
        if (a.contains("cond_match")) shown["cond_match"] = a["cond_match"];
      }
      out.push_back(std::move(shown));
      placed[c] = true;
    }
  }
  for (int c = 0; c < 7; ++c)
    if (cards[c] && !placed[c]) out.push_back(*cards[c]);
  return out;
}

std::optional<std::string> endOf(json& doc) {
  json end = json::object();
  if (const std::string until = text(cid("until")); !until.empty()) {
    auto ms = parseVacationEnd(until);
    if (!ms) return "The end date is like 2026-11-01 18:00 (UTC).";
    end["until_ms"] = *ms;
  }
  const std::pair<const char*, const char*> boxes[] = {{"dur", "duration_min"}, {"kills", "kills"}, {"conq", "conquests"}};
  for (const auto& [box, member] : boxes) {
    const std::string t = text(cid(box));
    if (t.empty()) continue;
    auto n = digits(t);
    if (!n) return "The end conditions are whole numbers.";
    end[member] = *n;
  }
  if (!end.empty()) doc["end"] = std::move(end);
  return std::nullopt;
}

std::optional<std::string> scheduleOf(json& doc) {
  json days = json::array();
  for (int d = 0; d < 7; ++d)
    if (checked(cid("day", d))) days.push_back(d);
  auto from = minutesOf(text(cid("from"))), to = minutesOf(text(cid("to")));
  if (!from || !to) return "The hours are like 18:00.";
  if (!days.empty() || *from != 0 || *to != 0)
    doc["schedule"] = {{"days", days.empty() ? json(nullptr) : days}, {"from_min", *from}, {"to_min", *to}};
  return std::nullopt;
}

}  // namespace

std::optional<int> minutesOf(std::string_view t) {
  t = trimSpace(t);
  if (t.empty()) return 0;
  const std::size_t colon = t.find(':');
  if (colon == std::string_view::npos || t.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view hs = t.substr(0, colon), ms = t.substr(colon + 1);
  // Two plain decimal numbers: digits only, no blanks or signs inside.
  const auto plain = [](std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == s.npos; };
  if (!plain(hs) || !plain(ms)) return std::nullopt;
  auto h = digits(hs), m = digits(ms);
  if (!h || !m || *m > 59) return std::nullopt;
  // 24:00 is the end of the day; any later minute of hour 24 is the next day's.
  if (*h > 24 || (*h == 24 && *m != 0)) return std::nullopt;
  return static_cast<int>(*h * 60 + *m);
}

const json* stageDef(worldsTab& w, std::string_view id) {
  if (id.empty()) return nullptr;
  const json& defs = key(stagesOf(w).data, "defs");
  if (!defs.is_array()) return nullptr;
  for (const json& d : defs)
    if (js(key(d, "id")) == id) return &d;
  return nullptr;
}

std::expected<json, std::string> stagePayload(worldsTab& w, const stageEdit& e) {
  const std::string name = text(cid("name"));
  json doc = {{"name", name},
              {"enabled", true},
              {"match", choice(cid("match"), "all")},
              {"repeat", checked(cid("repeat"))}};
  const json* stored = stageDef(w, e.id);
  if (!e.id.empty()) {
    doc["id"] = e.id;
    if (stored) {
      const json& on = key(*stored, "enabled");
      doc["enabled"] = on.is_boolean() && on.get<bool>();
    }
  }
  if (name.empty()) return refuse("Give the stage a name.");
  doc["headline"] = text(cid("headline"));
  doc["text"] = storyText(text(cid("text")));
  auto zones = zonesOf(text(cid("zones")));
  if (!zones) return refuse("The zones are numbers (1 for the first) separated by commas, or empty for every zone.");
  doc["zones"] = std::move(*zones);

  json trigs = json::array();
  for (int i = 0; i < e.trigs; ++i) {
    const std::string op = choice(cid("t", i, "op"), "lte");
    json t = {{"kind", choice(cid("t", i, "kind"), "space_left_pct")}, {"op", op}};
    if (auto bad = compare(t, op, cid("t", i, "a"), cid("t", i, "b"), fmt::format("Trigger {}: type a number.", i + 1),
                           fmt::format("Trigger {}: the second number is not below the first.", i + 1)))
      return refuse(*bad);
    trigs.push_back(std::move(t));
  }
  doc["triggers"] = trigs.empty() ? json(nullptr) : std::move(trigs);

  json acts = json::array();
  std::array<std::optional<json>, 7> cards;
  for (int i = 0; i < static_cast<int>(e.acts.size()); ++i) {
    if (e.surge && !checked(cid("on", i))) continue;
    const std::string kind = choice(cid("a", i, "kind"), "faster_training");
    json a = {{"kind", kind}};
    if (auto bad = kindValues(a, i, kind)) return refuse(*bad);
    if (auto bad = conditions(a, i, e.acts[i])) return refuse(*bad);
    if (e.surge && i < 7) {
      cards[i] = std::move(a);
    } else {
      acts.push_back(std::move(a));
    }
  }
  if (e.surge) {
    bool any = false;
    for (const auto& c : cards) any = any || c.has_value();
    if (!any) return refuse("Attach at least one buff.");
    acts = mergeCards(cards, stored);
  }
  doc["actions"] = std::move(acts);

  if (auto bad = endOf(doc)) return refuse(*bad);
  if (auto bad = scheduleOf(doc)) return refuse(*bad);
  if (std::string bad = stageEventPayload(doc, key(stagesOf(w).data, "types")); !bad.empty()) return refuse(bad);
  return doc;
}

}  // namespace qm::desk
