// A world's item settings against the local peer, as staff use them: the
// summary on the settings page, the pop-up filled from the record, a change
// asked and saved, the follow switch on and off (a refused one put back),
// and the world brought current once.
#include <gtest/gtest.h>

#include <algorithm>

#include "internal/desk/console/items/items_testing.h"
#include "internal/desk/console/items/itemstab.h"
#include "internal/desk/console/items/worlditems.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class worldItemsTest : public testing::itemsPeerTest {
 protected:
  void settings(const std::string& id) {
    openWorld(id);
    pressIn("w.det", "w.settings");
    ASSERT_EQ(worlds().page, "settings");
  }
  void openItems() {
    pressIn("w.det", "ws.items");
    ASSERT_EQ(worlds().panel, "items");
  }
  void pressPop(const std::string& note) { pressIn("w.pop.items", note); }
  void shotAs(const char* name) { shot((std::string("console/items/") + name).c_str()); }
  json lastWrite() {
    const json w = writes();
    return w.is_array() && !w.empty() ? w.back() : json();
  }
  // Pixels of r that are plainly red (the text's edges are blended with the
  // background, so few are exactly colBad).
  int reddish(rect r) {
    int n = 0;
    for (int y = int(r.y); y < int(r.y + r.h); ++y)
      for (int x = int(r.x); x < int(r.x + r.w); ++x) {
        const auto c = screen.at(x, y);
        n += c.r > c.g + 60 && c.r > c.b + 60 ? 1 : 0;
      }
    return n;
  }
  // The tick as the next click would leave it.
  void clickFollow(bool to) {
    kit.setCheck(itemFollowTick("w1"), to);
    frame();
  }
  // The answer drawn under the follow switch.
  const std::string& follow() { return console().items->followMsg; }
  bool saveEnabled() {
    const std::size_t before = writes().size();
    pressPop("it.save");
    const bool asked = kit.modal != nullptr;
    if (asked) kit.modal->finish(false);
    EXPECT_EQ(writes().size(), before);
    return asked;
  }
};

TEST_F(worldItemsTest, ASavedChangeIsAskedSentAndReloaded) {
  asSigrid();
  settings("w1");
  kit.scroll("w.det").y = 1e6;  // the page's foot
  frame();
  kit.scroll("w.det").y = 1e6;
  frame();
  const std::string page = texts();
  EXPECT_NE(page.find("Now: Speed-up, 30 minutes: no limit; Vision Orb: 3 per 7 days"), std::string::npos) << page.substr(page.size() - 1500);
  EXPECT_EQ(itemsWords(worlds().world()),
            "Speed-up, 30 minutes: no limit; Vision Orb: 3 per 7 days (members 5 per 7 days); Move building: 2 per "
            "14 days (members 2 per 7 days); Terraform tool: no limit; Town Relocation: cannot be used (members 1 "
            "per 30 days); Golden banner: no limit");
  openItems();
  EXPECT_EQ(kit.value("it.n.vision_orb"), "3");
  EXPECT_EQ(kit.value("it.orb"), "15");
  EXPECT_TRUE(kit.checks["it.mo.relocation"]);
  kit.scroll("w.pop.items").y = 0;
  const std::string shown = texts();
  EXPECT_NE(shown.find("Items: Aldermoor"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Its limit is the group's minutes in all (the row \"minutes in all\")."), std::string::npos);
  kit.scroll("w.pop.items").y = 560;  // the items with limits of their own
  frame();
  shotAs("world-items");

  // A wrong box is named and nothing is asked.
  kit.setValue("it.d.vision_orb", "0");
  pressPop("it.save");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(worlds().msg, "Vision Orb: the days are a whole number from 1 to 366.");
  EXPECT_TRUE(worlds().msgBad);

  kit.setValue("it.d.vision_orb", "10");
  kit.setValue("it.n.vision_orb", "4");
  kit.setCheck("it.mo.relocation", false);
  kit.setCheck("it.mo.vision_orb", true);
  kit.setValue("it.orb", "");
  pressPop("it.save");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Change");
  EXPECT_EQ(kit.modal->kind, "good");
  EXPECT_EQ(kit.modal->text.substr(0, 76),
            "Change the items in w1?\n\nSpeed-up, 30 minutes: no limit (members no limit); ");
  EXPECT_NE(kit.modal->text.find("Vision Orb: 4 per 10 days (members 5 per 7 days), members only;"), std::string::npos);
  EXPECT_NE(kit.modal->text.find("the Vision Orb sees the standard number of tiles for the standard number of hours."),
            std::string::npos);
  confirmModal();
  EXPECT_EQ(worlds().msg, "The item settings of w1 were saved.");
  EXPECT_FALSE(worlds().msgBad);
  const json w = lastWrite();
  EXPECT_EQ(w["path"], "/api/admin/worlds/w1/items");
  EXPECT_EQ(w["body"]["members_only"], json({{"vision_orb", true}}));
  EXPECT_EQ(w["body"]["limits"]["vision_orb"], 4);
  EXPECT_EQ(w["body"]["limits"]["speedup_30m"], -1);
  EXPECT_EQ(w["body"]["orb_radius"], 0);
  EXPECT_EQ(w["body"]["limits"].size(), 11u) << "one key per catalogue entry";
  // The world was read again; the boxes keep what was typed.
  for (const json& e : worlds().world()["items"]["catalog"]) {
    if (e["id"] == "vision_orb") {
      EXPECT_EQ(e["days"], 10);
    }
  }
  EXPECT_EQ(kit.value("it.d.vision_orb"), "10");
}

// At 1280 x 720 the switch's answer stands under the switch, in view, not
// at the window's foot below every item.
TEST_F(worldItemsTest, TheFollowSwitchSendsAtOnceAndARefusalPutsItBack) {
  smallWindow();
  asSigrid();
  settings("w1");
  openItems();
  EXPECT_FALSE(kit.checks["it.follow.w1"]);
  EXPECT_TRUE(saveEnabled());

  clickFollow(true);
  EXPECT_TRUE(worlds().itemsBusy);
  ASSERT_TRUE(idle());
  EXPECT_FALSE(worlds().itemsBusy);
  EXPECT_EQ(lastWrite()["path"], "/api/admin/worlds/w1/items/follow");
  EXPECT_EQ(lastWrite()["body"], json({{"follow", true}}));
  int follows = 0;
  for (const json& w : writes()) follows += w["path"] == "/api/admin/worlds/w1/items/follow" ? 1 : 0;
  EXPECT_EQ(follows, 1) << "one click, one request, also while the world is read again";
  EXPECT_EQ(follow(), "This world now keeps its item settings current with the global defaults.");
  EXPECT_EQ(worlds().msg, "") << "said once, under the switch";
  EXPECT_EQ(worlds().world()["items_follow"], true) << "the world was read again";
  EXPECT_TRUE(kit.checks["it.follow.w1"]);
  EXPECT_FALSE(saveEnabled()) << "no Save while the world follows";
  const std::size_t before = writes().size();
  pressPop("it.sync");
  EXPECT_FALSE(kit.modal) << "nothing to bring current while it follows";
  kit.scroll("w.pop.items").y = 0;
  shotAs("world-items-following");

  // A refused switch goes back to the server's value, in red.
  script({{"path", "/api/admin/worlds/w1/items/follow"},
          {"method", "POST"},
          {"answer", {{"status", 409}, {"body", {{"error", "busy"}, {"message", "The world is saving its items."}}}}}});
  clickFollow(false);
  ASSERT_TRUE(idle());
  EXPECT_EQ(writes().size(), before);
  EXPECT_TRUE(kit.checks["it.follow.w1"]);
  EXPECT_EQ(follow(), "The world is saving its items.");
  EXPECT_TRUE(console().items->followBad);
  kit.scroll("w.pop.items").y = 0;  // where the switch is
  frame();
  const rect st = boxOf(follow());
  ASSERT_GT(st.w, 0);
  EXPECT_GT(reddish(st), 20) << "in red";
  EXPECT_GT(st.y, kit.noted["it.sync"].y) << "under the switch and its button";
  EXPECT_LT(st.y + st.h, kit.noted["it.save"].y) << "above the item list's Save";
  EXPECT_LT(st.y + st.h, g.h) << "in view";
  shotAs("world-items-refused-switch");

  clickFollow(false);
  ASSERT_TRUE(idle());
  EXPECT_EQ(lastWrite()["body"], json({{"follow", false}}));
  EXPECT_EQ(follow(), "This world's item settings are its own again.");
  EXPECT_FALSE(kit.checks["it.follow.w1"]);
  EXPECT_TRUE(saveEnabled());
}

// Signed in without two-factor, the switch, Bring current and Save are
// refused before the click, with the server's sentence once under the
// switch, in view: nothing is sent and the tick stays the server's.
TEST_F(worldItemsTest, WithoutTwoFactorTheChangesAreRefusedBeforeTheClick) {
  // Every item setting is a change: the window that makes them stays shut,
  // its button greyed with the reason in view, and nothing is sent.
  smallWindow();
  as("mira", testing::kMiraPassword, nullptr);
  ASSERT_FALSE(console().twoFactor);
  settings("w1");
  const std::size_t before = writes().size();
  pressIn("w.det", "ws.items");
  EXPECT_EQ(worlds().panel, "") << "the greyed button opens nothing";
  EXPECT_FALSE(kit.modal);
  ASSERT_TRUE(idle());
  EXPECT_EQ(writes().size(), before);
  EXPECT_TRUE(requestsTo("POST", "/api/admin/worlds/w1/items/follow").empty());
  kit.scroll("w.det").y = 0;
  // Said at the settings page's top, in view (the world list beside it says
  // it too, under its own greyed buttons).
  const std::vector<rect> at = drawnBoxes("Turn on two-factor sign-in before you change anything here.");
  EXPECT_EQ(std::ranges::count_if(at, [&](const rect& r) { return r.x > g.w * 0.4 && r.y >= 0 && r.y + r.h <= g.h; }),
            1);
  shotAs("world-items-refused-without-two-factor");
}

TEST_F(worldItemsTest, BroughtCurrentOnceAfterTheQuestion) {
  asSigrid();
  settings("w1");
  openItems();
  pressPop("it.sync");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text,
            "Bring the item settings of w1 current with the global defaults?\n\nEvery item's limits, days and "
            "members-only setting in this world are replaced by the global defaults now.");
  EXPECT_EQ(kit.modal->ok, "Bring current");
  EXPECT_EQ(kit.modal->kind, "good");
  confirmModal();
  EXPECT_EQ(lastWrite()["path"], "/api/admin/worlds/w1/items/sync-global");
  EXPECT_EQ(lastWrite()["body"], json::object());
  EXPECT_EQ(follow(), "The item settings of w1 are now current with the global defaults.");
  for (const json& e : worlds().world()["items"]["catalog"]) {
    if (e["id"] == "vision_orb") {
      EXPECT_EQ(e["limit"], 2) << "the global default";
    }
  }
  EXPECT_EQ(worlds().world()["items_follow"], false);

  // A question left open while another world is chosen sends nothing.
  pressPop("it.sync");
  ASSERT_TRUE(kit.modal);
  const std::size_t before = writes().size();
  worlds().open(console(), "w3", true);
  ASSERT_TRUE(idle());
  if (kit.modal) kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(writes().size(), before);
}

}  // namespace
}  // namespace qm::desk
