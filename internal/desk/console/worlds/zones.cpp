// The Zones page of a world: its zones as coloured squares (y 0 at the
// bottom) and as a table, the switch of each zone's opening to brand-new
// players, and the form that makes a new zone.
#include "internal/desk/console/worlds/zones.h"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// One limit serves both the GET that reads the zones and the POST that changes them. Generating a
// zone goes through the same POST and is the slow case, so shortening this for quicker reads also
// cuts off generation.
constexpr std::chrono::seconds kZonesTimeout{45};
constexpr RGBA kNearBlack{16, 16, 16, 255};


}  // namespace

// A state other than "full" or "open", the empty string included, falls through to the third
// colour. The legend under the map relies on this when it calls yellow "anything else".
RGBA zoneColour(std::string_view state) {
  if (state == "full") return colZoneFull;
  if (state == "open") return colZoneOpen;
  return colZoneOther;
}

// Works in tenths: 12.25 becomes 122.5, rounds to 123 and is divided back to 12.3.
std::string pctText(double v) {
  // JSON has no NaN or infinity, so such a value is replaced before it is turned into a json
  // number below.
  if (!std::isfinite(v)) v = 0;
  double r = std::round(v * 10) / 10;  // std::round takes halves away from zero
  if (r == 0) r = 0;                   // no "-0%"
  return js(json(r)) + "%";
}

std::string zoneDetail(const json& z) {
  return fmt::format("Zone {}: {} full ({} empty sites), nature {}, {} player castles; {}", loose::whole(z, "number"),
                     pctText(jn(inv::key(z, "percent"))), commas(jn(inv::key(z, "empty"))),
                     pctText(jn(inv::key(z, "nature_percent"))), commas(jn(inv::key(z, "players"))),
                     loose::flag(z, "new_players") ? "open to new players" : "closed to new players");
}

double zoneSide(double width, std::int64_t maxX) {
  // maxX + 1 columns have maxX gaps of 3 between them, and what is left is shared out evenly. A
  // width of 200 with maxX 9 gives (200 - 27) / 10 = 17.3, while a width of 600 with maxX 3 gives
  // 147.75, which is cut to 46. At the floor of 8 the map may be wider than the pane.
  const double fit = (width - 3.0 * double(maxX)) / double(maxX + 1);
  return std::max(8.0, std::min(46.0, fit));
}

// Screen y grows downward, so the row is flipped with maxY - y. With side 46 the step is 49: in a
// map with maxY 1, the zone at (2, 1) lies at (98, 0) and the zone at (0, 0) at (0, 49). The 3
// added here must match the gap in zoneSide and the step in drawZones.
std::pair<double, double> zoneCellAt(std::int64_t x, std::int64_t y, std::int64_t maxY, double side) {
  const double step = side + 3;
  return {double(x) * step, double(maxY - y) * step};
}

void worldsTab::loadZones(adminScene& s, const std::string& id) {
  auto path = worldCallPath(id, "/zones");
  // Created before the path is looked at, so that a refused id has somewhere to leave its error
  // for drawZones.
  if (!zones) zones = std::make_shared<zonesState>();
  if (!path) {
    zones->world = id;
    zones->data = nullptr;
    zones->err = "This world's id cannot be asked for.";
    return;
  }
  s.callT(kZonesTimeout, "GET", *path, std::nullopt, [this, id, alive = std::weak_ptr<char>(s.life)](adminReply r) {
    // The reply may come after the scene has ended or another world was picked. The life check has
    // to stand first, because sel is read through this. A late reply for another world is dropped,
    // so it cannot replace the record of the one now selected.
    if (alive.expired() || sel != id) return;
    if (!zones) zones = std::make_shared<zonesState>();
    zones->world = id;
    if (!r) {
      zones->data = nullptr;
      zones->err = adminError(r.error());
      return;
    }
    zones->data = jm(*r);
    zones->err.clear();
  });
}

void worldsTab::zoneChange(adminScene& s, json body, std::string doneText) {
  // A copy of the selection at the time of sending. The reply compares it with sel, which may have
  // moved on by then.
  const std::string of = sel;
  auto path = worldCallPath(of, "/zones");
  if (!path) {
    msg = "This world's id cannot be asked for.";
    msgBad = true;
    return;
  }
  s.callT(kZonesTimeout, "POST", *path, std::move(body),
          posted(s, [this] { return postLine{nullptr, &msg, &msgBad}; }, std::move(doneText),
                 [this, &s, of](const json& r) {
                   // A reply that carries zones becomes the page's record at once, with no second
                   // GET. One without them leaves the held record as it was, and so does a reply
                   // that arrives after another world was selected.
                   if (sel == of && r.is_object())
                     if (auto z = r.find("zones"); z != r.end() && !z->is_null()) {
                       if (!zones) zones = std::make_shared<zonesState>();
                       zones->world = of;
                       zones->data = r;
                       zones->err.clear();
                     }
                   // Stands outside the test above: the list of worlds is loaded again even when
                   // the reply did not touch the zones record.
                   loadList(s);
                 }));
}

cell zoneSwitchCell(const json& z, std::int64_t threshold, bool online) {
  const bool open = loose::flag(z, "new_players");
  if (loose::whole(z, "number") == 1) return {.t = "never", .c = colDim};
  // Only a closed zone loses its switch here. With a threshold of 90, a closed zone at 90 reads
  // "full" and one at 89.9 keeps an Off switch, while an open zone at 95 still shows On and can be
  // closed by hand.
  if (!open && jn(inv::key(z, "percent")) >= double(threshold)) return {.t = "full", .c = colDim};
  // zoneRowClick reads btn to learn whether a click in this column is a switch, so the drawn cell
  // and the click follow the same rule.
  if (online) return {.t = open ? "On" : "Off", .btn = true, .kind = open ? "good" : ""};
  return {.t = open ? "On" : "Off"};
}

void worldsTab::zoneRowClick(adminScene& s, const json& m, const json& z, std::int64_t threshold, bool onSwitch) {
  if (!loose::flag(m, "online")) return;
  const std::string id = js(inv::key(m, "id")), name = js(inv::key(m, "name"));
  const int number = int(loose::whole(z, "number"));
  // Passing true for online is right because an offline world has already returned. A click on
  // "never" or "full" in the switch column therefore opens the map, like a click elsewhere in the
  // row.
  if (!onSwitch || !zoneSwitchCell(z, threshold, true).btn) return openZoneMap(s, id, number);
  // Ties the messages that follow to the place under the table, where drawStatusAt is called with
  // the same key. It must run before any message is set.
  msgLine.from("z.table");
  // The server would refuse the switch: nothing is asked, the reason stands
  // under the table.
  if (std::string no = s.changeRefusal(); !no.empty()) return tell(std::move(no), true, "z.table");
  const bool open = loose::flag(z, "new_players");
  // Sends the wanted value, the opposite of what the held record shows, instead of a request to
  // toggle.
  const json body = {{"action", "flag"}, {"zone", number}, {"new_players", !open}};
  const std::string done =
      fmt::format("Done: zone {} of {} is now {} to new players.", number, name, open ? "closed" : "open");
  // Both questions capture body and done by value, since the answer comes after this call has
  // returned and its locals are gone.
  if (open)
    confirm(fmt::format("Stop brand new players spawning in zone {} of \"{}\"?\n\nIt then fills only with the "
                        "settlers of players who already live in the world.",
                        number, name),
            "Switch off", "", [this, &s, body, done] { zoneChange(s, body, done); });
  else
    confirm(fmt::format("Let brand new players spawn in zone {} of \"{}\"?", number, name), "Switch on", "good",
            [this, &s, body, done] { zoneChange(s, body, done); });
}

void worldsTab::drawZones(adminScene& s, pane& p, const json& m) {
  if (!zones) zones = std::make_shared<zonesState>();
  zonesState& st = *zones;
  const std::string id = js(inv::key(m, "id")), name = js(inv::key(m, "name"));
  const bool online = loose::flag(m, "online");
  p.h3("Zones");
  // Tested before the record, because a failed load leaves data null and the page would otherwise
  // go on saying "Loading...".
  if (!st.err.empty()) {
    p.textBlock(st.err, 14, colBad);
    return;
  }
  // The held record may still be that of the world shown before. Comparing the ids keeps its zones
  // from being drawn under this world's name.
  if (st.world != id || !st.data.is_object()) {
    p.dim("Loading...");
    return;
  }
  const json& d = st.data;
  if (!loose::flag(d, "with_zones")) {
    p.dim("This world was made without zones.");
    return;
  }
  if (loose::whole(d, "open_zones") == 0)
    p.textBlock(
        "No zone is open to new players right now: nobody new can join this world until one is switched on or made.",
        14, colBad);
  std::vector<json> list;
  // An entry that is not an object becomes an empty one instead of being skipped, so the list
  // keeps its length and order for the row lookup and for next.
  for (const json& z : ja(inv::key(d, "zones"))) list.push_back(z.is_object() ? z : json::object());
  const std::int64_t threshold = loose::whole(d, "threshold");
  const std::int64_t zoneSites = loose::whole(d, "zone_sites");
  const json defaults = jm(inv::key(d, "defaults"));
  // Used only in the wording of the button, the question and the done text. The create request
  // does not carry it.
  const std::int64_t next = std::int64_t(list.size()) + 1;

  // The map: zone (x, y) at column x, row y counted from the bottom.
  std::int64_t maxX = 0, maxY = 0;
  for (const json& z : list) {
    // Negative coordinates count as 0 here and again where the squares are placed. The two must
    // agree, or a square could fall outside the area reserved for the map.
    maxX = std::max(maxX, std::max<std::int64_t>(0, loose::whole(z, "x")));
    maxY = std::max(maxY, std::max<std::int64_t>(0, loose::whole(z, "y")));
  }
  const double side = zoneSide(p.w, maxX), step = side + 3;
  p.nl();
  const rect area = p.place(double(maxX + 1) * step, double(maxY + 1) * step);
  std::string hover;
  const auto [px, py] = pointer();
  for (const json& z : list) {
    const auto [ox, oy] = zoneCellAt(std::max<std::int64_t>(0, loose::whole(z, "x")), std::max<std::int64_t>(0, loose::whole(z, "y")),
                                     maxY, side);
    const rect sq{area.x + ox, area.y + oy, side, side};
    // A square out of view is passed over whole: it is not drawn, noted, hovered or clickable,
    // unless paneShowAll is set.
    if (!paneShowAll && !p.vis(sq)) continue;
    fillRect(p.dst, sq.x, sq.y, sq.w, sq.h, zoneColour(js(inv::key(z, "state"))));
    const std::string num = std::to_string(loose::whole(z, "number"));
    drawText(p.dst, num, sq.x + (side - textWidth(num, 17)) / 2, sq.y + (side - 17) / 2 - 2, 17, kNearBlack);
    if (kit.recording) kit.note("z.sq." + num, sq);
    // The pointer must be inside the pane as well as the square, so the part of a square that lies
    // beyond the pane's edge does not react.
    if (sq.has(px, py) && p.r.has(px, py)) {
      strokeRect(p.dst, sq.x, sq.y, sq.w, sq.h, 2, colText);
      hover = zoneDetail(z);
    }
    if (online && p.hit(sq)) openZoneMap(s, id, int(loose::whole(z, "number")));
  }
  p.nl();
  p.dim((hover.empty() ? std::string("Point at a zone for its figures.") : hover) + " Click a zone to open its castle map.");
  p.dim(fmt::format("Red: full (no empty site).  Green: open to new players and below {}%.  Yellow: anything else.",
                    threshold));

  // The table.
  std::vector<trow> rows;
  rows.reserve(list.size());
  // Rows are built in the order of list, because the click below uses the row's index to find its
  // zone again.
  for (const json& z : list)
    rows.push_back({.cells = {{.t = std::to_string(loose::whole(z, "number"))},
                              {.t = fmt::format("{}  ({} of {})", pctText(jn(inv::key(z, "percent"))),
                                                commas(jn(inv::key(z, "taken"))), commas(jn(inv::key(z, "sites")))),
                               .c = zoneColour(js(inv::key(z, "state")))},
                              {.t = commas(jn(inv::key(z, "empty")))},
                              {.t = fmt::format("{}  ({})", pctText(jn(inv::key(z, "nature_percent"))),
                                                commas(jn(inv::key(z, "nature"))))},
                              {.t = commas(jn(inv::key(z, "players")))},
                              zoneSwitchCell(z, threshold, online)}});
  const tableClick hit = p.table({"Zone", "Populated", "Empty sites", "Nature castles", "Player castles", "New players"},
                                 {0.10, 0.27, 0.15, 0.20, 0.15, 0.13}, rows);
  // Column 5 is "New players", counted from 0. Moving or adding a column means changing the
  // headings, the widths, the cells and this number together.
  if (hit.row >= 0 && hit.row < int(list.size()))
    zoneRowClick(s, m, list[std::size_t(hit.row)], threshold, hit.col == 5);
  // A switch's answer stands under the table, the form's under its button.
  drawStatusAt(p, "z.table");
  p.dim(fmt::format(
      "Populated: castle sites in use (players, the Admin and nature). 100% means no castle can spawn there. Nature "
      "castles: villages nobody holds, as a share of the zone's sites. At {}% a zone stops taking new players by itself "
      "(settlers may still fill it); if no other zone is open, the next one is made at once with the usual numbers.",
      threshold));

  // The form starts from the server's usual figures once per world.
  if (st.filled != id) {
    kit.setValue("z.min", std::to_string(loose::whole(defaults, "nature_min")));
    kit.setValue("z.max", std::to_string(loose::whole(defaults, "nature_max")));
    kit.setValue("z.full", std::to_string(loose::whole(defaults, "full_percent")));
    kit.setCheck("z.open", false);
    st.filled = id;
  }
  p.h3("Spawn a new zone");
  p.dim(fmt::format("Nature villages: castle sites that get one; the number is chosen at random between the fewest and "
                    "the most (the usual is {} to {}). Full villages have buildings and troops; the rest are empty.",
                    loose::whole(defaults, "nature_min"), loose::whole(defaults, "nature_max")));
  p.input("z.min", "Nature villages: fewest", 150, 5);
  p.input("z.max", "Nature villages: most", 150, 5);
  p.input("z.full", "Full nature villages (%)", 150, 3);
  p.nl();
  const bool newOpen = p.checkbox("z.open", "Open to new players", false);
  p.dim("Off by default: the zone then fills only through settlers of players who already live in the world.");
  const std::string refused = s.changeRefusal();
  if (notedButton(p, fmt::format("Generate zone {}...", next), "z.create", online && refused.empty())) {
    msgLine.from("z.create");
    const auto lo = atoiTrim(kit.value("z.min")), hi = atoiTrim(kit.value("z.max")), full = atoiTrim(kit.value("z.full"));
    // The three empty checks come first, since the later ones read the values. With 16 sites, 2 to
    // 16 passes, but 2 to 17 and 2 to 1 do not. A zone_sites of 0 switches off the upper bound
    // alone.
    if (!lo || !hi || !full || *lo < 0 || *hi < *lo || (zoneSites > 0 && *hi > zoneSites) || *full < 0 || *full > 100) {
      msg = fmt::format("Enter whole numbers: fewest 0 up to most (at most {}), and 0 to 100 percent full.", zoneSites);
      msgBad = true;
    } else {
      // The figures are fixed at the click, so what is sent is what the question showed, whatever
      // the form holds when it is answered.
      const json body = {{"action", "create"}, {"nature_min", *lo}, {"nature_max", *hi}, {"full_percent", *full},
                         {"new_players", newOpen}};
      const std::string done = fmt::format("Done: zone {} of {} was generated.", next, name);
      confirm(fmt::format("Generate zone {} in \"{}\" now?\n\nNature villages: {} to {}, {}% of them full.\nOpen to new "
                          "players: {}.\n\nIt is made at once and cannot be undone.",
                          next, name, *lo, *hi, *full, newOpen ? "yes" : "no"),
              "Generate", "danger", [this, &s, body, done] {
                // Set before zoneChange, which writes its own message straight away when the
                // world's path cannot be built. In the other order this text would cover that
                // error.
                msg = "Generating... this takes a moment.";
                msgBad = false;
                zoneChange(s, body, done);
              });
    }
  }
  p.nl();
  if (!refused.empty()) p.dim(refused);
  drawStatusAt(p, "z.create");
}

}  // namespace qm::desk
