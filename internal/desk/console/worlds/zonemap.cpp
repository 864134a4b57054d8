// One zone's grid of castle areas (row 1 at the bottom): what stands on
// each area, a castle or village made by hand on a free one, a nature
// village or anything of the Ruined deleted, and the zone filled with
// nature villages. While the world is offline areas can only be selected.
#include <algorithm>
#include <cmath>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/worlds/tab.h"
#include "internal/desk/console/worlds/zones.h"
#include "internal/desk/kit/input.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

using nlohmann::json;

namespace {

// Applies to reading a zone's map as well as to the changes posted from it.
constexpr std::chrono::seconds kZoneMapTimeout{45};

// One kind of castle: v is what the server is sent, shown is the dropdown's entry, and words fits
// into the button, the question and the done line.
struct kindWords {
  const char* v;
  const char* shown;
  const char* words;
};
// The order is that of the dropdown. The first entry is also what kindOf falls back to, so moving
// it changes that fallback.
constexpr kindWords kKinds[] = {
    {"nature_village", "Nature village (no troops)", "a nature village"},
    {"ruined_village", "Ruined village: regular", "a regular Ruined village"},
    {"ruined_village_full", "Ruined village: full (an extra node of each resource)", "a full Ruined village"},
    {"ruined_castle", "Ruined castle (nobody can take it)", "a Ruined castle"},
};
// The result points into the constant table and so stays valid. An unknown value gives the first
// kind.
const kindWords& kindOf(const std::string& v) {
  for (const kindWords& k : kKinds)
    if (v == k.v) return k;
  return kKinds[0];
}


}  // namespace

// An empty result means the map can be shown. Callers store it straight into err, so a good map
// also clears an earlier error.
std::string zoneMapRefusal(const json& rec) {
  const std::int64_t size = loose::whole(rec, "size");
  if (size <= kZoneMapSideMax) return "";
  return fmt::format("This zone's map cannot be shown: it has {} castle areas per side, and a zone has at most {}.",
                     commas(double(size)), commas(double(kZoneMapSideMax)));
}

// The side of one area in pixels, its 1-pixel gap included, held between 8 and 24. In a pane 604
// wide, 50 areas per side get 600 / 50 = 12. With 200 per side only 3 would fit, so 8 is used and
// the grid is wider than the pane.
int zoneMapPitch(double width, std::int64_t size) {
  if (size < 1) return 24;
  const double fit = std::floor((width - 4) / double(size));
  return int(std::clamp(fit, 8.0, 24.0));
}

// The letters run row by row from row 1 at the bottom, column 1 first. With size 3, column 2 of
// row 3 is letter 3 * 2 + 1 = 7, counted from 0. Anything outside the grid or malformed gives '?'.
// The size limit is tested before size is squared.
char zoneMapAt(const json& rec, std::int64_t col, std::int64_t row) {
  const std::int64_t size = loose::whole(rec, "size");
  const json& cells = inv::key(rec, "cells");
  if (size < 1 || size > kZoneMapSideMax || col < 1 || row < 1 || col > size || row > size || !cells.is_string())
    return '?';
  const std::string& c = cells.get_ref<const std::string&>();
  // Only a text of exactly size * size letters is read, which keeps the index below within it.
  if (std::int64_t(c.size()) != size * size) return '?';
  return c[std::size_t(size * (row - 1) + (col - 1))];
}

// These colours are named in the legend that drawZoneMap writes, so the two have to change
// together.
RGBA zoneMapColour(char l) {
  switch (l) {
    case 'n': return {79, 154, 85, 255};
    case 'v': return {154, 111, 196, 255};
    case 'r': return {217, 83, 79, 255};
    case 'p': return {79, 134, 201, 255};
    case 'a': return {224, 180, 60, 255};
    case 'x': return {106, 106, 106, 255};
    default: return {36, 34, 28, 255};
  }
}

// The words carry their own article because they are put into sentences, such as "Delete a nature
// village...".
std::string zoneMapWords(char l) {
  switch (l) {
    case 'n': return "a nature village";
    case 'v': return "a Ruined village";
    case 'r': return "a Ruined castle";
    case 'p': return "a player's castle";
    case 'a': return "the Admin's village";
    case 'x': return "kept back (nothing stands there)";
    default: return "free";
  }
}

void worldsTab::openZoneMap(adminScene& s, const std::string& id, int zone) {
  if (!zmap) zmap = std::make_shared<zoneMapState>();
  *zmap = zoneMapState{};
  // The reply is matched against this world and zone, so both are set before the request goes out.
  zmap->world = id;
  zmap->zone = zone;
  // The typed count lives in the kit, not in the map's state, so the reset above does not clear
  // it.
  kit.setValue("zm.count", "");
  s.gpop = adminPop{"zone-map", fmt::format("Zone {}: castle areas", zone),
                    [](adminScene& sc, pane& q) { sc.worlds->drawZoneMap(sc, q); }};
  auto path = worldCallPath(id, fmt::format("/zones?map={}", zone));
  if (!path) {
    zmap->err = "This world's id cannot be asked for.";
    return;
  }
  s.callT(kZoneMapTimeout, "GET", *path, std::nullopt,
          [this, id, zone, alive = std::weak_ptr<char>(s.life)](adminReply r) {
            // The life check comes first because the rest reads this object. A reply is dropped
            // when another map was opened meanwhile: with zone 3 still loading and zone 5 opened,
            // the answer for zone 3 must not fill zone 5.
            if (alive.expired() || !zmap || zmap->world != id || zmap->zone != zone) return;
            if (!r) {
              zmap->err = adminError(r.error());
              return;
            }
            zmap->data = jm(*r);
            zmap->err = zoneMapRefusal(zmap->data);
          });
}

// Sends one change of the zone. On success text turns the reply into the message line, the map is
// refreshed from the reply and the zone list is loaded again.
void worldsTab::zoneMapDone(adminScene& s, const std::string& id, int zone, json body,
                            std::function<std::string(const json&)> text) {
  auto path = worldCallPath(id, "/zones");
  if (!path) {
    msg = "This world's id cannot be asked for.";
    msgBad = true;
    return;
  }
  s.callT(kZoneMapTimeout, "POST", *path, std::move(body),
          posted(s, [this] { return postLine{nullptr, &msg, &msgBad}; }, std::nullopt,
                 [this, &s, id, zone, text = std::move(text)](const json& r) {
                   msg = text(r);
                   // A map in the reply is taken only while the same zone of the same world is
                   // open. Otherwise the message and the zone list still update, and the open map
                   // is left as it is.
                   if (auto m = r.find("map"); r.is_object() && m != r.end() && m->is_object() && zmap &&
                                               zmap->world == id && zmap->zone == zone) {
                     zmap->data = *m;
                     zmap->err = zoneMapRefusal(zmap->data);
                   }
                   loadZones(s, id);
                 }));
}

// False only for a listed world whose online is not exactly true. With no map open, or a world not
// in the list, it answers true, so the buttons are not locked for want of knowledge.
bool worldsTab::zoneMapOnline() const {
  if (!zmap) return true;
  for (const json& m : list)
    if (js(inv::key(m, "id")) == zmap->world) {
      const json& o = inv::key(m, "online");
      return o.is_boolean() && o.get<bool>();
    }
  return true;
}

void worldsTab::drawZoneMap(adminScene& s, pane& p) {
  if (!zmap) zmap = std::make_shared<zoneMapState>();
  zoneMapState& st = *zmap;
  // Errors come before the loading text: a failed request leaves no data, and the pop-up would
  // otherwise say "Loading..." for good.
  if (!st.err.empty()) {
    p.textBlock(st.err, 14, colBad);
    return;
  }
  if (!st.data.is_object()) {
    p.dim("Loading...");
    return;
  }
  const json& d = st.data;
  const std::int64_t size = loose::whole(d, "size");
  if (size > kZoneMapSideMax) {
    p.textBlock(zoneMapRefusal(d), 14, colBad);
    return;
  }
  if (size < 1) {
    p.dim("This zone has no castle areas.");
    return;
  }
  const std::int64_t freeN = loose::whole(d, "free");
  // Making and deleting castles are changes the server refuses without
  // two-factor sign-in: greyed, why said once here above the map.
  const std::string refused = s.changeRefusal();
  if (!refused.empty()) p.dim(refused);
  // Wider than its name: it is also false when the server would refuse changes. Each button that
  // makes or deletes something depends on it, while selecting an area does not.
  const bool online = zoneMapOnline() && refused.empty();
  // A missing or non-boolean flag counts as the Ruined being off.
  const bool ruinedOn = inv::key(d, "ruined_on").is_boolean() && inv::key(d, "ruined_on").get<bool>();
  p.dim(fmt::format(
      "{} castle areas, {} free. Click a free area to make a castle on it, or generate nature villages on random free "
      "areas below.",
      loose::whole(d, "total"), freeN));

  // The grid: column 1 at the left, row 1 at the bottom.
  const int pitch = zoneMapPitch(p.w, size);
  p.nl();
  const rect grid = p.place(double(size * pitch), double(size * pitch));
  const auto [px, py] = pointer();
  // No area is highlighted while a question is open over the map or the kit is on hold.
  const bool pointing = p.r.has(px, py) && !kit.modalOn() && !kit.hold;
  std::string hover;
  // The letters read once: a big zone has tens of thousands of areas.
  const json& cellsJ = inv::key(d, "cells");
  const std::string* cells =
      cellsJ.is_string() && std::int64_t(cellsJ.get_ref<const std::string&>().size()) == size * size
          ? &cellsJ.get_ref<const std::string&>()
          : nullptr;
  // Does the lookup of zoneMapAt without repeating its checks for every area; the loops and areaAt
  // only pass columns and rows from 1 to size.
  auto letter = [&](std::int64_t c, std::int64_t r) {
    return cells ? (*cells)[std::size_t(size * (r - 1) + (c - 1))] : '?';
  };
  // The area under a point of the grid, or (0, 0) on the line between areas.
  auto areaAt = [&](double x, double y) -> std::pair<std::int64_t, std::int64_t> {
    // Screen y grows downwards and rows grow upwards, so the row is counted back from size. With
    // 10 areas at pitch 24, a point 5 pixels below the top is in row 10 - 0 = 10, and one 230
    // below it is in row 10 - 9 = 1.
    const double fx = (x - grid.x) / pitch, fy = (y - grid.y) / pitch;
    if (fx < 0 || fy < 0 || fx >= double(size) || fy >= double(size)) return {0, 0};
    const double inX = x - grid.x - std::floor(fx) * pitch, inY = y - grid.y - std::floor(fy) * pitch;
    // Squares are drawn one pixel smaller than the pitch, so at pitch 24 an offset of 23 or more
    // lies on the line between areas.
    if (inX >= pitch - 1 || inY >= pitch - 1) return {0, 0};
    return {std::int64_t(fx) + 1, size - std::int64_t(fy)};
  };
  for (std::int64_t r = 1; r <= size; ++r) {
    const double y = grid.y + double((size - r) * pitch);
    // Rows scrolled out of sight are skipped to keep a big zone cheap to draw, unless everything
    // is to be shown.
    if (!paneShowAll && !p.vis({grid.x, y, grid.w, double(pitch)})) continue;
    for (std::int64_t c = 1; c <= size; ++c)
      fillRect(p.dst, grid.x + double((c - 1) * pitch), y, pitch - 1, pitch - 1, zoneMapColour(letter(c, r)));
  }
  auto square = [&](std::int64_t c, std::int64_t r) {
    return rect{grid.x + double((c - 1) * pitch), grid.y + double((size - r) * pitch), double(pitch - 1),
                double(pitch - 1)};
  };
  // Column 0 means nothing is selected. The upper bounds matter because a change can replace the
  // map under an existing selection. The frame reaches outside its square, so it is drawn after
  // all the squares, or its neighbours would cover it.
  if (st.col >= 1 && st.row >= 1 && st.col <= size && st.row <= size) {
    const rect sq = square(st.col, st.row);
    strokeRect(p.dst, sq.x - 1, sq.y - 1, sq.w + 2, sq.h + 2, 2, colText);
  }
  if (pointing) {
    if (auto [c, r] = areaAt(px, py); c > 0 && !(c == st.col && r == st.row)) {
      const rect sq = square(c, r);
      strokeRect(p.dst, sq.x, sq.y, sq.w, sq.h, 1, colGold);
      hover = fmt::format("Column {}, row {}: {}", c, r, zoneMapWords(letter(c, r)));
    }
  }
  // Uses the point of the click, not where the pointer is now. A click on a line between areas
  // keeps the selection. The frame was drawn above, so a new selection is outlined from the next
  // frame on.
  if (p.hit(grid)) {
    if (auto [c, r] = areaAt(pendingClick.x, pendingClick.y); c > 0) {
      st.col = int(c);
      st.row = int(r);
    }
  }
  if (kit.recording) kit.note("zm.grid", grid);
  p.nl();
  p.dim(hover.empty() ? std::string("Point at an area for what stands on it.") : hover);
  p.dim(
      "Green: nature village. Purple: Ruined village. Red: Ruined castle. Blue: a player's castle. Gold: the Admin's. "
      "Grey: kept back. Dark: free.");

  p.h3("Make a castle by hand");
  if (st.col == 0) {
    p.dim("Click an area of the map.");
  } else {
    // Copied out of the state, because the question is answered later and must still act on the
    // zone it named.
    const std::string id = st.world;
    const int zone = st.zone;
    p.textBlock(fmt::format("Column {}, row {}: {}.", st.col, st.row, zoneMapWords(zoneMapAt(d, st.col, st.row))), 14,
                colText);
    // Each button is greyed at its edge, which keeps the selection within 1 to size. Up adds to
    // the row because row 1 is at the bottom.
    if (notedButton(p, "Left", "zm.left", st.col > 1)) --st.col;
    if (notedButton(p, "Right", "zm.right", st.col < size)) ++st.col;
    if (notedButton(p, "Up", "zm.up", st.row < size)) ++st.row;
    if (notedButton(p, "Down", "zm.down", st.row > 1)) --st.row;
    p.nl();
    // Read after the four buttons, so the choices below belong to the area just moved to.
    const int col = st.col, row = st.row;
    const char l = zoneMapAt(d, col, row);
    if (l == '.') {
      std::vector<opt> kinds;
      for (const kindWords& k : kKinds) kinds.push_back({k.v, k.shown});
      const std::string kind = p.dropdown("zm.kind", "Make", kinds, "nature_village").value;
      std::string race = "0";
      // A Ruined castle has no race to choose, so the dropdown is left out and 0 is sent.
      if (kind != "ruined_castle")
        race = p.dropdown("zm.race", "Race of the castle",
                          {{"0", "Random race"}, {"1", "Elf"}, {"2", "Goblin"}, {"3", "Human"}, {"4", "Ogre"},
                           {"5", "Night Elf"}},
                          "0")
                   .value;
      p.nl();
      const bool allowed = kind == "nature_village" || ruinedOn;
      if (!allowed) p.textBlock("The Ruined are off in this world: only a nature village can be made.", 14, colBad);
      // The button's words and the kind sent both come from this one row, so they cannot disagree.
      const kindWords& k = kindOf(kind);
      if (notedButton(p, fmt::format("Make {} here", k.words), "zm.make", online && allowed, "danger")) {
        // The body is fixed when the button is pressed. Selecting another area afterwards does not
        // change what the question confirms.
        const json body = {{"action", "place"}, {"zone", zone}, {"col", col}, {"row", row}, {"kind", k.v},
                           {"race", kind == "ruined_castle" ? 0 : atoiTrim(race).value_or(0)}};
        const std::string words = k.words;
        confirm(fmt::format("Make {} on column {}, row {} of zone {}?\n\nIt is made at once and cannot be undone from "
                            "here.",
                            words, col, row, zone),
                "Make it", "danger", [this, &s, id, zone, body, words, col, row] {
                  zoneMapDone(s, id, zone, body, [words, col, row, zone](const json&) {
                    return fmt::format("Done: {} was made on column {}, row {} of zone {}.", words, col, row, zone);
                  });
                });
      }
    } else if (l == 'n' || l == 'v' || l == 'r') {
      p.dim("Something stands here, so no castle can be made on it. Delete it to make the area free.");
      const std::string words = zoneMapWords(l);
      if (notedButton(p, "Delete " + words + "...", "zm.delete", online, "danger")) {
        // Only the place is sent. What stood there is kept as words, since the done line is
        // written after the area has been emptied.
        const json body = {{"action", "delete_castle"}, {"zone", zone}, {"col", col}, {"row", row}};
        confirm(fmt::format(
                    "Delete {} on column {}, row {} of zone {}?\n\nThe castle goes, and with it the Ruined units and "
                    "marked spots and anything of Nature's in the castle area and its 2-tile padding. Trees and the "
                    "ordinary resource nodes stay (a full village's extra nodes are taken away). A player's units "
                    "there are left where they stand. The area is free again.\n\nThis cannot be undone from here.",
                    words, col, row, zone),
                "Delete it", "danger", [this, &s, id, zone, body, words, col, row] {
                  zoneMapDone(s, id, zone, body, [words, col, row, zone](const json& r) {
                    // The counts in the done line are the server's own, taken from the reply's
                    // deleted object.
                    const json del = jm(inv::key(r, "deleted"));
                    return fmt::format(
                        "Done: {} was deleted on column {}, row {} of zone {} ({} Ruined units and spots, {} extra "
                        "nodes taken away).",
                        words, col, row, zone, loose::whole(del, "units"), loose::whole(del, "nodes"));
                  });
                });
      }
    } else {
      p.dim("A player's castle or the Admin's village stands here: it cannot be deleted from here.");
    }
  }

  p.h3("Generate nature castles");
  p.dim(fmt::format("Makes that many nature villages on random free castle areas of this zone (a castle with the "
                    "ordinary trees and nodes, no troops). At most {}: the zone can be filled to its last area.",
                    freeN));
  p.input("zm.count", "How many", 150, 6);
  p.nl();
  const std::string typed = kit.value("zm.count");
  const auto count = atoiTrim(typed);
  // With 12 areas free, 1 to 12 are valid, while 0, 13 and text are not. An empty box shows no
  // error, but the button stays greyed.
  const bool valid = count && *count >= 1 && *count <= freeN;
  if (!typed.empty() && !valid) p.textBlock(fmt::format("Enter a whole number from 1 to {}.", freeN), 14, colBad);
  // Only puts the number of free areas in the box. Nothing is made until Generate is pressed and
  // confirmed.
  if (notedButton(p, "Fill the zone", "zm.fill", online && freeN > 0)) kit.setValue("zm.count", std::to_string(freeN));
  if (notedButton(p, "Generate nature castles...", "zm.gen", online && valid, "danger")) {
    const std::string id = st.world;
    const int zone = st.zone;
    // Copied so that the number asked about is the number sent, whatever the box holds by then.
    const std::int64_t n = *count;
    confirm(fmt::format("Make {} nature villages on random free castle areas of zone {}?\n\nThey are made at once and "
                        "cannot be undone from here.",
                        n, zone),
            "Generate", "danger", [this, &s, id, zone, n] {
              // Set before the request, because zoneMapDone may replace it at once when the
              // world's id gives no path.
              msg = "Generating... this takes a moment.";
              msgBad = false;
              zoneMapDone(s, id, zone, {{"action", "fill_nature"}, {"zone", zone}, {"count", n}},
                          [zone](const json& r) {
                            return fmt::format("Done: {} nature villages were made in zone {}.", loose::whole(r, "made"), zone);
                          });
              // Emptied as soon as the request is handed over, without waiting for its result, so
              // a second press does not repeat the same number.
              kit.setValue("zm.count", "");
            });
  }
  p.nl();
}

}  // namespace qm::desk
