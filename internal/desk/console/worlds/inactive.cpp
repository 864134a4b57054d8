// The inactive players' table rows and texts.
#include "internal/desk/console/worlds/inactive.h"

#include <fmt/core.h>

#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

// One address serves both the counts and the rows: loadInactive asks it for a single row when it
// wants the counts, and for a page of 50 when it wants the list. Replies land in the shared state
// behind inact, which drawInactive reads on each draw and turns into tags, a bar and a table. The
// counts come with the opening of the world, the rows only once the list is shown. Since a reply
// can arrive after another world was opened, it is checked against the state it was asked for
// before it writes anything.
cell inactiveStatus(const json& row) {
  const std::string state = inv::str(row, "state");
  if (inv::yes(row, "exempt")) return {.t = "premium: exempt", .c = colGood};
  if (state == "due") return {.t = "grace over: towns go at the next sweep", .c = colBad};
  if (state == "warned")
    return {.t = "warned " + dayMs(jn(inv::key(row, "warned"))) + "; towns go " + dayMs(jn(inv::key(row, "deadline"))),
            .c = colGold};
  return {.t = "not warned yet", .c = colDim};
}

trow inactiveRow(const json& row) {
  std::string name = inv::str(row, "username");
  // An account id is exact: read as an integer, never through a double.
  if (name.empty()) {
    // Without a user name the account id stands in: 42 shows as "#42".
    const json& id = inv::key(row, "account");
    name = "#" + (id.is_number_integer() ? id.dump() : js(id));
  }
  trow r;
  // The order must match the headings in drawInactive, which also takes a click in column 1 as one
  // on the account button.
  r.cells = {cell{.t = inv::str(row, "handle")}, cell{.t = name, .btn = true},
             cell{.t = dayMs(jn(inv::key(row, "last_active")))}, cell{.t = js(inv::key(row, "castles"))},
             inactiveStatus(row)};
  return r;
}

std::string inactiveRange(int offset, std::int64_t total) {
  // The offset counts from 0 and the text from 1, and the last page is cut at the total: offset
  // 100 of 130 gives "101-130 of 130".
  return fmt::format("{}-{} of {}", offset + 1, std::min<std::int64_t>(total, offset + kInactivePage), commas(double(total)));
}

std::string inactiveExplained(const json& c) {
  std::string out = fmt::format(
      "Inactive = no action in this world for {} days. Of the inactive: {} exempt (active premium membership of this "
      "world), {} warned and inside the {}-day grace, {} past the grace (towns are reclaimed at the next hourly sweep "
      "unless they act).",
      inv::num(c, "days"), inv::num(c, "exempt"), inv::num(c, "warned"), inv::num(c, "grace_days"), inv::num(c, "due"));
  // Says why the exempt count may be 0, so that it is not read as a checked result.
  if (!inv::yes(c, "premium_checked"))
    out += " Premium status could not be checked just now, so nobody is shown as exempt.";
  return out;
}

// The higher limit is tested first: 0.3 fails 0.5, passes 0.25 and turns gold.
RGBA inactiveBarColour(double f) { return f >= 0.5 ? colBad : f >= 0.25 ? colGold : colGood; }

void worldsTab::loadInactive(adminScene& s, const std::string& id, int offset, bool list) {
  if (!inact) inact = std::make_shared<inactiveState>();
  auto path = worldCallPath(id, fmt::format("/inactive?limit={}&offset={}", list ? kInactivePage : 1, offset));
  if (!path) {
    (list ? inact->listErr : inact->err) = "This world's id cannot be asked for.";
    return;
  }
  // The state the request was made for: a world opened anew in the meantime
  // has a state of its own, which this reply must not touch.
  std::weak_ptr<inactiveState> mine = inact;
  // Only page requests are numbered; a counts request carries 0, which is never looked at.
  const std::uint64_t n = list ? inact->pages.begin(poller::clock::now(), *path) : 0;
  s.call("GET", *path, std::nullopt, [this, id, offset, list, mine, n, alive = std::weak_ptr<char>(s.life)](adminReply r) {
    // Must come first: once the scene is gone, this may no longer be touched.
    if (alive.expired()) return;
    auto st = mine.lock();
    if (!st || st != inact || sel != id) return;
    // Asked before the error is looked at, so a replaced page request cannot show its failure
    // either.
    if (list && !st->pages.accept(n, r.has_value())) return;
    if (!r) {
      (list ? st->listErr : st->err) = adminError(r.error());
      return;
    }
    if (list) {
      st->list.clear();
      for (auto& row : ja(inv::key(*r, "rows"))) st->list.push_back(jm(row));
      st->listErr.clear();
      // Offset and total change together with the rows, so the range under the table fits the page
      // shown while the next one is loading.
      st->offset = offset;
      st->total = inv::num(*r, "total");
    } else {
      st->summary = *r;
      st->err.clear();
    }
  });
}

void worldsTab::drawInactive(adminScene& s, pane& p, const json& world) {
  if (!inv::yes(world, "online")) {
    p.dim("The world is offline, so its players cannot be counted now.");
    return;
  }
  // Neither counts nor an error means that the reply is still awaited.
  if (!inact || (!inact->summary && inact->err.empty())) {
    p.dim("Counting...");
    return;
  }
  inactiveState& st = *inact;
  if (!st.err.empty()) {
    p.textBlock(st.err, 14, colBad);
    return;
  }
  // The summary is set here: without it and without an error the function returned above, and with
  // an error it did too.
  const json& c = *st.summary;
  const double members = jn(inv::key(c, "members")), inactiveN = jn(inv::key(c, "inactive"));
  if (!inv::yes(c, "enabled")) {
    p.dim("The inactivity rule is off for this world (limit 0), so nobody counts as inactive. " + commas(members) +
          " players in all.");
    return;
  }
  p.tag(commas(jn(inv::key(c, "active"))) + " active", colGood);
  p.tag(commas(inactiveN) + " inactive", colGold);
  p.tag(commas(members) + " players", colDim);
  p.nl();
  // A world without players gives 0 instead of a division by zero.
  const double f = members > 0 ? inactiveN / members : 0;
  p.meter(f, 200, inactiveBarColour(f));
  p.nl();
  p.dim(inactiveExplained(c));
  if (wholeOf(inactiveN) == 0) return;
  if (notedButton(p, st.show ? "Hide inactive players" : "Show inactive players", "in.show")) {
    st.show = !st.show;
    // Only the first showing asks for rows; hiding and showing again keeps the page already held.
    if (st.show && !st.pages.asked) loadInactive(s, inv::str(world, "id"), 0, true);
  }
  p.nl();
  if (!st.show) return;
  if (!st.listErr.empty()) {
    p.textBlock(st.listErr, 14, colBad);
    return;
  }
  std::vector<trow> rows;
  rows.reserve(st.list.size());
  for (auto& row : st.list) rows.push_back(inactiveRow(row));
  auto hit = p.table({"Player", "Account", "Last active", "Towns", "Status"}, {0.2, 0.22, 0.14, 0.09, 0.35}, rows);
  // The table has one row per list entry in the same order, so the row hit is an index into the
  // list.
  if (hit.row >= 0 && hit.col == 1 && hit.row < static_cast<int>(st.list.size())) {
    const json& acc = inv::key(st.list[static_cast<std::size_t>(hit.row)], "account");
    if (acc.is_number_integer()) {
      s.tab = tabUsers;
      s.users->open(s, acc.get<std::int64_t>());
    }
  }
  p.dim(inactiveRange(st.offset, st.total));
  const std::string id = inv::str(world, "id");
  // With 130 players, offset 50 allows both buttons; at offset 100 Next is off, since 150 is not
  // below 130.
  if (notedButton(p, "Previous", "in.prev", st.offset > 0))
    loadInactive(s, id, std::max(0, st.offset - kInactivePage), true);
  if (notedButton(p, "Next", "in.next", st.offset + kInactivePage < st.total))
    loadInactive(s, id, st.offset + kInactivePage, true);
}

}  // namespace qm::desk
