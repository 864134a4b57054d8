// The machines that run a section's program as one part among others (the
// database and the monitor on the general services machines), counted and
// priced under their own class.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/console/ops/bkjson.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {

// Finds the machines that carry a section's program beside other programs and words them as lines
// for that section. The section's key is turned into a component role, the provider's machine list
// is searched for that role, and the lines are drawn dimmed. A key without a role gives an empty
// text here, which ends the search before it starts, so other sections draw nothing.
std::string sharedRole(const std::string& key) {
  if (key == "sql") return "postgres";
  if (key == "monitor") return "monitor";
  return {};
}

std::vector<std::string> sharedHostLines(const json& list, const std::string& key, const std::vector<json>& own) {
  const std::string role = sharedRole(key);
  if (role.empty()) return {};
  std::set<std::string> ownKeys;
  // Machines the section already lists as its own are left out by key, so none is shown twice.
  for (const json& m : own) ownKeys.insert(loose::text(m, "key"));
  std::vector<json> shared;
  std::vector<std::string> uses;
  for (const json& raw : ja(loose::at(list, "machines"))) {
    const json m = jm(raw);
    bool host = false;
    std::string use = "no reading";
    for (const json& c : ja(loose::at(m, "components"))) {
      if (loose::text(c, "role") != role) continue;
      // The role alone makes a machine a host, so one whose component has a negative percentage is
      // still listed, with "no reading".
      host = true;
      // The last reading component of the role words the use.
      if (const double pct = loose::number(c, "capacity_pct"); pct >= 0) use = "uses " + capPct(pct) + " of the machine";
    }
    if (!host || ownKeys.contains(loose::text(m, "key"))) continue;
    // The two lists grow together, because the loop at the end pairs them by index.
    shared.push_back(m);
    uses.push_back(use);
  }
  if (shared.empty()) return {};
  std::vector<std::string> out = {
      fmt::format("Runs as a part of {} machine(s) (listed above).", shared.size()),
      "This runs as one part of a machine that also runs other programs. The machine is counted and priced once, "
      "under " + loose::text(shared.front(), "class") +
          "s; it does not count toward this section's machines or its spin-up trigger."};
  // Two hosts give four lines in all: the count, the explanation and one for each.
  for (std::size_t i = 0; i < shared.size(); ++i)
    out.push_back(fmt::format("{}  ({})  -  {}", loose::text(shared[i], "name"), loose::text(shared[i], "class"), uses[i]));
  return out;
}

void scalingTab::drawSharedHosts(adminScene& s, pane& p, const std::string& key, const std::vector<json>& own) {
  // Without provider data there is no list to search.
  if (!s.prov) return;
  for (const std::string& line : sharedHostLines(bkDoc(s.prov->ov.data), key, own)) p.dim(line);
}

}  // namespace qm::desk
