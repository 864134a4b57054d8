// The machine agents view: every server machine's agent with its last
// report, the services it runs with their builds and the builds available,
// and the state of the last or current update order. Staff order a
// service's update, give an order up, make a new token for an agent, forget
// a machine and enrol a new machine's agent. A token made is held in memory
// only: shown once, until "I have saved it", and written nowhere.
//
// The view is no tab of its own: a host page holds one, loads it when it
// opens, ticks it every update while it is shown and gives it a pane to
// draw into.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/poller.h"
#include "internal/desk/console/worlds/nearline.h"

namespace qm::desk {

struct adminScene;
struct pane;

struct agentsView {
  std::optional<nlohmann::json> data;  // the last good reply of the machine list
  poller::clock::time_point at{};      // when the last list load was sent
  std::string err;                     // the last failed load; "" after a success
  std::string msg;                     // the view's status line
  bool bad = false;
  nearLine msgAt;                      // the machine msg answers: its block shows it
  // A token just made and its machine's id; both empty when none waits to
  // be taken down. Never written to a file or a log.
  std::string token, tokenID;
  // The list's loads: one in flight, a reply that a newer load replaced
  // dropped, the 20 s (3 s while an order runs) reload on its period.
  poller list;
  // Held weakly by the completions: a reply for a view that is gone is dropped.
  std::shared_ptr<char> life = std::make_shared<char>();

  agentsView();
  agentsView(const agentsView&) = delete;
  agentsView& operator=(const agentsView&) = delete;

  // Sends the list's load now.
  void load(adminScene& s);
  // The reload when its period has passed since the last load was sent.
  void tick(adminScene& s);
  // POST "/api/admin/agents" + sub (beginning "/"); on success the status
  // line shows done and the list is loaded again.
  void post(adminScene& s, std::string sub, nlohmann::json body, std::string done);
  // The view's body in a pane the caller opened (and closes).
  void draw(adminScene& s, pane& p);
  // Asks for a token: for a listed machine (id given) a confirmation, for a
  // new machine (id empty) the question of its id; both end in the token
  // request.
  void enrollAsk(adminScene& s, const std::string& id, const std::string& name);
  // The token request for machine id named name (id when empty).
  void enroll(adminScene& s, const std::string& id, const std::string& name);
  // "I have saved it": the token is gone from the view.
  void forgetToken();
};

// Whether a machine's list entry has an update order under way.
bool agentHasOrder(const nlohmann::json& machine);
// The list's reload period for a reply: 3 s while any machine has an
// order under way, else 20 s.
std::chrono::milliseconds agentsPeriod(const nlohmann::json& reply);
// A machine's online tag by its seconds since the last report: "never
// reported" (below 0), "online" (0 to 90), "silent for " and the time.
std::string agentSeenTag(std::int64_t seenSecs);
// "not heard from yet" (below 0), else the time and " ago".
std::string agentHeard(std::int64_t seenSecs);
// An update's percent, clamped to 0..100.
int agentPct(const nlohmann::json& update);
// The warning under a running update: the half-hour line for a stalled
// order, the not-picked-up line for an order older than 60 s at 3 % or
// less, else "".
std::string agentOrderWarning(const nlohmann::json& machine);

}  // namespace qm::desk
