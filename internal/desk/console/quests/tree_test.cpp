#include "internal/desk/console/quests/tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::desk {
namespace {

using json = nlohmann::json;

const std::string ell = "\xE2\x80\xA6";

json quest(json id, const char* name, json prereqs = json::array()) {
  return json{{"id", std::move(id)}, {"name", name}, {"prereqs", std::move(prereqs)}};
}

// A → B → C → D: each quest needs the one before.
std::vector<json> chainLine() {
  return {quest("A", "Alpha"), quest("B", "Beta", {"A"}), quest("C", "Gamma", {"B"}), quest("D", "Delta", {"C"})};
}

const qNode* find(const qTree& t, const std::string& id) {
  for (const qNode& n : t.Nodes)
    if (n.ID == id) return &n;
  return nullptr;
}

// "ID@row,col" for every box in node order, and "From>To" for every edge:
// one line per tree compares the whole layout at once.
std::string boxes(const qTree& t) {
  std::string s;
  for (const qNode& n : t.Nodes) {
    if (!s.empty()) s += ' ';
    s += n.ID + "@" + std::to_string(n.Layer) + "," + std::to_string(n.Col).substr(0, 4);
  }
  return s;
}
std::string edges(const qTree& t) {
  std::string s;
  for (const qEdge& e : t.Edges) {
    if (!s.empty()) s += ' ';
    s += e.From + ">" + e.To;
  }
  return s;
}

TEST(QuestTree, ChainsTogglesAndFolds) {
  qTree open = layoutQuestTree(chainLine(), {});
  EXPECT_EQ(boxes(open), "A@0,0.00 B@1,0.00 C@2,0.00 D@3,0.00");
  EXPECT_EQ(edges(open), "A>B B>C C>D");
  struct want {
    const char* id;
    int chain;
    const char* toggle;
  } wants[] = {{"A", 2, "hide"}, {"B", 1, "hide"}, {"C", 0, ""}, {"D", 0, ""}};
  for (const want& w : wants) {
    const qNode* n = find(open, w.id);
    ASSERT_NE(n, nullptr) << w.id;
    EXPECT_EQ(n->Chain, w.chain) << w.id;
    EXPECT_EQ(n->Toggle, w.toggle) << w.id;
    EXPECT_EQ(n->Title.empty(), false) << w.id;
  }

  // Folding A hides B and C behind one marker between A and D; folding B as
  // well changes nothing, since B is already hidden and so draws no marker.
  for (const questFolds& folds : {questFolds{{"A", true}}, questFolds{{"A", true}, {"B", true}}}) {
    qTree t = layoutQuestTree(chainLine(), folds);
    EXPECT_EQ(boxes(t), "A@0,0.00 D@2,0.00 " + ell + "A@1,0.00");
    EXPECT_EQ(edges(t), "A>" + ell + "A " + ell + "A>D");
    EXPECT_EQ(t.Layers, 3);
    EXPECT_EQ(t.Cols, 1);
    const qNode& m = t.Nodes.back();
    EXPECT_TRUE(m.Marker);
    EXPECT_EQ(m.Hidden, 2);
    EXPECT_EQ(m.Of, "A");
    EXPECT_EQ(m.Title, "");
    EXPECT_EQ(m.Toggle, "");
    EXPECT_EQ(find(t, "A")->Toggle, "show");
  }

  // A flag set to false, or on the chain's end, folds nothing.
  EXPECT_EQ(boxes(layoutQuestTree(chainLine(), {{"A", false}, {"D", true}})), boxes(open));
}

TEST(QuestTree, ColumnsOfJoinsAndBranches) {
  struct row {
    const char* name;
    std::vector<json> quests;
    questFolds folds;
    const char* boxes;
    const char* edges;
    int layers;
    double cols;
  } rows[] = {
      {"join: Z needs X and Y",
       {quest("X", "x"), quest("Y", "y"), quest("Z", "z", {"X", "Y"})},
       {},
       "X@0,0.00 Y@0,1.00 Z@1,0.50",
       "X>Z Y>Z",
       2,
       2},
      {"branch: the parent moves over its children's middle",
       {quest("P", "p"), quest("C1", "1", {"P"}), quest("C2", "2", {"P"}), quest("C3", "3", {"P"})},
       {},
       "P@0,1.00 C1@1,0.00 C2@1,1.00 C3@1,2.00",
       "P>C1 P>C2 P>C3",
       2,
       3},
      {"a fold on a quest whose only child is a join does nothing",
       {quest("X", "x"), quest("Y", "y"), quest("Z", "z", {"X", "Y"})},
       {{"X", true}},
       "X@0,0.00 Y@0,1.00 Z@1,0.50",
       "X>Z Y>Z",
       2,
       2},
      {"prerequisites of another line, of nothing, of itself, twice",
       {quest("A", "a", {"elsewhere"}), quest("B", "b", {"B", "A", "A", "ghost"})},
       {},
       "A@0,0.00 B@1,0.00",
       "A>B",
       2,
       1},
      {"an empty id gets no box and is never a prerequisite",
       {quest("", "nameless"), quest("A", "a", {""})},
       {},
       "A@0,0.00",
       "",
       1,
       1},
      {"two quests that need each other: the cut recursion leaves rows empty",
       {quest("A", "a", {"B"}), quest("B", "b", {"A"})},
       {},
       "A@4,0.00 B@3,0.00",
       "A>B B>A",
       5,
       1},
      {"no quest with an id",
       {quest("", "x"), json("not a record"), json::object()},
       {},
       "",
       "",
       0,
       0},
  };
  for (const row& r : rows) {
    qTree t = layoutQuestTree(r.quests, r.folds);
    EXPECT_EQ(boxes(t), r.boxes) << r.name;
    EXPECT_EQ(edges(t), r.edges) << r.name;
    EXPECT_EQ(t.Layers, r.layers) << r.name;
    EXPECT_EQ(t.Cols, r.cols) << r.name;
  }
}

TEST(QuestTree, RingsGetNoToggle) {
  qTree t = layoutQuestTree({quest("A", "a", {"B"}), quest("B", "b", {"A"})}, {{"A", true}, {"B", true}});
  ASSERT_EQ(t.Nodes.size(), 2u);
  for (const qNode& n : t.Nodes) {
    EXPECT_EQ(n.Toggle, "") << n.ID;
    EXPECT_EQ(n.Chain, 0) << n.ID;
  }
}

TEST(QuestTree, RepeatedIdsAndLooseValues) {
  // The first record names the box; both records' prerequisites apply, and
  // one that both name is linked twice. Number ids and texts are one id.
  std::vector<json> qs = {quest(7, "first"), quest("R", "r"), quest("S", "s", {"R", 7}),
                          quest("S", "second", {"R"})};
  questGraph g = newQuestGraph(qs);
  EXPECT_EQ(g.order, (std::vector<std::string>{"7", "R", "S"}));
  EXPECT_EQ(g.title.at("S"), "s");
  EXPECT_EQ(g.parents.at("S"), (std::vector<std::string>{"R", "7", "R"}));
  EXPECT_EQ(g.children.at("R"), (std::vector<std::string>{"S", "S"}));
  EXPECT_EQ(g.children.at("7"), (std::vector<std::string>{"S"}));

  qTree t = layoutQuestTree(qs, {});
  EXPECT_EQ(edges(t), "7>S R>S R>S");
  ASSERT_EQ(t.Nodes.size(), 3u);
  EXPECT_EQ(t.Nodes[2].Title, "s");
  // prereqs that are no list count as none
  EXPECT_EQ(edges(layoutQuestTree({quest("A", "a"), quest("B", "b", "A")}, {})), "");
}

TEST(QuestTree, CanvasSize) {
  qTree t;
  t.Cols = 3;
  t.Layers = 2;
  EXPECT_EQ(treeWidth(t), 3 * 218 - 28 + 16);
  EXPECT_EQ(treeHeight(t), 2 * 76 - 42 + 24);
}

}  // namespace
}  // namespace qm::desk
