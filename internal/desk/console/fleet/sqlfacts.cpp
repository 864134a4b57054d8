// What each machine's agent reports about the database on it: its size, the
// disk with the space left, the growth with when the disk would be full,
// the connections and the replica.
#include <string>
#include <vector>

#include <fmt/core.h>

#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

// Turns one machine's JSON record into label and text rows about its database, and draws those
// rows for each machine in the provider's document. drawSQLFacts relies on three outcomes of
// sqlFactsOf: shown stays false when the record has no sql part and the machine is skipped, a
// filled error is drawn in place of the rows, and otherwise the rows appear in the order they were
// added. Nothing is drawn while s.prov is not set.
sqlFacts sqlFactsOf(const json& machine) {
  sqlFacts f;
  const json sql = jm(loose::at(machine, "sql"));
  if (sql.empty()) return f;
  f.shown = true;
  const std::string name = loose::text(machine, "name");
  if (loose::at(sql, "known") != true) {
    f.error = "The database on " + name + " could not be asked: " + loose::text(sql, "error");
    return f;
  }
  f.rows.push_back({"Database on " + name, humanBytesJ(loose::number(sql, "db_bytes")) + " in all the databases"});
  const double used = loose::number(sql, "disk_used_pct"), total = loose::number(sql, "disk_total_gb");
  std::string disk = "no reading (the machine's agent has not reported)";
  // A negative percentage counts as no reading, while 0 is a real one. The size is added only when
  // the total is above 0: with 75 percent used of 200 GB, 200 * (100 - 75) / 100 gives about 50.0
  // GB free.
  if (used >= 0) {
    disk = capPct(used) + " used";
    if (total > 0) disk += fmt::format(" of {:.0f} GB (about {:.1f} GB free)", total, total * (100 - used) / 100);
  }
  f.rows.push_back({"Disk space", disk});
  std::string growth = "not known yet: it needs 12 hours of readings (one is taken every half hour)";
  if (loose::at(sql, "growth_known") == true) {
    const double g = loose::number(sql, "growth_bytes_a_day");
    if (g == 0) {
      growth = "none over the last week";
    } else {
      growth = humanBytesJ(g) + " a day over the last week";
      // A negative number of days leaves the growth rate standing without a forecast.
      if (const double days = loose::number(sql, "days_to_full"); days >= 0)
        growth += fmt::format("; the disk would be full in about {:.0f} days at that rate", days);
    }
  }
  f.rows.push_back({"Growth", growth});
  f.rows.push_back({"Connections", fmt::format("{} now", loose::whole(sql, "connections"))});
  f.rows.push_back({"Replica", fmt::format("{} connected, {}", loose::whole(sql, "replicas"), loose::text(sql, "sync_mode"))});
  return f;
}

void scalingTab::drawSQLFacts(adminScene& s, pane& p) {
  if (!s.prov) return;
  for (const json& m : ja(loose::at(bkDoc(s.prov->ov.data), "machines"))) {
    const sqlFacts f = sqlFactsOf(m);
    if (!f.shown) continue;
    if (!f.error.empty()) {
      p.textBlock(f.error, 14, colBad);
      continue;
    }
    for (const auto& [k, v] : f.rows) p.kv(k, v);
  }
}

}  // namespace qm::desk
