// The access stages editor: who may join a world as a schedule of premium
// stages (a minimum level for some hours each, counted from the schedule's
// start) and an end level that applies for good afterwards. Three console
// forms use it, each with its own kit id prefix; it turns the schedule into
// the server's two forms (a policy object and a schedule text).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::desk {

struct pane;

// One stage as edited text.
struct accPhase {
  std::string level;  // the minimum premium level, "1" to "10"
  std::string hours;  // the stage's length in hours, as typed

  // The hours text, trimmed, as a whole number; 0 when it is none.
  int hoursInt() const;
};

struct accessEditor {
  std::string prefix;       // the kit id prefix of the editor's widgets
  std::string level = "0";  // the end level, "0" (everyone) to "10"
  std::vector<accPhase> phases;
  std::string endLbl;       // the end-level caption; empty: the standard one

  // Fills the editor from the server's end level and stage objects
  // ("min_level", "hours"; a missing value reads 0) and writes the kit.
  void set(int endLevel, const nlohmann::json& stages);
  // Writes every stage's level and hours into the kit's widgets.
  void push() const;
  // The editor's widgets in the pane's flow; reads them back every frame.
  void draw(pane& p);
  // Appends a stage: level 7 on an empty editor, else one below the last
  // stage's level but at least 1, for 12 hours; then push.
  void addStage();
  // Takes stage i out and writes the shifted stages back to the kit.
  void removeStage(size_t i);

  // The schedule as a sentence ("premium 7+ for 12 hours, then open to all players.").
  std::string words() const;
  // {"min_level": end, "phases": [{"min_level", "hours"}, ...]} with whole numbers.
  nlohmann::json policy() const;
  // "7:12,4:12,1:24"; empty without stages.
  std::string schedule() const;
};

}  // namespace qm::desk
