// Terrain cell actions against the local peer, as ada in her castle area
// round (120, 85): a tree cleared and planted back; lake tiles dug to the
// limit, filled, backfilled and restored, each from a fresh "terrain_info";
// and the water cards of a lake and a river.
#include <gtest/gtest.h>

#include "internal/desk/orders/orders_peer_testing.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/orders/terrain.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

class terrainPeer : public testing::ordersPeer {
 protected:
  void SetUp() override {
    ordersPeer::SetUp();
    ASSERT_TRUE(lookAt(120, 85));
    ASSERT_TRUE(pump([&] { return s_->m->Get(9001) && s_->m->Get(9120) && s_->m->Get(9101); }));
    techs({7, 8});
  }
  void techs(const std::vector<int>& t) {
    ASSERT_TRUE(peer_->world()->change("update", {{"id", 5001}, {"techs", t}}));
    ordersOf(*s_).terrain.clear();
  }
  // The cell's section once its area's data has come; click: a control to press then.
  void cell(int x, int y, const std::string& click = "") {
    auto draw = [&](panel& p) {
      const auto here = s_->m->At(x, y);
      if (!here.empty()) natureActions(*s_, p, here.front());
      else terrainCellActions(*s_, p, x, y);
    };
    column(draw);
    pump([&] {
      auto& t = ordersOf(*s_).terrain;
      return !t.empty() && !t.begin()->second.busy && t.begin()->second.info;
    });
    column(draw);
    if (!click.empty()) column(draw, click);
  }
  // Confirms the open dialog with verb and waits for the toast.
  bool confirm(const std::string& verb, const std::string& toast) {
    const bool ok = press(verb) && toastIs(toast);
    if (!ok) ADD_FAILURE() << "dialog " << (s_->dlg ? s_->dlg->title : "none") << ", toast " << s_->toast.text;
    return ok;
  }
  bool waterAt(int x, int y) {
    for (const game::Entity& e : s_->m->At(x, y))
      if (e.Type == 194) return true;
    return false;
  }
};

TEST_F(terrainPeer, ATreeClearedAndPlantedBack) {
  cell(115, 90, "Clear this tree");
  ASSERT_TRUE(confirm("Clear tree", "The tree is cleared."));
  ASSERT_TRUE(pump([&] { return !s_->m->Get(20901); }));
  const size_t reads = sent("terrain_info").size();
  cell(115, 90, "Plant a tree back");
  EXPECT_GT(sent("terrain_info").size(), reads) << "the area is read afresh after the order";
  ASSERT_TRUE(confirm("Plant", "The tree is planted."));
  ASSERT_TRUE(pump([&] { return !s_->m->At(115, 90).empty() && s_->m->At(115, 90).front().Type == 1; }));
  EXPECT_EQ(sent("terrain").back()["text"], "plant_tree");
}

TEST_F(terrainPeer, TilesDugToTheLimitFilledBackfilledAndRestored) {
  // Beside the dug tile at (123, 87) a tile may not go without Canals.
  cell(124, 87, "Dig a lake tile");
  ASSERT_TRUE(press("Dig"));
  ASSERT_TRUE(pump([&] { return s_->toast.bad; }));
  EXPECT_EQ(s_->toast.text, "A dug tile may not touch other water yet.");
  const std::pair<int, int> digs[] = {{124, 82}, {118, 86}, {122, 79}};
  for (auto [x, y] : digs) {
    cell(x, y, "Dig a lake tile");
    ASSERT_TRUE(confirm("Dig", "The lake tile is dug.")) << x << ", " << y;
    ASSERT_TRUE(pump([&] { return waterAt(x, y); }));
    s_->toast = {};
  }
  cell(116, 84);
  EXPECT_TRUE(shown("Lake tiles you dug here: 4 of 4."));
  EXPECT_TRUE(shown("Dig a lake tile"));
  cell(116, 84, "Dig a lake tile");
  EXPECT_EQ(s_->dlg, nullptr) << "at the limit the button does nothing";

  cell(124, 82, "Fill this tile");
  ASSERT_TRUE(confirm("Fill tile", "The tile is filled."));
  ASSERT_TRUE(pump([&] { return !waterAt(124, 82); }));

  techs({7, 8, 10});
  s_->toast = {};
  cell(118, 86, "Backfill this tile");
  ASSERT_TRUE(confirm("Backfill", "The lake tile is filled in."));
  ASSERT_TRUE(pump([&] { return !waterAt(118, 86); }));
  s_->toast = {};
  cell(118, 86, "Put the water back");
  ASSERT_TRUE(confirm("Restore", "The water is back."));
  ASSERT_TRUE(pump([&] { return waterAt(118, 86); }));
  std::vector<std::string> texts;
  for (const json& t : sent("terrain")) texts.push_back(t["text"]);
  EXPECT_EQ(texts, (std::vector<std::string>{"dig_water", "dig_water", "dig_water", "dig_water", "fill_water",
                                             "backfill_water", "restore_water"}));
}

TEST_F(terrainPeer, TheCardsOfALakeAndARiver) {
  ASSERT_TRUE(pump([&] { return s_->haveView && s_->m->Get(9111); }));
  auto title = [&](int64_t id) { return waterText(*s_, "Water", "", *s_->m->Get(id)).first; };
  EXPECT_EQ(title(9101), "Lake (3 x 3)");
  EXPECT_EQ(title(9111), "River");
  EXPECT_EQ(title(9008), "Lake (1 x 1)");
}

}  // namespace
}  // namespace qm::desk
