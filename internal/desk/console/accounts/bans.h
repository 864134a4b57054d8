// The Bans tab (every world's server bans in one list, with the decisions on
// a waiting one) and the world page's pieces of the same feature: the ban and
// staff-action tags of a world row and the "Staff actions" section. One
// adminBansTab per console scene (adminScene::bans).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct adminScene;
struct pane;

struct adminBansTab {
  std::optional<nlohmann::json> data;  // the last good reply of the list
  std::string err;                     // the last load's failure; empty after a good one
  bool loaded = false;                 // a reply has arrived since the console started
  std::chrono::steady_clock::time_point at{};  // when the last load was started
  std::string msg;                             // the result of the last decision
  bool bad = false;
  // The ban ("world/id") the message is about: it is drawn under that ban's
  // buttons, where the staff member pressed; empty, or a ban no longer
  // listed, puts it after the list.
  std::string msgAt;

  // Stamps at and asks for the list.
  void load(adminScene& s);
  // Loads again once answered and the list is older than 30 s.
  void tick(adminScene& s);
  void draw(adminScene& s, Image& dst, rect area);
};

// A world's staff actions as the world page holds them.
struct staffActionsRec {
  std::optional<nlohmann::json> data;  // the last reply for the selected world
  std::string err;
};

// The texts of a world row's tags: "1 ban waits", "2 bans wait"; the
// staff actions unseen. Empty where the row shows no tag.
std::string banWaitTag(const nlohmann::json& row);
std::string staffUnseenTag(const nlohmann::json& row);
// The tags of a world row: its bans waiting and its staff actions unseen.
void banMark(pane& p, const nlohmann::json& row);
// Asks for the world's staff actions; a reply is kept only while sel() is
// still that world.
void loadStaffActions(adminScene& s, staffActionsRec& rec, const std::string& world,
                      std::function<std::string()> sel);
// The "Staff actions" section; "Mark as seen" reloads the section, the
// alerts and, through reloaded, the world list; its failure goes to failed.
void drawStaffActions(adminScene& s, pane& p, staffActionsRec& rec, const std::string& world,
                      std::function<std::string()> sel, std::function<void()> reloaded,
                      std::function<void(const std::string&)> failed);

// "%s (%s)" of a staff action's actor or target: the name or "#" + id, and
// the role with every "_" as a blank.
std::string staffActor(const nlohmann::json& action, const char* who);

// The Bans tab's hooks and the record on every console.
void installConsoleBans();

}  // namespace qm::desk
