// The machine list and its cards.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

namespace {

// Loads the machine list and paints each machine as a card that can be clicked. tick starts a load
// when one is due, the answer lands in data or err, and drawCard paints the records it is handed.
// A card's height comes from a count of its rows, while the rows themselves are built only for a
// card in view, so the count and the builder must agree. Percentages share one convention
// throughout: below zero means no reading, shown as "--" in the dim colour with an empty bar.
constexpr const char* kMachinesPath = "/api/admin/machines";

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  // The form of std::equal with both ends given makes texts of different length unequal. The casts
  // are needed because tolower is undefined for a negative char.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// A meter of a card: background, fill to the percentage (capped at 100,
// none without a reading) and a 1-px border.
void cardBar(Image& dst, double x, double y, double w, double h, double pct) {
  fillRect(dst, x, y, w, h, colBG);
  // Only the width is capped: a reading of 130 fills the bar exactly, and its colour still comes
  // from 130.
  if (pct >= 0) fillRect(dst, x, y, w * std::min(pct, 100.0) / 100.0, h, capColor(pct));
  strokeRect(dst, x, y, w, h, 1, colLine);
}

void rightText(Image& dst, const std::string& t, double right, double y, double size, RGBA c) {
  drawText(dst, t, right - textWidth(t, size), y, size, c);
}

}  // namespace

// The text is rounded and the colour is not: 79.6 prints as "80%" while capColor still gives gold,
// since that turns bad at 80 itself.
std::string capPct(double v) { return v < 0 ? "--" : fmt::format("{:.0f}%", v); }

RGBA capColor(double v) {
  if (v < 0) return colDim;
  if (v < 60) return colGood;
  if (v < 80) return colGold;
  return colBad;
}

// Units are steps of 1024 and are chosen before rounding, so 1048575 bytes prints as "1024 kB" and
// one byte more as "1 MB". Only gigabytes carry a decimal.
std::string humanBytesJ(double b) {
  if (b >= 1073741824.0) return fmt::format("{:.1f} GB", b / 1073741824.0);
  if (b >= 1048576.0) return fmt::format("{:.0f} MB", b / 1048576.0);
  if (b >= 1024.0) return fmt::format("{:.0f} kB", b / 1024.0);
  return fmt::format("{:.0f} B", b);
}

std::string sqlSizeText(const json& sql) {
  std::string t = humanBytesJ(loose::number(sql, "db_bytes"));
  // The comparison with true means that a growth_known which is absent or of another type adds no
  // growth.
  if (loose::at(sql, "growth_known") == true) t += ", +" + humanBytesJ(loose::number(sql, "growth_bytes_a_day")) + "/day";
  return t;
}

// A machine without an agent has no disk reading, so whatever disk_pct holds is ignored and the
// meter stays empty.
double diskPct(const json& m) { return loose::text(m, "agent_id").empty() ? -1 : loose::number(m, "disk_pct"); }

std::string componentLabel(const json& c) {
  const std::string role = loose::text(c, "role"), name = loose::text(c, "name");
  // A name that only repeats the role is dropped: role "edge" with name "Edge" gives "edge", with
  // name "two" it gives "edge two".
  if (name.empty() || sameIgnoringCase(name, role)) return role;
  return role + " " + name;
}

namespace {

// The card reads its record in place: a page draws every card of its list
// each frame, and copying the records was most of that frame's cost.
bool cardHasSQL(const json& m) {
  const json& sql = loose::at(m, "sql");
  return sql.is_object() && !sql.empty();
}
// The number of cardRows, without making them.
std::size_t cardRowCount(const json& m) {
  // Must add up exactly as cardRows does. A kind of row added there and not here would be painted
  // below the card's lower edge.
  return (cardHasSQL(m) ? 1 : 0) + loose::list(m, "components").size() + loose::list(m, "cold_services").size();
}

}  // namespace

std::vector<cardRow> cardRows(const json& m) {
  std::vector<cardRow> rows;
  if (cardHasSQL(m)) {
    const json& sql = loose::at(m, "sql");
    // Starts as a reachable database without a disk reading: good dot, empty value. The branches
    // below change only what differs from that.
    cardRow r{"PostgreSQL  " + sqlSizeText(sql), colGood, "", colText};
    if (!loose::flag(sql, "known")) {
      r.label = "PostgreSQL  (could not be asked)";
      r.dot = colGold;
    } else if (const double used = loose::number(sql, "disk_used_pct"); used >= 0) {
      r.value = "disk " + capPct(used);
      r.vc = capColor(used);
    }
    rows.push_back(std::move(r));
  }
  for (const json& e : loose::list(m, "components")) {
    const json& c = loose::record(e);
    const json& st = loose::at(c, "status");
    // A status outside these three is drawn as good.
    const RGBA dot = st == "down" ? colBad : st == "stale" || st == "unknown" ? colGold : colGood;
    const double cap = loose::number(c, "capacity_pct");
    rows.push_back({componentLabel(c), dot, capPct(cap), capColor(cap)});
  }
  for (const json& n : loose::list(m, "cold_services")) rows.push_back({js(n), colDim, "cold", colDim});
  return rows;
}

// Two rows need 42 + 34 = 76, so the minimum covers up to two; a third makes the card 93 high.
double cardHeight(const json& m) { return std::max(76.0, 42.0 + 17.0 * static_cast<double>(cardRowCount(m))); }

// The dedicated flag is tested first and makes the shares irrelevant. For a shared machine one
// reading is enough for the long sentence, and the other then shows as "--".
std::vector<std::string> loginMemberLines(const json& spinType) {
  std::vector<std::string> out;
  for (const json& raw : ja(loose::at(spinType, "members"))) {
    const json m = jm(raw);
    const std::string name = loose::text(m, "name");
    const double cpu = loose::number(m, "share_cpu"), mem = loose::number(m, "share_mem");
    if (loose::at(m, "dedicated") == true)
      out.push_back("Login server on " + name + " (a dedicated login machine; the whole machine counts).");
    else if (cpu >= 0 || mem >= 0)
      out.push_back(fmt::format("Login server on {}, shared with other services: it uses {} of the processor and {} of "
                                "the memory, and that share counts.",
                                name, capPct(cpu), capPct(mem)));
    else
      out.push_back("Login server on " + name + ", shared with other services (no reading yet).");
  }
  return out;
}

// ---- the list ----

void machinesView::load(adminScene& s) {
  // The time of asking, not of the answer.
  at = std::chrono::system_clock::now();
  machinesView* v = this;
  // The view is captured by plain pointer, so it must still exist whenever fleetGet calls this
  // function.
  fleetGet(s, s.prov, kMachinesPath, [v] { return fleetSlot{&v->loads, &v->data, &v->err}; });
}

void machinesView::tick(adminScene& s) {
  if (loads.due(kMachinesPath)) load(s);
}

// Gives a copy of the first record with the key, or JSON null when none matches, so callers must
// test for null.
json machinesView::machine(const std::string& key) const {
  for (const json& m : ja(loose::at(bkDoc(data), "machines")))
    if (m.is_object() && loose::text(m, "key") == key) return m;
  return nullptr;
}

bool machinesView::drawCard(pane& p, const json& m, bool selected) {
  const double h = cardHeight(m);
  p.nl();
  p.gap(6);
  // The space is taken before the visibility test, so a card scrolled out of view still counts in
  // the page's height. The rows are built only after that test.
  const rect r = p.place(p.w, h);
  p.nl();
  if (!p.vis(r)) return false;
  const std::vector<cardRow> rows = cardRows(m);
  Image& dst = p.dst;
  const double w = r.w, left = r.x, top = r.y;
  fillRect(dst, left, top, w, h, colPanel2);
  strokeRect(dst, left, top, w, h, 1, selected ? colGold : colLine);

  // Two columns of equal width with 10 px outside and 8 px between: a card 400 wide gives lw 186,
  // the left column from 10 to 196 and the right from 204 to 390.
  const double x = left + 10, lw = w / 2 - 14;
  fillRect(dst, x, top + 12, 8, 8, loose::flag(m, "online") ? colGood : colBad);
  std::string price = "no price";
  RGBA pc = colDim;
  if (loose::flag(m, "cost_known")) {
    price = usd(loose::number(m, "cost_usd")) + "/mo";
    if (loose::at(m, "cost_source") == "manual") price += " *";
    pc = colGold;
  }
  // The price is measured first because the name is cut to the room it leaves.
  const double pw = textWidth(price, 13);
  rightText(dst, price, x + lw, top + 9, 13, pc);
  drawText(dst, fit(loose::text(m, "name"), 17, lw - 16 - pw - 8), x + 14, top + 6, 17, colGold);
  std::string under = loose::text(m, "class");
  // Gone is tested before online, so a machine the provider no longer has is not merely called
  // "not reporting".
  if (loose::flag(m, "gone"))
    under += "  -  GONE AT THE PROVIDER";
  else if (!loose::flag(m, "online"))
    under += "  -  not reporting";
  drawText(dst, fit(under, 12, lw), x, top + 28, 12, colDim);

  // Three bars and two gaps of 6 fill the column: lw 186 gives bars of 58.
  const double bw = (lw - 12) / 3;
  const std::pair<const char*, double> meters[] = {
      {"CPU", loose::number(m, "cpu_pct")}, {"MEM", loose::number(m, "mem_pct")}, {"DISK", diskPct(m)}};
  for (int i = 0; i < 3; ++i) {
    const double mx = x + i * (bw + 6);
    drawText(dst, fmt::format("{} {}", meters[i].first, capPct(meters[i].second)), mx, top + 46, 11, colText);
    cardBar(dst, mx, top + 60, bw, 6, meters[i].second);
  }

  const double rx = left + w / 2 + 4;
  const double cap = loose::number(m, "capacity_pct");
  drawText(dst, "Capacity", rx, top + 7, 13, colDim);
  rightText(dst, capPct(cap), rx + lw, top + 6, 15, capColor(cap));
  cardBar(dst, rx, top + 26, lw, 5, cap);
  for (std::size_t j = 0; j < rows.size(); ++j) {
    const cardRow& row = rows[j];
    // The 17 px step is the one cardHeight counts with; change both together.
    const double y = top + 36 + 17.0 * static_cast<double>(j);
    fillRect(dst, rx, y + 5, 6, 6, row.dot);
    const double vw = textWidth(row.value, 12);
    if (!row.value.empty()) rightText(dst, row.value, rx + lw, y, 12, row.vc);
    drawText(dst, fit(row.label, 12, lw - vw - 20), rx + 12, y, 12, colText);
  }
  return p.hit(r);
}

}  // namespace qm::desk
