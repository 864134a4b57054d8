// Terraforming: which nature gets the offer, the tool's dialog, the site
// test without a free ring, the staff move's looser test and dialog, and the
// order with its answer.
#include <gtest/gtest.h>

#include "internal/desk/orders/fight_testing.h"
#include "internal/desk/orders/install.h"
#include "internal/desk/orders/state.h"
#include "internal/desk/orders/terraform.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

// The fixture's castle stands at 10, 10 with radius 3, so its area runs from 7 to 13 on both axes.
// The tree at 12, 12, the water at 8, 8 and the iron ore at 12, 8 all lie inside it. The cells
// seen end at x 20, which makes 18, 10 seen but outside the area, and 30, 10 unseen.
class terraforming : public testing::fightTest {
 protected:
  // A limit and left of -1 mean unlimited. The usable hook below only turns down 0, so -1 passes.
  json item = {{"id", "terraform_tool"}, {"count", 2}, {"limit", -1}, {"left", -1}, {"on_map", true}};
  void SetUp() override {
    fightTest::SetUp();
    installItemModes();
    s->cat->Book.Castle.Radius = 3;
    // A castle on one cell has eight neighbours, so 8 asks for the whole ring to be free and a
    // single object beside it breaks the rule.
    s->cat->Book.Castle.MinFreeAdjacent = 8;
    auto me = std::make_shared<game::Player>(*s->me);
    me->Castles = {game::XY{10, 10, 0}};
    s->me = me;
    snapshot(json::array({{{"id", 5001}, {"type", 99}, {"class", "building"}, {"owner", 1001}, {"x", 10}, {"y", 10}},
                          nature(9001, 1, 12, 12), nature(9002, 194, 8, 8), nature(9003, 186, 12, 8)}),
             json::array({json::array({0, 0, 20, 63})}));
    // Returns a pointer to the fixture's own item, so a test that edits item changes what the next
    // draw or dialog reads.
    playHook.invItem = [this](playScene&, std::string_view id) -> const json* {
      return id == item.value("id", "") ? &item : nullptr;
    };
    // Four conditions must hold together; a count, limit or left of 0 is enough to withdraw the
    // offer.
    playHook.orbUsable = [](const json* it) {
      return it && it->value("on_map", false) && it->value("count", 0) > 0 && it->value("limit", 0) != 0 &&
             it->value("left", 0) != 0;
    };
    playHook.applyInventory = [](playScene&, const game::Result&) { return true; };
    playHook.invMark = [this](playScene&, bool fresh) { marks.push_back(fresh); };
    playHook.invRecord = [this](playScene&) -> const json* { return &record; };
  }
  std::vector<bool> marks;  // the inventory's fetch time: set (true) or reset (false)
  json record = {{"period_days", 7}};
  static json nature(int64_t id, int type, int x, int y) {
    return {{"id", id}, {"type", type}, {"class", "nature"}, {"owner", 0}, {"x", x}, {"y", y}};
  }
  game::Entity e(int64_t id) { return *s->m->Get(id); }
  // The dialog's body as one text (askOrder wraps its lines).
  std::string body() const {
    std::string all;
    for (const std::string& l : s->dlg->lines) all += (all.empty() ? "" : " ") + l;
    return all;
  }
  // Goes through the screen position of the cell, so the mapping from pixel back to cell is tested
  // too. True means the click was taken, not that a dialog opened.
  bool click(int x, int y) {
    const rect mapN = mapRectN(g);
    const pt p = s->screenOf(x, y, mapN);
    return tryTerraPlace(*s, int(p.x), int(p.y), mapN);
  }
};

TEST_F(terraforming, TheOfferAndItsDialog) {
  column([&](panel& p) { terraformButton(*s, p, e(9001)); });
  EXPECT_TRUE(shown("Move this tree to another free place in this castle's area."));
  testing::saveShot(img, "orders/terra-offer");
  column([&](panel& p) { terraformButton(*s, p, e(9003)); });
  EXPECT_TRUE(shown("Move this iron ore to another free place in this castle's area."));
  column([&](panel& p) { terraformButton(*s, p, e(9002)); });
  EXPECT_FALSE(shown("Terraform")) << "water is not terraformed";
  askTerraform(*s, e(9001));
  ASSERT_NE(s->dlg, nullptr);
  EXPECT_EQ(s->dlg->title, "Use a Terraform Tool?");
  // The count after use is shown: 2 held less the 1 to be used gives 1.
  EXPECT_EQ(body(),
            "Use a Terraform Tool to move this tree (at 12, 12) to a free place in this castle's area? Terraform Tools "
            "you will have left: 1. There is no limit on how many you can use. You choose the new place next. If you "
            "stop before you place it, nothing is used.");
  ASSERT_TRUE(press("Terraform"));
  EXPECT_TRUE(ordersOf(*s).terra.on);
  // The hook reads the same item, so the next draw already sees that no tool is held.
  item["count"] = 0;
  column([&](panel& p) { terraformButton(*s, p, e(9001)); });
  EXPECT_FALSE(shown("Terraform")) << "no tool, no offer";
}

TEST_F(terraforming, TheItemFlowIgnoresTheFreeRingAndSendsTheTool) {
  // The last value picks the flow: false is the tool's, true the staff move's.
  ordersOf(*s).terra = {true, e(9001), false};
  // An object at 11, 11 would leave seven of the eight ring cells free, below the minimum of 8,
  // and the site is still accepted.
  EXPECT_TRUE(canTerraTo(*s, *s->me, 11, 11).first) << "beside the castle although its ring is at its minimum";
  EXPECT_EQ(canTerraTo(*s, *s->me, 12, 8).second, "something is there");
  EXPECT_EQ(canTerraTo(*s, *s->me, 30, 10).second, "you cannot see it");
  // x 18 is within the seen cells but past the area's edge at 13.
  EXPECT_EQ(canTerraTo(*s, *s->me, 18, 10).second, "outside the area of this castle");
  // The tree's own cell is refused with a toast of its own, and the click still counts as taken.
  ASSERT_TRUE(click(12, 12));
  EXPECT_EQ(s->toast.text, "The tree cannot go there: that is where it stands.");
  testing::tick([&] {
    img = canvas(g.w, g.h);
    drawTerraGhost(*s, g, img);
    endFrame();
  });
  testing::saveShot(img, "orders/terra-mode");
  ASSERT_TRUE(click(11, 11));
  ASSERT_NE(s->dlg, nullptr);
  EXPECT_TRUE(body().ends_with("The old place becomes empty. This uses 1 Terraform Tool.")) << body();
  ASSERT_TRUE(press("Move"));
  EXPECT_EQ(out.back().op, "item_use");
  // The tool order names the tree by its old cell, x and y, and carries no entity id; the staff
  // order does the reverse.
  EXPECT_EQ(out.back().fields, (json{{"item", "terraform_tool"}, {"on_spot", true}, {"x", 12}, {"y", 12}, {"to_x", 11},
                                     {"to_y", 11}}));
  // Selected first, so that the check after the answer can show the selection being dropped.
  s->sel = 9001;
  answer(out.back().id, {{"items", json::array()}});
  EXPECT_EQ(s->toast.text, "The tree was moved to 11, 11.");
  EXPECT_FALSE(ordersOf(*s).terra.on);
  EXPECT_EQ(s->sel, 0) << "the moved tree is no longer selected";
  EXPECT_EQ(marks, std::vector<bool>{true}) << "the record that came with the answer is fresh";
  // A refusal leaves the held counts in doubt: the next tick reads them again.
  ordersOf(*s).terra = {true, e(9001), false};
  // The mode had to be set again above because the successful move ended it. The map still has the
  // tree at 12, 12, so 11, 12 is free.
  ASSERT_TRUE(click(11, 12));
  ASSERT_TRUE(press("Move"));
  answer(out.back().id, {}, "not_enough");
  EXPECT_EQ(marks, (std::vector<bool>{true, false}));
}

// The use limit's days: the item's own, else the world's period, else 30.
TEST_F(terraforming, TheLimitLineCountsTheWorldsPeriod) {
  item["limit"] = 3, item["left"] = 2;
  // Days of 2 win over the record's 7; a missing value and 0 both fall back to the 7.
  const std::pair<json, const char*> cases[] = {
      {json{{"days", 2}}, "next 2 days"}, {json::object(), "next 7 days"}, {json{{"days", 0}}, "next 7 days"}};
  for (const auto& [extra, want] : cases) {
    // Without the erase, the days of the case before would stay, since updating with an empty
    // object changes nothing.
    item.erase("days");
    item.update(extra);
    askTerraform(*s, e(9001));
    ASSERT_NE(s->dlg, nullptr);
    EXPECT_NE(body().find(want), std::string::npos) << extra.dump() << ": " << body();
    // Cleared so that the next case cannot pass on the dialog left from this one.
    s->dlg.reset();
  }
  // With neither the item's days nor the world's period, 30 is used.
  record = json::object();
  askTerraform(*s, e(9001));
  ASSERT_NE(s->dlg, nullptr);
  EXPECT_NE(body().find("next 30 days"), std::string::npos) << body();
}

TEST_F(terraforming, TheStaffMoveGoesAnywhereEmpty) {
  ordersOf(*s).terra = {true, e(9001), true};
  // The same two cells are refused in the tool's flow; here only an occupied cell is.
  EXPECT_TRUE(canTerraTo(*s, *s->me, 30, 10).first) << "an unseen cell";
  EXPECT_TRUE(canTerraTo(*s, *s->me, 18, 10).first) << "outside every area";
  EXPECT_EQ(canTerraTo(*s, *s->me, 12, 8).second, "something is there");
  ASSERT_TRUE(click(11, 11));
  ASSERT_NE(s->dlg, nullptr);
  EXPECT_TRUE(body().ends_with("11, 11? The old place becomes empty.")) << "no tool is used: " << body();
  dialogShot("terra-staff");
  // An account that may not act as staff sends nothing, and world staff of
  // the highest role with two-factor sign-in are no super administrators.
  ASSERT_TRUE(press("Move"));
  // Two-factor sign-in is present here but the super administrator role is not; the next attempt
  // has the role without the sign-in.
  g.me.TwoFactor = true;
  g.me.Roles.Worlds[s->w.ID] = 3;
  ASSERT_TRUE(click(30, 10));
  ASSERT_TRUE(press("Move"));
  g.me.TwoFactor = false;
  g.me.Roles.SuperAdmin = true;
  ASSERT_TRUE(click(30, 10));
  ASSERT_TRUE(press("Move"));
  // Covers all three presses above: the dialog's button works, yet no order leaves.
  EXPECT_EQ(count("admin_move"), 0u);
  // A super administrator with two-factor sign-in: the staff order.
  g.me.TwoFactor = true;
  s->sel = 9001;
  ASSERT_TRUE(click(30, 10));
  ASSERT_TRUE(press("Move"));
  ASSERT_EQ(out.back().op, "admin_move");
  // The object goes by its id, with only the target cell beside it.
  EXPECT_EQ(out.back().fields, (json{{"entity", 9001}, {"to_x", 30}, {"to_y", 10}}));
  // The toast drops the "world: " prefix and starts the sentence with a capital.
  answer(out.back().id, nullptr, "occupied", {{"message", "world: that cell is taken"}});
  EXPECT_EQ(s->toast.text, "That cell is taken.");
  EXPECT_TRUE(ordersOf(*s).terra.on) << "a refusal keeps the mode";
  // The mode is still on after the refusal, so the same cell can be clicked again without setting
  // it up anew.
  ASSERT_TRUE(click(30, 10));
  ASSERT_TRUE(press("Move"));
  answer(out.back().id, {{"entity", 9001}, {"x", 30}, {"y", 10}});
  EXPECT_EQ(s->toast.text, "The tree was moved to 30, 10.");
  EXPECT_FALSE(ordersOf(*s).terra.on);
  EXPECT_EQ(s->sel, 0);
}

}  // namespace
}  // namespace qm::desk
