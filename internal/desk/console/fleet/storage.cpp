// Object storage: the stores with their allocations, the provider's prices,
// what the stored data costs now, and the category's budget (the only thing
// saved here); and the store table of the storage page.
#include <string>
#include <vector>

#include <fmt/core.h>

#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/frame/noted.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {

namespace {

// Draws a storage category from its JSON in two forms: drawStorage gives the stores, the prices,
// the present cost and the budget, while drawStoreRows gives a counted heading and the table. Both
// go through storeTable, which takes the text of each row from storeCells. An empty list of stores
// gives a line of advice in place of the table.
const std::vector<std::string> kStoreHeads = {"Store", "Tier", "Used", "Allocated of its budget", "At the allocation"};
// One share for each heading, in the same order, adding up to 1. A new column needs an entry in
// both lists and in storeCells, whose cells are matched to the headings by position alone.
const std::vector<double> kStoreShares = {0.26, 0.18, 0.14, 0.26, 0.16};

void storeTable(pane& p, const json& stores) {
  std::vector<trow> rows;
  for (const json& st : ja(stores)) {
    trow r;
    for (std::string& t : storeCells(st)) r.cells.push_back(cell{.t = std::move(t)});
    rows.push_back(std::move(r));
  }
  p.table(kStoreHeads, kStoreShares, rows);
}

}  // namespace

std::vector<std::string> storeCells(const json& store) {
  const json st = jm(store);
  return {loose::text(st, "name"), loose::text(st, "tier"), fmt::format("{:.1f} GB", loose::number(st, "used_gb")),
          fmt::format("{:.1f} of {:.0f} GB", loose::number(st, "alloc_gb"), loose::number(st, "budget_gb")),
          usd(loose::number(st, "alloc_usd")) + "/mo"};
}

std::string storagePriceText(const json& cat) {
  // The prices keep four decimals because a GB can cost a fraction of a cent: 0.0255 shows as
  // $0.0255, where two decimals would give $0.03.
  return fmt::format("Standard {} per GB a month, Infrequent Access {} (the first {:.0f} GB are free)",
                     fmt::format("${:.4f}", loose::number(cat, "price_per_gb")),
                     fmt::format("${:.4f}", loose::number(cat, "price_per_gb_infrequent")), loose::number(cat, "free_gb"));
}

void scalingTab::drawStoreRows(pane& p, const json& cat) {
  const json stores = ja(loose::at(cat, "stores"));
  p.h3(fmt::format("Stores ({})", stores.size()));
  if (stores.empty()) return p.dim("No store exists yet. Make one on the Backups tab.");
  storeTable(p, stores);
}

void scalingTab::drawStorage(adminScene& s, pane& p, const json& cat) {
  p.h3("Stores");
  const json stores = ja(loose::at(cat, "stores"));
  if (stores.empty())
    p.textBlock("No store exists yet. Make one on the Backups tab.", 14, colText);
  else
    storeTable(p, stores);
  p.kv("Price", storagePriceText(cat));
  p.kv("What is used now costs", usd(loose::number(cat, "used_usd")) + " a month");
  if (const std::string note = loose::text(cat, "note"); !note.empty()) p.dim(note);
  budgetBox(p, cat, true, 0);
  if (notedButton(p, "Save the budget", "sc.savebudget", !busy && s.changeRefusal().empty(), "good")) {
    // Set before the save starts, so that msgAt.under below can show the result at this button.
    msgAt.from("sc.savebudget");
    saveBudget(s, "storage", kit.value("sc.budget"));
  }
  p.nl();
  msgAt.under(p, "sc.savebudget", msg, bad);
}

}  // namespace qm::desk
