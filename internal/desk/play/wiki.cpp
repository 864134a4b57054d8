// Wiki links: page titles of object types, addresses on the wiki site, the
// object's wiki button and the wiki icon.
#include <algorithm>

#include "core/game/catalog.h"
#include "core/game/url.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/sidepanel.h"
#include "internal/lang/lang.h"

namespace qm::desk {

namespace {
// The result is a reference into o, so it is valid only as long as the catalog object is.
const std::string& wikiBase(const game::CatObject& o) { return o.NameEN.empty() ? o.Name : o.NameEN; }
}  // namespace

// Returns an empty title for a null catalog or an unknown type; wikiURL turns that into the site
// root.
std::string wikiTitle(const game::Catalog* cat, int64_t type) {
  const game::CatObject* o = cat ? cat->Object(type) : nullptr;
  if (!o) return "";
  const std::string& name = wikiBase(*o);
  if (o->Kind == "unit") {
    // A race found in the table wins over the Ruined and Empire suffixes below.
    if (auto r = wikiRaceTitles.find(o->Race); r != wikiRaceTitles.end()) return name + " (" + r->second + ")";
    if (o->Race == 6) return name + " (Ruined)";
    if (o->Race == 0 && name.starts_with("Hero of ")) return name + " (Empire)";
    return name;
  }
  if (o->Kind == "building") {
    if (o->Race == 0 && (name.starts_with("Empire ") || name == "Hall of Heroes")) return name;
    if (o->Race == 0 && (name == "Headquarters" || name == "Outpost")) return "Empire " + name;
    // Tested before the role search, so scout towers of every race, race 1 included, get this
    // fixed title.
    if (o->Role == "scout_tower") return "Scout Tower";
    // Other buildings borrow the name of the first race 1 building with the same role, and keep
    // their own name if none matches.
    for (const auto& [id, b] : cat->Objects)
      if (b.Kind == "building" && b.Race == 1 && b.Role == o->Role) return wikiBase(b);
  }
  return name;
}

std::string wikiURL(std::string_view title) {
  if (title.empty()) return wikiSite;
  std::string t(title);
  // Must precede the escaping, which would otherwise encode the spaces: "Hall of Heroes" becomes
  // "Hall_of_Heroes".
  std::replace(t.begin(), t.end(), ' ', '_');
  return wikiSite + "index.php?title=" + game::queryEscape(t);
}

void openWiki(std::string_view title) {
  if (openURL) openURL(wikiURL(title));
}

void drawWikiIcon(Image& dst, RGBA c, double x, double y, double size) {
  // The icon is laid out on a 16-unit grid; size 18 gives u = 1.125.
  const double u = size / 16;
  const RGBA ink{42, 34, 24, 255};
  fillRect(dst, x + u, y + 2 * u, 7 * u, 12 * u, c);
  fillRect(dst, x + 8 * u, y + 2 * u, 7 * u, 12 * u, c);
  fillRect(dst, x + 7.5 * u, y + 2 * u, u, 12 * u, ink);
  for (int i = 0; i < 3; ++i) {
    // Text lines start at 4, 7 and 10 units, inside pages spanning 2 to 14.
    const double ly = y + (4 + 3 * i) * u;
    fillRect(dst, x + 2.5 * u, ly, 4 * u, 1.2 * u, ink);
    fillRect(dst, x + 9.5 * u, ly, 4 * u, 1.2 * u, ink);
  }
}

void wikiItemButton(playScene& s, Image& dst, int64_t type, rect r) {
  if (buttonColored(dst, r, "", true, colButton, colButtonH)) openWiki(wikiTitle(s.cat.get(), type));
  // Painted after the button so that its background doesn't cover the icon.
  drawWikiIcon(dst, colGold, r.x + (r.w - 18) / 2, r.y + (r.h - 18) / 2, 18);
  auto [mx, my] = pointer();
  if (!r.has(mx, my)) return;
  const std::string tip = lang::T("wiki.wiki");
  const double tw = textWidth(tip, 13) + 14;
  // Right-aligned with the button, so the tip grows leftwards: x 100, w 30 and tw 60 give a box
  // from 70 to 130.
  const rect box{r.x + r.w - tw, r.y + r.h + 4, tw, 22};
  fillRect(dst, box.x, box.y, box.w, box.h, colBG);
  strokeRect(dst, box.x, box.y, box.w, box.h, 1, colLine);
  drawText(dst, tip, box.x + 7, box.y + 4, 13, colText);
}

}  // namespace qm::desk
