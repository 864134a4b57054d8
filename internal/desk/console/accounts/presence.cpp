/*
 * Turns the presence block of a profile into text and table cells, reading a part that should be
 * an object but is not as an empty one. presenceOf does this without drawing, and
 * drawPresenceLines puts its result on the pane, so wording and rounding can be checked without a
 * pane. activeWorldsText works separately on the list of current worlds and shares the naming rule
 * with the table rows.
 */
#include "internal/desk/console/accounts/presence.h"

#include <fmt/core.h>

#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// The fallback is static, so the returned reference stays valid; otherwise it refers to v, which
// must outlive its use.
const json& objectOr(const json& v) {
  static const json empty = json::object();
  return v.is_object() ? v : empty;
}

// One decimal and " h": a missing value reads as 0.0 h.
std::string hoursOf(const json& o, const char* k) { return fmt::format("{:.1f} h", loose::number(o, k)); }

// A world's name, or its id when the name is empty.
std::string worldLabel(const json& o) {
  std::string name = js(inv::key(o, "name"));
  return name.empty() ? js(inv::key(o, "world")) : name;
}

}  // namespace

std::string activeWorldsText(const json& presence) {
  std::string out;
  for (const json& e : ja(inv::key(objectOr(presence), "active_now"))) {
    if (!out.empty()) out += ", ";
    out += worldLabel(objectOr(e));
  }
  return out;
}

presenceLines presenceOf(const json& presence) {
  const json& pr = objectOr(presence);
  presenceLines out;
  const json& worlds = inv::key(pr, "worlds");
  // Returns before the averages are read, so averages without world rows are not shown.
  if (!worlds.is_array() || worlds.empty()) {
    out.hours = "nothing tracked yet (the time in the worlds is counted from the day tracking began)";
    return out;
  }
  const json& avg = objectOr(inv::key(pr, "avg"));
  out.hours = fmt::format("last 7 days {}, last 30 days {}, whole tracked life {}", hoursOf(avg, "d7"),
                          hoursOf(avg, "d30"), hoursOf(avg, "life"));
  if (jn(inv::key(pr, "tracked_since_ms")) > 0) out.since = fmtMs(jn(inv::key(pr, "tracked_since_ms")));
  for (const json& e : worlds) {
    const json& w = objectOr(e);
    std::string name = worldLabel(w);
    const json& removed = inv::key(w, "removed");
    // The type is tested first because get<bool> throws on a value that is not a boolean.
    if (removed.is_boolean() && removed.get<bool>()) name += " (removed)";
    trow r;
    r.cells = {cell{.t = name}, cell{.t = hoursOf(w, "d7")}, cell{.t = hoursOf(w, "d30")}, cell{.t = hoursOf(w, "life")},
               cell{.t = hoursOf(w, "total_hours")}};
    out.rows.push_back(std::move(r));
  }
  return out;
}

void drawPresenceLines(pane& p, const json& presence) {
  presenceLines l = presenceOf(presence);
  p.kv("Hours a day (average)", l.hours);
  if (!l.since.empty()) p.kv("Tracked since", l.since);
  if (!l.rows.empty())
    p.table({"World (hours a day, average)", "7 days", "30 days", "Whole life", "Total time"},
            {0.36, 0.14, 0.14, 0.16, 0.20}, l.rows);
}

}  // namespace qm::desk
