// The layout of one quest line drawn as a tree that grows downwards: every
// quest a box, a connector from each prerequisite down to the quest that
// needs it, and one marker box for every folded chain. Pure: built anew
// from the line's quests and the fold flags on each call, nothing kept.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace qm::desk {

// The prerequisite links of one line's quests.
struct questGraph {
  std::vector<std::string> order;  // distinct non-empty ids, in the order of their first record
  std::unordered_map<std::string, std::string> title;  // id -> "name" of its first record
  std::unordered_map<std::string, std::vector<std::string>> parents;   // id -> the ids it needs
  std::unordered_map<std::string, std::vector<std::string>> children;  // id -> the ids that need it
};

struct qNode {
  std::string ID;     // the quest id; a marker's is "…" followed by the folded quest's id
  std::string Title;  // the quest's name; empty for a marker
  bool Marker = false;
  int Hidden = 0;      // a marker's number of hidden quests
  std::string Of;      // a marker's folded quest
  std::string Toggle;  // "", "hide" (its chain shows) or "show" (its chain is folded)
  int Chain = 0;       // the length of the quest's foldable chain
  int Layer = 0;       // the row, 0 at the top
  double Col = 0;      // the column, 0 at the left; halves and thirds occur
};

struct qEdge {
  std::string From, To;  // the IDs of the upper and the lower box
};

struct qTree {
  std::vector<qNode> Nodes;  // the visible quests, then the markers
  std::vector<qEdge> Edges;
  int Layers = 0;   // the number of rows
  double Cols = 0;  // the width of the drawing in columns
};

// The fold flags of a tree: quest id -> its chain is folded.
using questFolds = std::map<std::string, bool>;

// The boxes' grid, relative to the tree area's top-left corner: a box stands
// at (qTreeMargin + Col × qTreeStepX, qTreeMargin + Layer × qTreeStepY).
inline constexpr double qTreeStepX = 218, qTreeStepY = 76;
inline constexpr double qTreeBoxW = 190, qTreeBoxH = 34;
inline constexpr double qTreeMargin = 8;
// How far a connector runs down from the upper box before it turns across.
inline constexpr double qTreeDrop = 21;

// The canvas of a laid-out tree in pixels.
double treeWidth(const qTree& t);
double treeHeight(const qTree& t);

// The graph of a line's quests (records as in the quest document; only
// "id", "name" and "prereqs" are read, each as loose text). A prerequisite
// that names the quest itself, no quest of these, or one already listed by
// the same record is left out.
questGraph newQuestGraph(const std::vector<nlohmann::json>& quests);
questGraph newQuestGraph(const std::vector<const nlohmann::json*>& quests);

// The whole layout of a line's quests with the chains below the quests whose
// flag is set in folds folded into markers.
qTree layoutQuestTree(const std::vector<nlohmann::json>& quests, const questFolds& folds);
qTree layoutQuestTree(const std::vector<const nlohmann::json*>& quests, const questFolds& folds);

}  // namespace qm::desk
