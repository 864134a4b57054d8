// A world's daily reward editor against the local peer: the pop-up with the
// OFF warning and the players on each chain, a new chain of 20 days saved,
// rewards of every kind with a seventh item kind refused, an amount edited
// in place, a day copied to all, the report, "Unsaved changes" until Save,
// a world opened while a save stalls, and the moderator's refused Save.
#include <gtest/gtest.h>

#include "internal/desk/console/items/daily.h"
#include "internal/desk/console/items/items_testing.h"
#include "internal/desk/console/quests/windows.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/layoutnotes.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Drives the console through the test kit: a world is opened, notes on the page or in the chain
// window are pressed, frames are drawn, and idle() waits for the replies. What the user would see
// is read back through texts(), the editor's state through ed(), and what reached the peer through
// writes(). A press acts on what has been drawn, so the helpers mix presses, frames and waits in a
// fixed order. The tests share the kit's widget values with the editor and set them directly.
class dailyPeerTest : public testing::itemsPeerTest {
 protected:
  dailyEditor& ed() { return *worlds().dl; }
  // A failed ASSERT here ends this helper, not the calling test, which goes on to its next line.
  void openDaily(const char* id) {
    openWorld(id);
    pressIn("w.det", "w.tool.daily");
    ASSERT_TRUE(console().gpop);
    ASSERT_TRUE(idle());
    frame();
    // The wait is repeated because the frame just drawn may itself have asked the peer for
    // something.
    ASSERT_TRUE(idle());
    ASSERT_TRUE(ed().loaded) << ed().err;
    ASSERT_EQ(ed().world, id);
  }
  bool says(const std::string& t) { return texts().find(t) != std::string::npos; }
  void onPage(const std::string& note) { pressIn("gp.w.daily", note); }
  void inChain(const std::string& note) { pressIn("qw.dlchain", note); }
  void shotAs(const char* name) { shot((std::string("console/items/") + name).c_str()); }
  // The last setup the peer accepted for world w.
  json savedSetup(const std::string& w) {
    // Stays null when no write matches, and the tests use is_null() on it to show that nothing was
    // saved. With several matches the last one wins.
    json last;
    for (const json& e : writes())
      if (js(e["path"]) == "/api/admin/worlds/" + w + "/daily") last = e["body"]["setup"];
    return last;
  }
  void escape() {
    // The hook reports Escape as just pressed for one drawn frame, then the engine's own reader is
    // put back. Left in place, it would press Escape again on each later frame and close further
    // windows.
    keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
    frame();
    keyJustHook = engine::isKeyJustPressed;
  }
  bool drawn(const std::string& note) {
    // Old notes are cleared first, so the answer is about this one frame and not about something
    // drawn earlier.
    kit.noted.clear();
    frame();
    return kit.noted.count(note) > 0;
  }
  int post(const std::string& path, const json& body) {
    auto r = ctl_->Post(path, body.dump(), "application/json");
    // 0 stands for no answer at all, so it can't be mistaken for an HTTP status.
    return r ? r->status : 0;
  }
  void typeInto(const std::string& id, const std::string& text) {
    kit.field(id, "", 0);
    kit.setValue(id, text);
  }
};

TEST_F(dailyPeerTest, WorldPageShowsTheSwitchAndThePlayersOnChains) {
  asSigrid();
  openDaily("w1");
  EXPECT_EQ(adminAreas.activeOverlay(console()), &ed());
  // The page itself already counts as the active overlay; overlayOpen() speaks of windows on top
  // of it, such as a chain's.
  EXPECT_FALSE(ed().overlayOpen()) << "no window open yet";
  const std::string t = texts();
  EXPECT_NE(t.find("Daily rewards are OFF in this world"), std::string::npos);
  EXPECT_NE(t.find("set up by an admin"), std::string::npos);
  EXPECT_NE(t.find("42 players on it"), std::string::npos);
  EXPECT_NE(t.find("needs: Welcome week"), std::string::npos);
  EXPECT_NE(t.find("Chains (2 of 12)"), std::string::npos);
  EXPECT_EQ(t.find("Unsaved changes"), std::string::npos);
  shotAs("daily-world-off");
  // The switch is set in the kit and nothing is sent, yet the warning goes and the unsaved note
  // appears: both follow the form, not the stored setup.
  kit.checks["dl.on"] = true;
  EXPECT_TRUE(says("Unsaved changes"));
  EXPECT_FALSE(says("Daily rewards are OFF"));
  shotAs("daily-page");
}

TEST_F(dailyPeerTest, NewChainOfTwentyDaysIsSaved) {
  asSigrid();
  openDaily("w1");
  onPage("dl.addchain");
  ASSERT_TRUE(ed().chainOpen);
  EXPECT_EQ(adminAreas.activeOverlay(console()), &ed());
  // A chain without a name gets the fallback id "chain".
  EXPECT_EQ(kit.value("dl.id"), "chain");
  // A blank name keeps Save off and says why.
  escape();
  EXPECT_TRUE(says("Chain 3: give the chain a name."));
  shotAs("daily-problem");
  onPage("dl.save");
  // busy would be set by a save on its way, so its being false shows that the press sent nothing.
  EXPECT_FALSE(ed().busy) << "Save is off while the setup has a problem";
  // Notes count chains from 0 and messages from 1: "dl.chain.2" opens what the problem text calls
  // Chain 3.
  onPage("dl.chain.2");
  typeInto("dl.name", "Spring Days!");
  // The id is generated when the form is read, so a frame has to pass between typing the name and
  // looking at the id box.
  frame();
  EXPECT_EQ(kit.value("dl.id"), "spring-days") << "the id follows the name";
  typeInto("dl.len", "20");
  inChain("dl.setlen");
  ASSERT_EQ(ed().chains[2].Days.size(), 20u);
  shotAs("chain-dropdown");
  // 367 is one over the limit. The refusal leaves the 20 days as they were instead of cutting the
  // number to 366.
  typeInto("dl.len", "367");
  inChain("dl.setlen");
  EXPECT_EQ(ed().msg, "The length is a whole number of days from 1 to 366.");
  EXPECT_EQ(ed().chains[2].Days.size(), 20u);
  // Gold on day 1, then that day copied to all.
  typeInto("dl.add.p.amt", "750");
  kit.setChoice("dl.add.p.res", "gold");
  inChain("Add to premium");
  ASSERT_EQ(ed().chains[2].Days[0].Prem.Gold, 750);
  inChain("Copy this day to all days");
  EXPECT_EQ(ed().msg, "Day 1 was copied to all 20 days. Save to keep it.");
  // Index 19 is the last of the 20 days, so the copy reached the far end of the chain.
  EXPECT_EQ(ed().chains[2].Days[19].Prem.Gold, 750);
  shotAs("chain-window");

  // Escape takes the report first, then the chain window.
  inChain("dl.report");
  ASSERT_TRUE(ed().report);
  shotAs("report");
  const std::string rep = texts();
  EXPECT_NE(rep.find("20 days. Premium accounts claim both rows."), std::string::npos);
  EXPECT_NE(rep.find("Day 20 - Premium: 750 gold."), std::string::npos);
  // One Escape closes one layer. The first takes the report and leaves the chain window open, the
  // second takes that window.
  escape();
  EXPECT_TRUE(ed().chainOpen);
  EXPECT_FALSE(ed().report);
  escape();
  EXPECT_FALSE(ed().chainOpen);

  EXPECT_TRUE(says("Unsaved changes"));
  onPage("dl.save");
  ASSERT_TRUE(idle());
  EXPECT_EQ(ed().msg, "The daily rewards were saved.");
  EXPECT_FALSE(ed().bad);
  EXPECT_FALSE(says("Unsaved changes"));
  const json s = savedSetup("w1");
  // The count is asserted before index 2 is read, since indexing a const json array past its end
  // is undefined.
  ASSERT_EQ(s["chains"].size(), 3u);
  EXPECT_EQ(s["chains"][2]["id"], "spring-days");
  EXPECT_EQ(s["chains"][2]["days"].size(), 20u);
  // The comparison is exact, so it also shows that amounts of zero are left out of what is sent.
  EXPECT_EQ(s["chains"][2]["days"][19]["premium"], (json{{"gold", 750}}));
  EXPECT_TRUE(ed().chains[2].saved) << "the stored chain's id is fixed now";
}

TEST_F(dailyPeerTest, RewardsOfEveryKindAndAnAmountEditedInPlace) {
  asSigrid();
  openDaily("w2");
  onPage("dl.chain.0");
  ASSERT_TRUE(ed().chainOpen);
  // One row is one pass through the add form: the kind, the second drop-down with its choice, then
  // the number box with its text. Membership has no second drop-down, so its row leaves those two
  // empty and the loop skips them.
  struct add {
    const char* kind;
    const char* choiceId;
    const char* choice;
    const char* input;
    const char* value;
  } adds[] = {
      {"res", "dl.add.r.res", "iron", "dl.add.r.amt", "40"},
      {"items", "dl.add.r.item", "speedup_1h", "dl.add.r.cnt", "2"},
      {"member", "", "", "dl.add.r.months", "3"},
      {"other", "dl.add.r.other", "qmc", "dl.add.r.oamt", "25"},
      {"other", "dl.add.r.other", "score", "dl.add.r.oamt", "900"},
  };
  for (const add& a : adds) {
    // The kind is chosen anew for each row, because a successful add resets the form.
    kit.setChoice("dl.add.r.kind", a.kind);
    if (*a.choiceId) kit.setChoice(a.choiceId, a.choice);
    typeInto(a.input, a.value);
    inChain("Add to regular");
    // An empty message means the reward was taken; a refusal puts its reason here, under "r" for
    // the regular row.
    EXPECT_EQ(ed().addMsg["r"], "") << a.kind << " " << a.choice;
  }
  // Five more kinds of item make six; a seventh is refused.
  for (const char* id : {"second_builder", "golden_banner", "speedup_1m", "speedup_10m", "vision_orb"}) {
    kit.setChoice("dl.add.r.kind", "items");
    kit.setChoice("dl.add.r.item", id);
    typeInto("dl.add.r.cnt", "1");
    inChain("Add to regular");
  }
  kit.setChoice("dl.add.r.kind", "items");
  kit.setChoice("dl.add.r.item", "move_building");
  typeInto("dl.add.r.cnt", "1");
  inChain("Add to regular");
  EXPECT_EQ(ed().addMsg["r"], "A reward holds at most 6 kinds of item.");
  shotAs("day-add-form");
  // A reference into the editor's own record, good for as long as no chain or day is added or
  // removed.
  const dlReward& r = ed().chains[0].Days[0].Reg;
  EXPECT_EQ(r.Items.size(), 6u);
  EXPECT_EQ(r.Months, 3);
  EXPECT_EQ(r.QMC, 25);
  EXPECT_EQ(r.Score, 900);

  // 0 typed over the iron keeps it and names it.
  inChain("Edit Regular iron");
  ASSERT_EQ(ed().editKey, "dl.edit.r.iron");
  kit.setValue("dl.edit.r.iron", "0");
  shotAs("day-edit-number");
  // Enter is what takes the typed number, and the frame after it lets the result show. Even a
  // refused number closes the box, so editing has to be started again below.
  enter();
  frame();
  EXPECT_EQ(ed().editKey, "");
  EXPECT_EQ(ed().msg, "The Regular amount of iron is a whole number from 1 to 999,999,999: it stays 40.");
  EXPECT_TRUE(ed().bad);
  EXPECT_EQ(ed().chains[0].Days[0].Reg.Iron, 40);
  inChain("Edit Regular iron");
  kit.setValue("dl.edit.r.iron", "65");
  enter();
  frame();
  EXPECT_EQ(ed().msg, "Day 1, regular: iron is now 65. Save to keep it.");

  // Save is on the page below the chain window, so the window is closed first.
  escape();
  onPage("dl.save");
  ASSERT_TRUE(idle());
  EXPECT_EQ(ed().msg, "The daily rewards were saved.") << ed().msg;
  const json reg = savedSetup("w2")["chains"][0]["days"][0]["regular"];
  EXPECT_EQ(reg["iron"], 65);
  EXPECT_EQ(reg["items"].size(), 6u);
  EXPECT_EQ(reg["months"], 3);
}

TEST_F(dailyPeerTest, TwelveChainsAtMostEachWithAFreeID) {
  asSigrid();
  openDaily("w2");
  // w2 starts with one chain, so n is the number of chains after each press and eleven presses
  // reach the limit of twelve.
  for (int n = 2; n <= 12; ++n) {
    onPage("dl.addchain");
    ASSERT_TRUE(ed().chainOpen) << n;
    escape();
  }
  ASSERT_EQ(ed().chains.size(), 12u);
  EXPECT_EQ(ed().chains[1].ID, "chain");
  // All the new chains are nameless, so each takes the next free suffix: index 1 is "chain", index
  // 2 is "chain-2", and index 11 is "chain-11".
  EXPECT_EQ(ed().chains[11].ID, "chain-11");
  EXPECT_TRUE(says("Chains (12 of 12)"));
  onPage("dl.addchain");
  EXPECT_EQ(ed().chains.size(), 12u) << "the 13th is not offered";
  EXPECT_FALSE(ed().chainOpen);
}

TEST_F(dailyPeerTest, ThreeDaysShowTabs) {
  asSigrid();
  openDaily("w1");
  onPage("dl.chain.1");
  inChain("dl.addday");
  ASSERT_EQ(ed().chains[1].Days.size(), 3u);
  // The day is counted from 0, so 2 is the third day, shown to the user as Day 3.
  EXPECT_EQ(ed().day, 2) << "the new last day shows";
  ASSERT_TRUE(drawn("Day 3"));
  shotAs("chain-tabs");
  inChain("Day 1");
  EXPECT_EQ(ed().day, 0);
  inChain("dl.addday");
  // Up to three days are drawn as tabs with a note each; the fourth day replaces the tabs, so the
  // note "Day 1" is gone.
  EXPECT_FALSE(drawn("Day 1")) << "four days: a drop-down";
}

TEST_F(dailyPeerTest, WorldOpenedDuringAStalledSaveWaitsForItsOwnChains) {
  asSigrid();
  openDaily("w1");
  kit.checks["dl.on"] = true;
  // The peer holds its answer back for 700 ms, which leaves time to switch worlds while the save
  // is still on its way.
  ASSERT_EQ(post("/__peer/script",
                 {{"path", "/api/admin/worlds/w1/daily"}, {"method", "POST"}, {"answer", "stall"}, {"delay_ms", 700}}),
            200);
  onPage("dl.save");
  // Without this check the test could pass with the save already answered before the switch, and
  // prove nothing.
  ASSERT_TRUE(ed().busy);
  console().closePop();
  openWorld("w2");
  pressIn("w.det", "w.tool.daily");
  EXPECT_TRUE(says("Loading..."));
  EXPECT_FALSE(says("Welcome week")) << "w1's chains are not w2's";
  // This wait covers the late answer for w1 as well as the load of w2, so the checks below run
  // after both have come in.
  ASSERT_TRUE(idle());
  frame();
  ASSERT_TRUE(idle());
  EXPECT_EQ(ed().world, "w2");
  EXPECT_TRUE(says("Harvest moon"));
  EXPECT_FALSE(says("Welcome week"));
  EXPECT_EQ(savedSetup("w1")["on"], true) << "w1's save still landed";
  EXPECT_TRUE(savedSetup("w2").is_null()) << "nothing was written to w2";
  EXPECT_FALSE(says("The daily rewards were saved.")) << "w1's answer speaks not for w2";
  shotAs("daily-late-answer");
}

// A moderator reads the world's daily rewards; their changes are greyed with
// the server's reason before he presses them, and what he changed stays.
TEST_F(dailyPeerTest, AModeratorIsToldBeforeHeSaves) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  openDaily("w1");
  kit.checks["dl.on"] = true;
  for (const char* note : {"dl.save", "dl.reset"}) {
    onPage(note);
    ASSERT_TRUE(idle());
    // Neither press opens a dialog, not even for Reset: a greyed button does nothing at all.
    EXPECT_FALSE(kit.modal) << note;
  }
  EXPECT_TRUE(savedSetup("w1").is_null());
  // An empty message shows that no request was made and refused; the reason found below is part of
  // the page.
  EXPECT_EQ(ed().msg, "");
  EXPECT_TRUE(says("Only a Server Admin of this world may change its daily rewards."));
  EXPECT_TRUE(says("Unsaved changes")) << "the change is kept";
}

// A save the server refuses says so in red, and the change is kept.
TEST_F(dailyPeerTest, ARefusedSaveIsShownInRed) {
  asSigrid();
  openDaily("w1");
  kit.checks["dl.on"] = true;
  // This user's Save is not greyed, so the request does go out and the refusal comes back as a 403
  // from the peer. The message shown must be the one in the answer's body.
  script({{"path", "/api/admin/worlds/w1/daily"},
          {"method", "POST"},
          {"answer",
           {{"status", 403},
            {"body",
             {{"error", "forbidden"}, {"message", "Only a Server Admin of this world may change its daily rewards."}}}}}});
  onPage("dl.save");
  ASSERT_TRUE(idle());
  EXPECT_TRUE(ed().bad);
  EXPECT_EQ(ed().msg, "Only a Server Admin of this world may change its daily rewards.");
  EXPECT_TRUE(says("Unsaved changes")) << "the change is kept";
  frame();
  const rect st = boxOf(ed().msg);
  // An empty box would contain no pixels, and the check for other text colours below would pass
  // without measuring anything.
  ASSERT_GT(st.w, 0);
  EXPECT_GT(pixels(st, colBad), 5) << "in red";
  EXPECT_EQ(pixels(st, colText) + pixels(st, colDim), 0);
  EXPECT_TRUE(savedSetup("w1").is_null());
}

}  // namespace
}  // namespace qm::desk
