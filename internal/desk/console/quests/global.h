// The global quest lines a world runs: the lines it switches on and, inside
// them, the single quests it leaves out. One widget draws the choice in two
// places, each with the ticks under its own prefix in the kit: a world's
// quest page ("gqp.", saved to the world at once) and the New world form
// ("nw.gq.", sent with the new world).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/desk/console/frame/poller.h"

namespace qm::desk {

struct adminScene;
struct pane;

inline constexpr std::string_view gqPickerPrefix = "gqp.";
inline constexpr std::string_view gqNewWorldPrefix = "nw.gq.";

// A choice read back from the ticks.
struct gqChoiceOf {
  std::vector<std::string> linesOn;  // ids of the lines switched on, in document order
  std::vector<std::string> off;      // ids of the quests turned off, in document order
};

// Writes a choice into the ticks under prefix: every quest ticked unless it
// is in off, and every line's tick (of lines and of the lines the quests
// name) on exactly when it is in linesOn, so an old tick never switches a
// line on.
void gqSetChoice(std::string_view prefix, const nlohmann::json& lines, const nlohmann::json& quests,
                 const std::vector<std::string>& linesOn, const std::vector<std::string>& off);
// Reads the choice back: a quest whose tick is missing counts as off.
gqChoiceOf gqChoice(std::string_view prefix, const nlohmann::json& lines, const nlohmann::json& quests);
// The quests of lines switched on that can never show under the ticks (a
// prerequisite turned off, or itself such a quest), each with its reason.
std::map<std::string, std::string> gqBlocked(std::string_view prefix, const nlohmann::json& lines,
                                             const nlohmann::json& quests);
// Draws the choice; stats (per quest {"started", "finished"}) only from a
// world's record, else none.
void gqDraw(pane& p, std::string_view prefix, const nlohmann::json& lines, const nlohmann::json& quests,
            const nlohmann::json* stats);
// The names of the worlds that run a global quest, from the global
// document's "used_by", joined with ", "; empty when none.
std::string usedBy(const nlohmann::json& doc, const std::string& quest);

// A world's choice of global lines on its quest page.
struct globalPicker {
  std::string world;    // the world shown
  nlohmann::json data;  // the world's global quest record; null until loaded
  std::string err;      // the last failed load
  bool busy = false;
  std::string msg;
  bool bad = false;
  // Loads and saves alike: a reply that a newer request replaced, or one
  // for a world no longer shown, is dropped.
  poller calls;

  // GET the world's record.
  void load(adminScene& s, const std::string& world);
  // The section "Global quests this world runs", every frame; another world
  // than the one shown clears the picker and loads that one.
  void draw(adminScene& s, pane& p, const std::string& world);
  // POST the ticks' choice.
  void save(adminScene& s);
};

// The New world form's section: its load, drawing, the choice it sends and
// its reset ("Clear"), on the form's gq.
void newWorldLoadGlobalQuests(adminScene& s);
void newWorldDrawGlobalQuests(adminScene& s, pane& p);
// {"lines": [...], "off": [...]}; both empty before the document is loaded.
nlohmann::json newWorldGlobalQuestChoice(adminScene& s);
void newWorldResetGlobalQuests(adminScene& s);

}  // namespace qm::desk
