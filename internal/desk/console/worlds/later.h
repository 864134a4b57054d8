// The world page's pieces that the console's later areas build (events,
// quests, items, operations) and set in their install functions. An unset
// slot loads nothing and draws nothing; a pop-up body whose slot is unset
// says that the piece comes in a later build.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct adminScene;
struct pane;

using worldBody = std::function<void(adminScene&, pane&, const nlohmann::json& world)>;

struct worldsLaterHooks {
  // ---- console/events (the records stg, evt, inv, hil, apc, ewd) ----
  worldBody drawEvents;    // the "w.events" pop-up
  worldBody drawEndWorld;  // the "w.endworld" pop-up
  // The alpha-feedback switch: its load on opening a world, and its button
  // on the world page (known: the world reports its switches).
  std::function<void(adminScene&, const std::string& world)> loadFeedbackSwitch;
  std::function<void(adminScene&, pane&, const nlohmann::json& world, bool known)> feedbackSwitchButton;

  // ---- console/quests (the records qe, wpk) ----
  worldBody drawQuests;  // the "w.quests" pop-up
  worldBody drawPacks;   // the "w.packs" pop-up

  // ---- console/items (the record dl) ----
  worldBody drawDaily;  // the "w.daily" pop-up
  worldBody drawItems;  // the world pop-up "items"
  // The item limits' one-line summary, and the preset of the "items"
  // pop-up's widgets, from a world record.
  std::function<std::string(const nlohmann::json& world)> itemsWords;
  std::function<void(const nlohmann::json& world)> fillItemBoxes;

  // ---- console/ops (the record upd) ----
  // The update list and the automatic-update state (with each list load),
  // one world's update record (on opening it) and their re-polls (each tick).
  std::function<void(adminScene&)> loadUpdateList;
  std::function<void(adminScene&)> loadAutoUpdate;
  std::function<void(adminScene&, const std::string& world)> loadUpdate;
  std::function<void(adminScene&)> tickUpdate;
  // The update record of a world (an empty object while none is known), and
  // the run that updates all worlds ("running", "done", "total", "step", "note").
  std::function<nlohmann::json(adminScene&, const std::string& world)> updateOf;
  std::function<nlohmann::json(adminScene&)> updateAll;
  // Whether the automatic updates name this world their canary.
  std::function<bool(adminScene&, const std::string& world)> isCanary;
  // The list's buttons and blocks, the world page's boxes.
  std::function<void(adminScene&)> startUpdateAll;
  std::function<void(adminScene&, pane&)> drawAutoUpdate;
  std::function<void(adminScene&, pane&, const std::string& world)> drawCanaryBox;
  std::function<void(adminScene&, pane&, const std::string& world, const std::string& name)> drawUpdate;
  // The progress of a machine step under a card.
  std::function<void(pane&, const nlohmann::json& progress)> drawStepProgress;
  // The World history tab: its load on opening and its page.
  std::function<void(adminScene&)> openHistory;
  std::function<void(adminScene&, Image&, rect)> drawHistory;
  // The New world tab's server-build step: its load after the settings
  // list, its page, and the poll of the current build (unset: the full form
  // is the page and no build is ever current).
  std::function<void(adminScene&)> loadBuilds;
  std::function<void(adminScene&, pane&)> drawBuild;
  std::function<void(adminScene&)> pollBuild;

  // ---- console/quests: the New world tab's global quest choice ----
  // Its load with the tab, its section of the form, the choice to send
  // ({"lines": [...], "off": [...]}) and its reset by "Clear". Unset: no
  // section and no global lines sent.
  std::function<void(adminScene&)> loadGlobalQuests;
  std::function<void(adminScene&, pane&)> drawGlobalQuestChoice;
  std::function<nlohmann::json(adminScene&)> globalQuestChoice;
  std::function<void(adminScene&)> gqSetChoice;
};
inline worldsLaterHooks worldsLater;

}  // namespace qm::desk
