// The repair tools of the General services page: the repair orders sent to
// the machines' agents, with their machine list and the last order's
// outcome. One repairView per console scene, in the core pair's state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "internal/desk/kit/select.h"

namespace qm::desk {

struct repairView {
  std::vector<opt> machines;  // v: the machine agent's id, t: the label shown
  bool loaded = false;        // the list was built (once per console scene)
  bool busy = false;          // an order is under way
  std::string err;            // the last order's failure; "" when none
  std::string title;          // the heading of the last answer
  std::vector<std::string> lines;

  // Adds the machine of agent id under label (the id when label is empty)
  // unless the id is empty or listed already.
  void add(const std::string& id, const std::string& label);
  // The label of agent id; the id itself when no option has it.
  std::string labelOf(const std::string& id) const;
};

// A public key as a confirmation shows it: one longer than 10 characters
// as its first 8 and "...", a shorter one whole.
std::string shortKey(std::string_view key);

// The lines of an agent's answer: "key: value" for each key of its
// "results" in byte order; "done" when there is none.
std::vector<std::string> repairResultLines(const nlohmann::json& reply);

// The body of the order action ("diagnose", "db_unfence", "wg_peer_set",
// "sql_hosts_set", "updater_setup") for agent, from the form's boxes as
// they are now: texts trimmed, empty ones sent empty, none checked here
// (the agent judges them).
nlohmann::json repairBody(std::string_view action, const std::string& agent);
// The question before the repair in body on the machine labelled name;
// empty for the diagnosis, which is sent without one.
std::string repairQuestion(const nlohmann::json& body, const std::string& name);

}  // namespace qm::desk
