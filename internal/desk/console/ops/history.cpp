/*
 * Fetches the world records from the admin API and draws them as a list, a page for the chosen
 * record, or both. A good reply to load replaces the records in one go, while draw works from
 * whatever is held at that moment. A click on a table row stores only the record's id as text, and
 * chosen looks that id up again in the current records, so a choice carries over a reload.
 * installHistory ties this to the console: it fills two slots of worldsLater and has a tab record
 * made for each scene that has none.
 */
#include "internal/desk/console/ops/history.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include <fmt/core.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/frame.h"
#include "internal/desk/console/worlds/later.h"
#include "internal/desk/console/worlds/rules.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {

using nlohmann::json;

namespace {

constexpr std::chrono::seconds kHistoryTimeout{45};

// The table click, the row highlight and chosen all take the id through here, so sel is compared
// with text made the same way.
std::string historyId(const json& w) { return js(inv::key(w, "id")); }

std::string dashIfEmpty(std::string v) { return v.empty() ? std::string("-") : v; }

}  // namespace

// The "end" field is looked at before "running": a record with end "reset" reads as reset even if
// its running flag is set.
std::string historyEnd(const json& w) {
  const std::string end = js(inv::key(w, "end"));
  if (end == "reset") return "reset (a new world on the old hardware)";
  if (end == "removed") return "server removed";
  if (loose::flag(w, "running")) return "running";
  return "ended";
}

std::vector<std::pair<std::string, std::string>> historyRows(const json& w) {
  std::vector<std::pair<std::string, std::string>> rows{
      {"World id", historyId(w)},
      {"Created", fmtMs(jn(inv::key(w, "created_ms")))},
      {"Launched", fmtMs(jn(inv::key(w, "launched_ms")))},
  };
  // A shut_down_ms of 0 or less means no end is recorded, and the four rows about the end are left
  // out together.
  if (const double down = jn(inv::key(w, "shut_down_ms")); down > 0) {
    rows.push_back({"Permanently shut down", fmtMs(down)});
    rows.push_back({"How it ended", historyEnd(w)});
    rows.push_back({"Ended by", js(inv::key(w, "ended_by"))});
    rows.push_back({"Why", js(inv::key(w, "end_why"))});
  }
  rows.push_back({"Days it lived", js(inv::key(w, "days"))});
  if (const auto speed = loose::whole(w, "speed"); speed > 0) rows.push_back({"Speed", fmt::format("x{}", speed)});
  rows.push_back({"Most players", commas(jn(inv::key(w, "peak_players")))});
  rows.push_back({"Players at the end (last known)", commas(jn(inv::key(w, "final_players")))});
  // Version 4, revision 2, base 5 reads "made from standard version 4, revision 2 (the standard
  // was at version 5)"; a version of 0 gives no Rules row.
  if (const auto version = loose::whole(w, "rules_version"); version > 0) {
    std::string t = fmt::format("made from standard version {}, revision {} (the standard was at version {})", version,
                                loose::whole(w, "rules_revision"), loose::whole(w, "rules_base_version"));
    if (loose::flag(w, "rules_custom")) t += "; different from the standard";
    rows.push_back({"Rules", t});
  }
  return rows;
}

std::vector<std::pair<std::string, std::string>> historyMachineRows(const json& w) {
  const json& m = inv::key(w, "machine");
  // No rows at all, not a row of dashes: drawDetail leaves out the section's heading when this is
  // empty.
  if (!m.is_object() || m.empty()) return {};
  std::string host = js(inv::key(m, "host"));
  // The Address row prefers the host name, then the ip, and shows "-" when both are empty.
  if (host.empty()) host = js(inv::key(m, "ip"));
  std::vector<std::pair<std::string, std::string>> rows{
      {"Provider", dashIfEmpty(js(inv::key(m, "provider")))},
      {"Type", dashIfEmpty(std::string(trimSpace(js(inv::key(m, "label")) + " " + js(inv::key(m, "shape")))))},
      {"Size", fmt::format("{} vCPU, {} GB memory, {} GB disk", loose::whole(m, "vcpu"), loose::whole(m, "ram_gb"),
                           loose::whole(m, "disk_gb"))},
      {"Address", dashIfEmpty(host)},
  };
  if (std::string id = js(inv::key(m, "machine_id")); !id.empty()) rows.push_back({"Machine id", id});
  return rows;
}

void historyTab::load(adminScene& s) {
  s.callT(kHistoryTimeout, "GET", "/api/admin/world-history", std::nullopt,
          [this, alive = std::weak_ptr<char>(s.life)](adminReply r) {
            // This must come before any use of the tab: the scene holds the tab, and a reply can
            // arrive after the scene is gone.
            if (alive.expired()) return;
            // Set for a failure too, so that the list stops saying "Loading..." once any answer is
            // in.
            loaded = true;
            if (!r) {
              err = adminError(r.error());  // the list keeps what it held
              return;
            }
            err.clear();
            list.clear();
            for (const json& w : ja(inv::key(*r, "worlds"))) list.push_back(w.is_object() ? w : json::object());
          });
}

// The result points into list, which the next good reply clears, so fetch it anew for each drawing
// and don't store it.
const json* historyTab::chosen() const {
  const json* found = nullptr;
  if (sel.empty()) return found;
  for (const json& w : list)
    if (historyId(w) == sel) found = &w;
  return found;
}

void historyTab::draw(adminScene& s, Image& dst, rect r) {
  auto split = splitView(s, dst, !sel.empty(), "World history", [this] { sel.clear(); }, r,
                         std::min(560.0, r.w / 2));
  if (split.showList) drawList(s, dst, split.list);
  if (split.showPage) drawDetail(s, dst, split.page);
}

void historyTab::drawList(adminScene&, Image& dst, rect r) {
  pane p = beginPane(dst, "wh.list", r);
  p.h2("World history");
  p.dim("Every world that was ever made, newest first. A world's id is never used again, even after the world is "
        "removed or reset.");
  // The error is tested first, so after a failed reload it hides the records that are still held.
  if (!err.empty()) {
    p.textBlock(err, 14, colBad);
  } else if (!loaded) {
    p.dim("Loading...");
  } else if (list.empty()) {
    p.dim("No world is in the history yet.");
  } else {
    std::vector<trow> rows;
    for (const json& w : list) {
      trow row;
      const double down = jn(inv::key(w, "shut_down_ms"));
      row.cells = {cell{.t = historyId(w)}, cell{.t = js(inv::key(w, "name"))},
                   cell{.t = fmtMs(jn(inv::key(w, "launched_ms")))},
                   cell{.t = down > 0 ? fmtMs(down) : std::string("running")}};
      row.sel = !sel.empty() && historyId(w) == sel;
      rows.push_back(std::move(row));
    }
    const tableClick hit = p.table({"World id", "Name", "Launched", "Shut down"}, {0.22, 0.28, 0.25, 0.25}, rows);
    // The rows were built one per record in list order, so the row number serves directly as an
    // index into list.
    if (hit.row >= 0 && hit.row < int(list.size())) sel = historyId(list[std::size_t(hit.row)]);
  }
  p.end();
}

void historyTab::drawDetail(adminScene&, Image& dst, rect r) {
  pane p = beginPane(dst, "wh.det", r);
  const json* w = chosen();
  // Also reached when sel names a world that the latest reply no longer lists.
  if (!w) {
    p.dim("Choose a world in the list.");
    p.end();
    return;
  }
  p.h2(js(inv::key(*w, "name")));
  if (loose::flag(*w, "running"))
    p.tag("running", colGood);
  else
    p.tag(historyEnd(*w), colGold);
  p.nl();
  for (const auto& [k, v] : historyRows(*w)) p.kv(k, v);
  const json& changes = inv::key(*w, "rule_changes");
  if (changes.is_array() && !changes.empty()) {
    p.h3(fmt::format("Rule changes in place ({})", changes.size()));
    std::vector<trow> rows;
    for (const json& c : changes) {
      trow row;
      row.cells = {cell{.t = ruleName(c)}, cell{.t = ruleText(inv::key(c, "standard"))},
                   cell{.t = ruleText(inv::key(c, "world")), .c = colGold}};
      rows.push_back(std::move(row));
    }
    p.table({"Rule", "Standard", "This world"}, {0.52, 0.24, 0.24}, rows);
  }
  if (auto machine = historyMachineRows(*w); !machine.empty()) {
    p.h3("The machine");
    for (const auto& [k, v] : machine) p.kv(k, v);
  }
  p.end();
}

void installHistory() {
  worldsLater.openHistory = [](adminScene& s) {
    if (s.history) s.history->load(s);
  };
  worldsLater.drawHistory = [](adminScene& s, Image& dst, rect r) {
    if (s.history) s.history->draw(s, dst, r);
  };
  addAreaRecords([](adminScene& s) {
    // An existing record is kept, with its list and its choice.
    if (!s.history) s.history = std::make_shared<historyTab>();
  });
}

}  // namespace qm::desk
