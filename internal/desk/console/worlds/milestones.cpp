// Milestone labels and durations, one player's milestones and a world's
// milestone averages.
#include "internal/desk/console/worlds/milestones.h"

#include <map>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr std::chrono::seconds kMilestonesTimeout{45};

// Keys matched whole, before mileLabel tries any prefix. std::less<> lets find take a string_view
// without building a string.
const std::map<std::string, std::string, std::less<>>& mileNames() {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"conquered_nature_castle", "Took a nature village with a king"},
      {"conquered_player_castle", "Took a player castle with a king"},
      {"conquered_ruined_castle", "Took a Ruined castle with a king"},
      {"s:trained", "First settler trained"},
      {"s:founded", "First castle founded by a settler"},
  };
  return names;
}

std::string blanks(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '_') c = ' ';
  return out;
}

// Empty parts are kept: "a::b" gives "a", "" and "b", and an empty text gives one empty part, so
// callers can check the number of parts. The views point into the caller's text and must not
// outlive it.
std::vector<std::string_view> splitColons(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(':');
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// An unknown class still gives a readable label, such as "First tier 2 other troop trained".
std::string classWord(std::string_view k) {
  static const std::map<std::string, std::string, std::less<>> words = {
      {"siege", "siege"},   {"attack", "infantry"}, {"ranged", "archer"},
      {"cavalry", "cavalry"}, {"defense", "defender"}, {"science", "science"}};
  auto it = words.find(k);
  return it == words.end() ? "other troop" : it->second;
}

// A number in its shortest decimal form, without exponent or separators.
std::string plainNumber(const json& v) { return js(json(jn(v))); }

}  // namespace

// Cuts the key at its first '#', so "b:farm#2" becomes "b:farm". Without one, find returns npos
// and substr keeps the whole key.
std::string mileBaseKey(std::string_view key) { return std::string(key.substr(0, key.find('#'))); }

// Tries the fixed names, then the prefixes, and falls back to the key itself. A key with a known
// prefix but the wrong number of parts is also shown raw, so a new kind of key stays visible
// instead of getting a wrong label.
std::string mileLabel(std::string_view key) {
  if (auto it = mileNames().find(key); it != mileNames().end()) return it->second;
  // Gives the text after the prefix, or nullopt when the key does not start with it.
  auto rest = [&](std::string_view prefix) -> std::optional<std::string_view> {
    if (!key.starts_with(prefix)) return std::nullopt;
    return key.substr(prefix.size());
  };
  if (auto r = rest("settler_")) return "Sent settler " + std::string(*r);
  if (auto r = rest("tier_")) return "Reached tier " + std::string(*r);
  if (auto r = rest("b:")) return "First " + blanks(*r) + " built";
  // This cannot catch a "wn:" key, as the colon is part of the prefix; the same holds for "u:" and
  // "uc:" below.
  if (auto r = rest("w:")) return "First " + blanks(*r) + " trained";
  // The middle part must be present but is not shown: "wn:war_ram:x:50" gives "Reached 50 war
  // rams".
  if (auto r = rest("wn:")) {
    auto parts = splitColons(*r);
    if (parts.size() != 3) return std::string(key);
    return "Reached " + std::string(parts[2]) + " " + blanks(parts[0]) + "s";
  }
  if (auto r = rest("uc:")) {
    auto parts = splitColons(*r);
    if (parts.size() != 2) return std::string(key);
    return "First tier " + std::string(parts[1]) + " " + classWord(parts[0]) + " trained";
  }
  if (auto r = rest("t:")) return "First research done (" + std::string(*r) + ")";
  if (auto r = rest("u:")) {
    auto parts = splitColons(*r);
    if (parts.size() != 2) return std::string(key);
    // Kings are named without their tier, though the key must still have two parts.
    if (parts[0] == "king") return "First king trained";
    return "First tier " + std::string(parts[1]) + " " + blanks(parts[0]) + " trained";
  }
  return std::string(key);
}

// For research the record's own name is preferred, because mileLabel can only show what follows
// "t:" in the key. The '#' suffix is cut first so that the fixed names can match.
std::string mileLabelOf(const json& m) {
  const std::string base = mileBaseKey(js(inv::key(m, "key")));
  const std::string name = js(inv::key(m, "name"));
  if (base.starts_with("t:") && !name.empty()) return "First research done: " + name;
  return mileLabel(base);
}

std::string mileVillage(const json& m) {
  const std::int64_t v = wholeOf(jn(inv::key(m, "village")));
  return v <= 0 ? "-" : std::to_string(v);
}

// Units are rounded down and a negative span counts as 0. 3,725,000 ms is 62 minutes, shown as "1
// h 02 min"; 90,000,000 ms is 1500 minutes, shown as "1 d 1 h". From a day on, the minutes are
// dropped.
std::string mileDur(std::int64_t ms) {
  if (ms < 0) ms = 0;
  const std::int64_t m = ms / 60000;
  if (m == 0) return "under a minute";
  if (m < 60) return fmt::format("{} min", m);
  if (m < 1440) return fmt::format("{} h {:02} min", m / 60, m % 60);
  return fmt::format("{} d {} h", m / 1440, m % 1440 / 60);
}

std::string mileWhen(std::int64_t ms) { return ms <= 0 ? "-" : fmtMs(double(ms)); }

// Draws one player's record w: the joining facts first, then a row for each milestone. A list that
// is not an array is treated like an empty one.
void drawMilestonesOf(pane& p, const json& w) {
  p.kv("Joined this world", mileWhen(wholeOf(jn(inv::key(w, "joined_ms")))));
  if (std::string race = js(inv::key(w, "race")); !race.empty()) p.kv("Race", race);
  p.kv("Hours logged in", fmt::format("{:.1f} (since tracking began)", jn(inv::key(w, "hours_total"))));
  p.nl();
  const json& list = inv::key(w, "milestones");
  if (!list.is_array() || list.empty()) {
    p.dim(
        "No milestone has been recorded yet. They are recorded from the moment this was released, so a player's "
        "earlier steps are not in the list.");
    return;
  }
  std::vector<trow> rows;
  rows.reserve(list.size());
  for (const json& e : list) {
    const json m = jm(e);
    rows.push_back({.cells = {{.t = mileLabelOf(m)},
                              {.t = mileVillage(m)},
                              {.t = mileWhen(wholeOf(jn(inv::key(m, "at_ms"))))},
                              {.t = mileDur(wholeOf(jn(inv::key(m, "since_join_ms"))))},
                              {.t = plainNumber(inv::key(m, "score"))},
                              {.t = plainNumber(inv::key(m, "power"))}}});
  }
  p.table({"Milestone", "Village", "When", "After joining", "Development", "Power"}, {0.31, 0.08, 0.19, 0.16, 0.14, 0.12},
          rows);
}

// The same mileState is reused for every world, so setting its world here is what makes a late
// reply for another one recognisable. Clearing the rows at once keeps one world's figures from
// showing under the next.
void worldsTab::loadMilestones(adminScene& s, const std::string& id) {
  if (!mil) mil = std::make_shared<mileState>();
  mil->world = id;
  mil->loading = true;
  mil->rows.clear();
  mil->err.clear();
  auto path = worldCallPath(id, "/milestones");
  // The world is already recorded at this point, so drawMilestoneAverages shows the error and does
  // not try again on every frame.
  if (!path) {
    mil->loading = false;
    mil->err = "This world's id cannot be asked for.";
    return;
  }
  s.callT(kMilestonesTimeout, "GET", *path, std::nullopt,
          [this, id, mine = std::weak_ptr<mileState>(mil), alive = std::weak_ptr<char>(s.life)](adminReply r) {
            // The reply is dropped when s.life has expired, when the state is gone, or when the
            // state has since moved to another world.
            auto st = mine.lock();
            if (alive.expired() || !st || st->world != id) return;
            // Of two loads of the same world the last to answer wins; a
            // reply fills the rows afresh, so none shows twice.
            st->loading = false;
            if (!r) {
              st->err = adminError(r.error());
              return;
            }
            st->rows.clear();
            // An entry that is not an object is kept as {}, so the row count matches the answer
            // and the drawing code can look up keys in every row.
            for (const json& m : ja(inv::key(*r, "milestones"))) st->rows.push_back(m.is_object() ? m : json::object());
          });
}

void worldsTab::drawMilestoneAverages(adminScene& s, pane& p, const json& world) {
  const std::string id = js(inv::key(world, "id"));
  // Loads on the first draw and on a change of world. loadMilestones creates mil, so this must
  // come before it is dereferenced, and it sets the world at once, so the next frame does not load
  // again.
  if (!mil || mil->world != id) loadMilestones(s, id);
  mileState& st = *mil;
  p.dim(
      "For each first-time event: how many players have reached it and how long it took them, counted from the "
      "moment each joined this world. Only what happened since the tracking was released counts.");
  // The reference st stays valid across this call because loadMilestones refills the existing
  // state and does not replace it. The cleared rows and "Loading..." therefore show in this same
  // pass.
  if (notedButton(p, "Refresh", "mi.refresh")) loadMilestones(s, id);
  p.nl();
  if (!st.err.empty()) {
    p.textBlock(st.err, 14, colBad);
    return;
  }
  if (st.loading) {
    p.dim("Loading...");
    return;
  }
  // Empty rows mean "none reached" only here, after a failure and a load under way have been ruled
  // out.
  if (st.rows.empty()) {
    p.dim("No player has reached a milestone yet.");
    return;
  }
  std::vector<trow> rows;
  rows.reserve(st.rows.size());
  for (const json& m : st.rows) {
    auto dur = [&](const char* k) { return mileDur(wholeOf(jn(inv::key(m, k)))); };
    rows.push_back({.cells = {{.t = mileLabelOf(m)},
                              {.t = mileVillage(m)},
                              {.t = fmt::format("{} of {}", wholeOf(jn(inv::key(m, "players"))),
                                                wholeOf(jn(inv::key(m, "out_of_players"))))},
                              {.t = dur("avg_ms")},
                              {.t = dur("median_ms")},
                              {.t = dur("fastest_ms")},
                              {.t = plainNumber(inv::key(m, "avg_score"))},
                              {.t = plainNumber(inv::key(m, "avg_power"))}}});
  }
  p.table({"Milestone", "Village", "Reached", "Average", "Middle", "Fastest", "Avg Development", "Avg power"},
          {0.25, 0.07, 0.10, 0.12, 0.12, 0.12, 0.11, 0.11}, rows);
}

}  // namespace qm::desk
