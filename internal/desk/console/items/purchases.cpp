// The Items tab's Purchases section: what players bought in the item shop
// as a pie chart with its legend, over a period and in every world or one.
// Its filter is the shop read's query, so the Shop prices section shares
// the reply.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "engine/vector.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/query.h"
#include "internal/desk/console/items/itemstab.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr double kWedgeStep = 2 * std::numbers::pi / 180;  // at most 2 degrees a step
// Used only in the wording under the filter; nothing here cuts the rows to this number.
constexpr std::int64_t kPurchasesKept = 5000;

// A value that is not among the options comes back as it is with found set to false, so the caller
// can tell a label from a raw value.
std::string labelOf(const std::vector<opt>& opts, const std::string& v, bool& found) {
  for (const opt& o : opts)
    if (o.v == v) {
      found = true;
      return o.t;
    }
  found = false;
  return v;
}

}  // namespace

const RGBA piePalette[piePaletteSize] = {
    {0xd4, 0xaa, 0x4f, 0xff}, {0x7c, 0xc2, 0x6a, 0xff}, {0x5a, 0x9a, 0xd0, 0xff},
    {0xe0, 0x6a, 0x5a, 0xff}, {0xa0, 0x7a, 0xd0, 0xff}, {0x4f, 0xb8, 0xb0, 0xff},
    {0xe0, 0x9a, 0x4a, 0xff}, {0xd0, 0x70, 0xa0, 0xff}, {0x9a, 0x7a, 0x5a, 0xff},
};

const std::vector<opt> pieWhen = {
    {"all", "All the purchases kept"}, {"24h", "Last 24 hours"}, {"7d", "Last 7 days"}, {"30d", "Last 30 days"}};

// The total is summed before small slices are folded together, and folding moves values without
// changing their sum, so shares worked out from it stay right.
std::pair<std::vector<pieSlice>, double> pieSlices(const json& rows, std::string_view by) {
  std::vector<pieSlice> slices;
  double total = 0;
  if (rows.is_array()) {
    std::size_t i = 0;
    for (const json& e : rows) {
      const json& row = loose::record(e);
      const double v = loose::number(row, by == "qmc" ? "qmc" : "units");
      if (v > 0) {
        slices.push_back({loose::text(row, "name"), v, piePalette[i % piePaletteSize]});
        total += v;
      }
      // Skipped rows count too, so a colour belongs to the row's place in the reply: an item keeps
      // it when the chart switches between units and QMC.
      ++i;
    }
  }
  std::stable_sort(slices.begin(), slices.end(), [](const pieSlice& a, const pieSlice& b) { return a.value > b.value; });
  // With a palette of 9, 11 slices keep their 8 largest and the last 3 are added up as "Other", 9
  // in all. The adding has to come before the resize that drops them. "Other" stays last even when
  // it is the largest.
  if (slices.size() > piePaletteSize) {
    pieSlice other{"Other", 0, pieOther};
    for (std::size_t k = piePaletteSize - 1; k < slices.size(); ++k) other.value += slices[k].value;
    slices.resize(piePaletteSize - 1);
    slices.push_back(std::move(other));
  }
  return {std::move(slices), total};
}

// The defaults, "all" and an empty world, are left out of the query. The first character is cut
// off because loadShop puts in its own "?".
std::string pieQuery(std::string_view period, std::string_view world) {
  formValues v;
  if (period != "all") v["period"] = {std::string(period)};
  if (!world.empty()) v["world"] = {std::string(world)};
  std::string q = formQuery(v);
  return q.empty() ? q : q.substr(1);
}

// Angles start at twelve o'clock and run clockwise, with y growing downwards: 0 is the point (cx,
// cy - radius) and a quarter turn is (cx + radius, cy).
void fillWedge(Image& dst, RGBA c, double cx, double cy, double radius, double a0, double a1) {
  const double span = a1 - a0;
  if (span < 0.000001) return;
  // A span of 3 degrees gives 2 steps of 1.5 degrees. The loop below runs to n inclusive, so both
  // edges of the wedge get a point.
  const int n = std::max(1, static_cast<int>(std::ceil(span / kWedgeStep)));
  // The vector fill works in the target's own pixels.
  const double k = uk;
  engine::Path path;
  path.moveTo(static_cast<float>(cx * k), static_cast<float>(cy * k));
  for (int i = 0; i <= n; ++i) {
    const double a = a0 + span * i / n;
    path.lineTo(static_cast<float>((cx + radius * std::sin(a)) * k), static_cast<float>((cy - radius * std::cos(a)) * k));
  }
  path.close();
  engine::fillPath(dst, path, c, true);
}

void drawPie(Image& dst, const std::vector<pieSlice>& slices, double cx, double cy, double radius, double total) {
  if (total <= 0) return;
  double a = 0;
  for (const pieSlice& sl : slices) {
    // A value of 30 in a total of 120 takes a quarter turn. Each wedge starts where the last one
    // ended, so the circle closes only if total is the sum of the slices.
    const double end = a + sl.value * 2 * std::numbers::pi / total;
    fillWedge(dst, sl.col, cx, cy, radius, a, end);
    a = end;
  }
  vecStrokeCircle(dst, static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(radius), 1.5f, colBG, true);
}

std::vector<opt> itemsTab::pieWorlds() const {
  std::map<std::string, std::string> names;
  if (data)
    for (const json& e : loose::list(*data, "worlds")) {
      const json& w = loose::record(e);
      if (!loose::text(w, "id").empty()) names[loose::text(w, "id")] = loose::text(w, "name");
    }
  // try_emplace adds only ids that have no entry yet, so a name read from data is never replaced
  // by a bare id.
  if (shop)
    for (const json& id : loose::list(*shop, "worlds"))
      if (!js(id).empty()) names.try_emplace(js(id), js(id));
  // These pointers lead into names, which must stay alive and unchanged until out is filled.
  std::vector<std::pair<std::string, const std::pair<const std::string, std::string>*>> byName;
  for (const auto& kv : names) byName.emplace_back(utf8::asciiLower(kv.second), &kv);
  std::stable_sort(byName.begin(), byName.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<opt> out{{"", "All worlds"}};
  for (const auto& [lower, kv] : byName) out.push_back({kv->first, kv->second});
  return out;
}

void itemsTab::drawPurchases(adminScene& s, pane& p) {
  p.h3("What has been bought");
  if (!shopErr.empty()) {
    p.textBlock(shopErr, 14, colBad);
    return;
  }
  if (shop) {
    static const std::vector<opt> byOpts = {{"units", "Number bought"}, {"qmc", "QMC spent"}};
    const std::string by = p.dropdown("items.pie", "Slice by", byOpts, "units").value;
    const std::string period = p.dropdown("items.pie.period", "When", pieWhen, "all").value;
    const std::vector<opt> worlds = pieWorlds();
    const std::string world = p.dropdown("items.pie.world", "Where", worlds, "").value;
    p.nl();
    // This runs at every draw, so pieQ is what keeps it to one request per change. It must be set
    // before loadShop, which builds its request from pieQ and drops a good reply whose query no
    // longer matches it.
    if (const std::string q = pieQuery(period, world); q != pieQ) {
      pieQ = q;
      loadShop(s);
    }
    // loadShop sets shopBusy, so a changed filter falls through to the reading line in the same
    // frame. The old reply is kept meanwhile, which keeps the dropdowns on screen. "Slice by" is
    // not in the query and only slices the same reply again.
    if (!shopBusy) {
      const auto [slices, total] = pieSlices(loose::at(*shop, "breakdown"), by);
      bool known = false;
      const std::string wl = labelOf(worlds, world, known);
      const std::string where = world.empty() ? "in every world" : "in " + wl;
      std::string when = labelOf(pieWhen, period, known);
      if (known) when = utf8::asciiLower(when);
      if (total <= 0) {
        p.dim("Nothing was bought " + when + " " + where + ".");
        return;
      }
      p.dim(fmt::format("{} purchases, {}, {}. The login server keeps the last {} purchases.",
                        commas(loose::number(*shop, "counted")), when, where, commas(double(kPurchasesKept))));
      const double rows = static_cast<double>(slices.size());
      // The legend takes 26 a row: 8 rows need 228 and get the minimum of 250, which the pie
      // needs, while 9 rows need 254.
      const rect b = p.place(p.w - 4, std::max(250.0, 20 + 26 * rows));
      if (!p.vis(b)) return;
      drawPie(p.dst, slices, b.x + 119, b.y + 115, 105, total);
      const char* unit = by == "qmc" ? " QMC" : " bought";
      for (std::size_t i = 0; i < slices.size(); ++i) {
        const pieSlice& sl = slices[i];
        const double top = b.y + 8 + 26 * static_cast<double>(i);
        fillRect(p.dst, b.x + 260, top + 3, 16, 16, sl.col);
        strokeRect(p.dst, b.x + 260, top + 3, 16, 16, 1, colLine);
        drawText(p.dst, fit(sl.name, 15, 230), b.x + 286, top, 15, colText);
        // Each share is rounded on its own, so three equal slices show 33% each and add up to 99.
        // std::round takes 12.5 to 13, where the format alone would give 12.
        drawText(p.dst, fmt::format("{}{} ({:.0f}%)", commas(sl.value), unit, std::round(sl.value * 100 / total)),
                 b.x + 522, top + 1, 14, colDim);
      }
      p.nl();
      return;
    }
  }
  // Reached both before the first reply and while a reply for a new filter is awaited.
  p.dim("Reading the purchases...");
}

}  // namespace qm::desk
