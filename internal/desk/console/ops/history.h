// The World history tab: every world that was ever made, newest first, and
// the page of a chosen one (when it was made, launched and shut down, how it
// ended, how long it lived, its speed and players, its rules and the machine
// it ran on). It is drawn in the page half of the Worlds tab's layout.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct adminScene;
struct pane;

// adminScene::history.
struct historyTab {
  std::vector<nlohmann::json> list;  // the reply's "worlds", newest first
  bool loaded = false;               // an answer, good or bad, has come
  std::string err;                   // the last failed load; empty after a success
  std::string sel;                   // the id (as text) of the world shown; empty: none

  // GET "/api/admin/world-history"; the later reply of two wins.
  void load(adminScene& s);
  void draw(adminScene& s, Image& dst, rect r);
  void drawList(adminScene& s, Image& dst, rect r);
  void drawDetail(adminScene& s, Image& dst, rect r);
  // The chosen world (the last with sel's id), or none.
  const nlohmann::json* chosen() const;
};

// How a world ended: "reset (a new world on the old hardware)", "server
// removed", "running" or "ended".
std::string historyEnd(const nlohmann::json& world);
// The page's rows after its heading and tag, in order: (key, value).
std::vector<std::pair<std::string, std::string>> historyRows(const nlohmann::json& world);
// The machine section's rows; empty when the record names no machine.
std::vector<std::pair<std::string, std::string>> historyMachineRows(const nlohmann::json& world);

// Sets the World history tab's slots and makes its record on each console.
void installHistory();

}  // namespace qm::desk
