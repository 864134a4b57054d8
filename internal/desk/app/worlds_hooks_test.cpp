#include "internal/desk/app/worlds_hooks.h"

#include <gtest/gtest.h>

#include "core/game/player.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/worlds/areascreen.h"
#include "internal/desk/shell/staffsession.h"
#include "internal/desk/start/home.h"
#include "internal/desk/town/scene.h"
#include "internal/desk/worlds/mailbox.h"
#include "internal/desk/worlds/worlds_testing.h"

namespace qm::desk {
namespace {

// The application's hooks over the chooser's set-up (the play scene stays
// the set-up's stand-in).
class worldHooksTest : public testing::worldsTest {
 protected:
  void SetUp() override {
    worldsTest::SetUp();
    auto stand = playSceneFor;
    installWorldHooks();
    playSceneFor = stand;
  }
  void TearDown() override {
    openWorlds = nullptr;
    openMailbox = nullptr;
    excursionSceneFor = nullptr;
    worldsTest::TearDown();
  }
};

// The hub's Play opens the chooser; its card opens the Vodu Zivaruruv with the
// account's record, whose Back makes a new chooser.
TEST_F(worldHooksTest, PlayOpensTheChooserAndTheVoidGoesBack) {
  as("ada", testing::kAdaPassword);
  openHome(g);
  auto& home = dynamic_cast<homeScene&>(*g.current);
  ASSERT_TRUE(drainUntil([&] { return !home.loading; }));
  frame();
  clickIn(home.button("play"));
  ASSERT_TRUE(waitFor("worldsScene"));
  ASSERT_TRUE(drainUntil([&] { return !worlds().loading; }));
  clickIn(worlds().voidButtons(g)[0]);
  ASSERT_TRUE(waitFor("excursionScene"));
  auto& x = dynamic_cast<excursionScene&>(*g.current);
  ASSERT_TRUE(drainUntil([&] { return !x.loading; }));
  ASSERT_TRUE(x.rec) << x.err;
  EXPECT_EQ(x.rec->Total.Villages, 4);
  shot("worlds-void-scene");
  keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
  frame();
  keyJustHook = engine::isKeyJustPressed;
  EXPECT_TRUE(g.sceneIs("worldsScene"));
}

// The mail button of the hub and of the chooser's header opens the mailbox,
// whose Back makes the opener anew; both screens ask for fresh counts.
TEST_F(worldHooksTest, MailButtonsOpenTheMailboxAndBackReturns) {
  as("ada", testing::kAdaPassword);
  forgetRequests();
  openHome(g);
  auto& home = dynamic_cast<homeScene&>(*g.current);
  ASSERT_TRUE(drainUntil([&] { return !home.loading && !g.mail.busy; }));
  EXPECT_EQ(requestsTo("GET", "/api/mailbox").size(), 1u) << "forced by the hub";
  frame();
  EXPECT_GT(pixels({home.button("mail").x + 50, home.button("mail").y - 6, 14, 14}, RGBA{216, 36, 28, 255}), 0)
      << "ada's unread badge";
  clickIn(home.button("mail"));
  ASSERT_TRUE(waitFor("mailboxScene"));
  auto& box = dynamic_cast<mailboxScene&>(*g.current);
  ASSERT_TRUE(drainUntil([&] { return !box.loading; }));
  EXPECT_EQ(box.list.size(), 8u);
  pressKey(engine::Key::Escape);
  ASSERT_TRUE(g.sceneIs("homeScene"));

  open();
  frame();
  frame(g.w - 100 + 30, 70 + 20);
  ASSERT_TRUE(waitFor("mailboxScene"));
  pressKey(engine::Key::Escape);
  EXPECT_TRUE(g.sceneIs("worldsScene"));
}

// The persona's button opens it with the persona's token, once that is known.
TEST_F(worldHooksTest, PersonaOpensItsOwnVoid) {
  as("mira", testing::kMiraPassword);
  open(true);
  std::string pToken = worlds().pToken;
  ASSERT_FALSE(pToken.empty());
  frame();
  clickIn(worlds().voidButtons(g)[1]);
  ASSERT_TRUE(waitFor("excursionScene"));
  auto& x = dynamic_cast<excursionScene&>(*g.current);
  EXPECT_EQ(x.token, pToken);
  EXPECT_EQ(x.login, url());
  ASSERT_TRUE(drainUntil([&] { return !x.loading; }));
  EXPECT_TRUE(x.rec) << x.err;
}

// An account in no world joins one at a chosen castle area and arrives in
// the real play scene, which connects and reads its player record.
TEST_F(worldHooksTest, NewPlayerJoinsAndEntersThePlayScene) {
  playSceneFor = [](Game& g, const game::World& w) -> std::unique_ptr<scene> { return newPlayScene(g, w); };
  as("nomad", "no world yet for me");
  open();
  clickIn(cardOf("w11"));
  ASSERT_TRUE(drainUntil([&] { return !worlds().busy && worlds().about; }));
  worlds().continueAbout(g);
  clickIn(racePickerLayout(g.w, g.h).row(4));
  ASSERT_TRUE(drainUntil([&] { return worlds().areas != nullptr; })) << worlds().status;
  double cell = areaScreen::cellSide(g.w, g.h, worlds().areas->m.Size);
  frame(int(46 + cell / 2), int(96 + 4.5 * cell));  // X 0, Y 0
  ASSERT_TRUE(worlds().areas->sel);
  frame(int((g.w - 520) / 2 + 40), int((g.h - 210) / 2 + 210 - 38));
  ASSERT_TRUE(waitFor("playScene"));
  auto& play = dynamic_cast<playScene&>(*g.current);
  EXPECT_EQ(play.w.ID, "w11");
  ASSERT_TRUE(drainUntil([&] {
    play.update(g);
    return !play.linkIsDown().first && play.player();
  })) << play.statusNow().first;
  EXPECT_EQ(play.player()->ID, 1009);
}

}  // namespace
}  // namespace qm::desk
