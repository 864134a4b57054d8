// Staff item grants: the count rule, and against the local peer mira (full
// right, two factors) giving and taking ada's items while ada is refused.
#include "internal/desk/store/profile_items.h"

#include <gtest/gtest.h>

#include "core/game/result.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/play/play_peer_testing.h"

namespace qm::desk {
namespace {

// Covers both ends of the range and the values just outside them, and the texts that only partly
// look like a number: a fraction, a plus sign and an empty field.
TEST(grantCount, OneToAHundredThousand) {
  struct {
    const char* text;
    int want;
  } cases[] = {{" 25 ", 25}, {"100000", 100000}, {"1", 1},  {"0", 0},  {"-3", 0},
               {"100001", 0}, {"2.5", 0},        {"", 0},   {"x", 0},  {"+4", 0}};
  for (const auto& k : cases) EXPECT_EQ(grantCountOf(k.text), k.want) << '"' << k.text << '"';
}

// Drives the block against the local peer. profileOf asks the world for a fresh record, drawBlock
// paints it for one frame, and press turns a noted button into a click.
class grantPeer : public testing::playPeerTest {
 protected:
  // The profile record of a player as the world sends it to this viewer.
  nlohmann::json profileOf(int64_t id) {
    nlohmann::json got;
    bool done = false;
    scene_->command("profile", {{"to_id", id}}, [&](const game::Result& r) {
      // A refused or unreadable answer does not throw. A refusal becomes an empty object, in which
      // the tests find no items.
      got = nlohmann::json::parse(r.OK ? r.Data : std::string("{}"), nullptr, false);
      done = true;
    });
    EXPECT_TRUE(pump([&] { return done; }));
    return got;
  }
  // One frame of the block in a pane; clicks at (x, y) when x ≥ 0.
  void drawBlock(const nlohmann::json& profile, int x = -1, int y = -1) {
    Image img = canvas(640, 720);
    img.fill(colBG);
    if (x >= 0) pendingClick = {x, y, true};
    // The block notes its button positions only while recording is on, so this has to come before
    // it is drawn.
    kit.recording = true;
    pane p = beginPane(img, "profile", {0, 0, 640, 720});
    drawProfileItems(*scene_, p, profile);
    p.end();
    endFrame();
    last = img;
  }
  // Needs two frames: the first records where the button is, the second clicks its centre. A
  // button at 100, 200 that is 80 by 30 is clicked at 140, 215. A failed assertion here leaves
  // only this helper, and the test goes on.
  void press(const nlohmann::json& profile, const std::string& label) {
    drawBlock(profile);
    ASSERT_TRUE(kit.noted.contains(label)) << label;
    rect r = kit.noted[label];
    drawBlock(profile, static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2));
  }
  // Reads the count from the world again instead of from the record on screen, so it shows what
  // was really stored. An item that is not listed counts as 0.
  int64_t held(int64_t id, const std::string& item) {
    const nlohmann::json profile = profileOf(id);
    for (const auto& it : profile["items"]["items"])
      if (it["id"] == item) return it["count"].get<int64_t>();
    return 0;
  }
  Image last = Image();
};

TEST_F(grantPeer, MiraGivesAndTakesAdasItems) {
  // mira signs in, then turns two-factor sign-in on: the world reads the
  // account at the link's ticket, the client its account record.
  ASSERT_FALSE(signIn("mira", testing::kMiraPassword).empty());
  auto two = ctl_->Post("/__peer/account", R"({"username": "mira", "set": {"two_factor": true}})", "application/json");
  ASSERT_TRUE(two && two->status == 200) << (two ? two->body : "");
  world_.ID = "w1";
  world_.URL = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w1";
  // The block looks at the client's own account record, so that has to be read again after the
  // peer's account was changed.
  g.me = *client_.Me(ctx(), g.sess.Token);
  ASSERT_TRUE(g.me.TwoFactor && g.me.Roles.SuperAdmin);
  auto p = newPlayScene(g, world_);
  scene_ = p.get();
  g.setScene(std::move(p));
  ASSERT_TRUE(pump([&] { return !scene_->linkIsDown().first && scene_->player(); }));

  nlohmann::json ada = profileOf(1001);
  ASSERT_TRUE(ada.contains("items")) << ada.dump();
  EXPECT_EQ(ada["handle"], "ada");
  // Later checks compare with this starting count, so they do not depend on how many the peer
  // begins with.
  const int64_t orbs = held(1001, "vision_orb");
  drawBlock(ada);
  testing::saveShot(last, "store/grants");
  EXPECT_TRUE(kit.noted.contains("grant give"));
  kit.setChoice("pi.item", "vision_orb");
  // The spaces check that the form trims what is typed before it builds the question.
  kit.setValue("pi.count", " 3 ");
  press(ada, "grant give");
  ASSERT_TRUE(scene_->dlg);
  EXPECT_EQ(scene_->dlg->title, "Give items");
  EXPECT_EQ(scene_->dlg->lines[0], "Give 3 x Vision Orb to ada?");
  // The callback is copied out before the dialog is reset, because the reset would destroy it
  // along with the buttons.
  auto give = scene_->dlg->buttons[0].fn;
  scene_->dlg.reset();
  give();
  ASSERT_TRUE(pump([&] { return !scene_->toast.text.empty(); }));
  EXPECT_EQ(scene_->toast.text, "Gave 3 x Vision Orb to ada.");
  EXPECT_EQ(held(1001, "vision_orb"), orbs + 3);

  // The largest count the field accepts, so the dialog still opens and the refusal has to come
  // from the world.
  kit.setValue("pi.count", "100000");
  press(ada, "grant take");
  ASSERT_TRUE(scene_->dlg);
  EXPECT_EQ(scene_->dlg->lines[0], "Take 100,000 x Vision Orb from ada?");
  auto take = scene_->dlg->buttons[0].fn;
  scene_->dlg.reset();
  // The first toast must go, or the wait below would end at once on the old text.
  scene_->toast.text.clear();
  take();
  ASSERT_TRUE(pump([&] { return !scene_->toast.text.empty(); }));
  EXPECT_TRUE(scene_->toast.bad) << "never below zero";
  EXPECT_EQ(held(1001, "vision_orb"), orbs + 3);

  // An invalid count disables both buttons.
  kit.setValue("pi.count", "0");
  press(ada, "grant give");
  // The dialog was reset above, so a null one here proves that the click opened nothing.
  EXPECT_FALSE(scene_->dlg);
}

TEST_F(grantPeer, AdaSeesNoItemsAndIsRefused) {
  enter("w1", "ada", testing::kAdaPassword);
  nlohmann::json self = profileOf(1001);
  EXPECT_FALSE(self.contains("items")) << "only staff see them";
  drawBlock(self);
  EXPECT_FALSE(kit.noted.contains("grant give"));
  bool done = false;
  game::Result got;
  // Sends the command directly, past the hidden form, to show that the world itself refuses a
  // player without the right.
  scene_->command("admin_item", {{"to_id", 1001}, {"item", "vision_orb"}, {"n", 5}}, [&](const game::Result& r) {
    got = r;
    done = true;
  });
  ASSERT_TRUE(pump([&] { return done; }));
  EXPECT_FALSE(got.OK);
  EXPECT_EQ(got.Error, "forbidden");
}

}  // namespace
}  // namespace qm::desk
