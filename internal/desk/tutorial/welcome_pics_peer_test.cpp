// The welcome editor's pictures against the local peer's world side, as
// grace with two-factor sign-in and a level in w1.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "crypto.h"
#include "engine/input.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/kit/rich.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/richhost.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/shell/peer_testing.h"
#include "internal/desk/tutorial/install.h"
#include "internal/desk/tutorial/welcome.h"
#include "internal/desk/tutorial/welcome_pics.h"
#include "peer.h"
#include "world/server.h"

namespace qm::desk {
namespace {

using nlohmann::json;

constexpr const char* kGracePassword = "two factors are better";
constexpr const char* kGraceSecret = "3YVMDFXAEWK4G44426SSC2DK7VKQASHF";

class welcomePicsPeer : public testing::DeskPeerOver<testing::kitTest> {
 protected:
  void tunePeer(peer::PeerOptions& o) override { o.worldPort = 0; }
  void SetUp() override {
    DeskPeerOver::SetUp();
    std::filesystem::create_directories(dir_);
    resetPlayHooks();
    installTutorial();
    // The sign-ins take the codes of the steps one before now, now and one
    // after: start early enough in a step that they fit the peer's window.
    roomInStep();
  }
  void TearDown() override {
    leave();
    resetPlayHooks();
    DeskPeerOver::TearDown();
  }
  void leave() {
    g.current.reset();
    g.retired.clear();
    scene_ = nullptr;
  }
  // grace at this level of w1, signed in with her code, in w1.
  void enterAs(int level) {
    leave();
    auto r = ctl_->Post("/__peer/account",
                        json{{"username", "grace"}, {"set", {{"world_roles", {{"w1", level}}}}}}.dump(),
                        "application/json");
    ASSERT_TRUE(r && r->status == 200);
    const std::string code = peer::totpAt(*peer::unbase32(kGraceSecret), peer_->nowMs() / 30000 - 1 + step_++);
    auto s = client_.LoginWith(ctx(), "grace", kGracePassword, code, nullptr);
    ASSERT_TRUE(s) << s.error().text();
    g.sess = {url(), s->Token, "grace"};
    auto me = client_.Me(ctx(), s->Token);
    ASSERT_TRUE(me);
    g.me = *me;
    game::World w;
    w.ID = "w1";
    w.URL = "http://127.0.0.1:" + std::to_string(peer_->worldPort()) + "/w1";
    auto p = newPlayScene(g, w);
    scene_ = p.get();
    g.setScene(std::move(p));
    ASSERT_TRUE(drainUntil([&] { return !scene_->linkIsDown().first && scene_->player(); }));
  }
  welcomeState& wel() { return panelOf(*scene_).wel; }
  // One frame of the editor (its panel loads the list by itself).
  void frame() {
    testing::tick([&] {
      Image img = canvas(g.w, g.h);
      updateWelcome(*scene_);
      drawWelcome(*scene_, g, img);
      last = img;
      endFrame();
    });
  }
  bool settle(const std::function<bool()>& done) {
    return drainUntil([&] {
      if (done()) return true;
      frame();
      return false;
    });
  }
  bool uploaded() { return wel().picMsg == "Added." && wel().picsLoaded; }
  playScene* scene_ = nullptr;
  int step_ = 0;
  Image last;
};

TEST_F(welcomePicsPeer, LevelTwoUploadsTypedAndDroppedInsertsDeletesAndPrunes) {
  enterAs(2);
  ASSERT_TRUE(staffAtLevel(*scene_, 2));
  openWelcomeEditor(*scene_);
  ASSERT_TRUE(settle([&] { return wel().picsLoaded; }));
  EXPECT_TRUE(wel().pics.empty());
  EXPECT_EQ(wel().picMax, 2 << 20) << "the world's allowance as the server gives it";

  // Typed, in quotes as a file manager copies it.
  const std::filesystem::path fixture = std::filesystem::path(QM_PEER_FIXTURES) / "images" / "c0ffee01.png";
  const std::filesystem::path typed = dir_ / "Harbour view.png";
  std::filesystem::copy_file(fixture, typed);
  addPictureFromPath(*scene_, "\"" + typed.string() + "\"");
  EXPECT_EQ(wel().picMsg, "Uploading...");
  ASSERT_TRUE(settle([&] { return uploaded(); })) << wel().picMsg;
  ASSERT_EQ(wel().pics.size(), 1u);
  const std::string first = wel().pics[0].id;
  EXPECT_EQ(wel().edit.text, "\n![Harbour view](img:" + first + ")\n");
  EXPECT_EQ(wel().pics[0].size, int64_t(std::filesystem::file_size(fixture)));
  EXPECT_GT(wel().pics[0].w, 0);

  // Dropped: a JPEG by its bytes, and a GIF named ".png" that the client refuses.
  const std::filesystem::path jpeg = dir_ / "photo.jpeg", gif = dir_ / "anim.png";
  std::ofstream(jpeg, std::ios::binary) << std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11) + std::string(200, '\0');
  std::ofstream(gif, std::ios::binary) << std::string("GIF89a\x01\0\x01\0", 10) + std::string(40, '\0');
  engine::simulateDrop(gif.string());
  frame();
  EXPECT_EQ(wel().picMsg, "Only PNG and JPEG pictures can be added.");
  engine::simulateDrop(jpeg.string());
  frame();
  ASSERT_TRUE(settle([&] { return uploaded() && wel().pics.size() == 2; })) << wel().picMsg;
  std::string second;
  for (const welcomePic& p : wel().pics)
    if (p.id != first) second = p.id;
  ASSERT_FALSE(second.empty());

  // The message uses the first picture once it is saved; "Insert" puts the
  // second's link at the caret.
  wel().edit.text = "See ![harbour](img:" + first + ")";
  saveWelcome(*scene_);
  ASSERT_TRUE(settle([&] { return !wel().saving; }));
  openWelcomeEditor(*scene_);
  ASSERT_TRUE(settle([&] { return wel().picsLoaded; }));
  for (const welcomePic& p : wel().pics) EXPECT_EQ(p.inUse, p.id == first) << p.id;
  ASSERT_TRUE(insertPictureLink(*scene_, "\n![picture](img:" + second + ")\n"));
  EXPECT_EQ(wel().edit.text, "See ![harbour](img:" + first + ")\n![picture](img:" + second + ")\n");
  // The thumbnails come from the world too; the picture shows them once they are in.
  ASSERT_TRUE(settle([&] {
    richHost& host = richOf(*scene_);
    return !host.pic(first).loading && !host.pic(second).loading && wel().picsLoaded;
  }));
  frame();
  testing::saveShot(last, "tutorial/welcome-pictures");

  // Deleting the used one is refused by the server too; the unused one goes.
  askDeletePicture(*scene_, first);
  ASSERT_TRUE(scene_->dlg);
  scene_->dlg->buttons[0].fn();
  scene_->dlg.reset();
  ASSERT_TRUE(settle([&] { return wel().picsLoaded && wel().picBad; }));
  EXPECT_EQ(wel().picMsg, "Images: the welcome message uses this picture");
  EXPECT_EQ(wel().pics.size(), 2u);

  // One more unused picture, then "Delete unused pictures" takes both unused.
  addPictureFromPath(*scene_, typed.string());
  ASSERT_TRUE(settle([&] { return uploaded() && wel().pics.size() == 3; }));
  askPrunePictures(*scene_, 2);
  ASSERT_TRUE(scene_->dlg);
  EXPECT_EQ(scene_->dlg->lines[0], "Delete the 2 pictures that nothing in the game uses?");
  scene_->dlg->buttons[0].fn();
  scene_->dlg.reset();
  ASSERT_TRUE(settle([&] { return wel().picsLoaded && wel().picMsg.starts_with("Deleted"); }));
  EXPECT_EQ(wel().picMsg, "Deleted 2 pictures.");
  ASSERT_EQ(wel().pics.size(), 1u);
  EXPECT_EQ(wel().pics[0].id, first);

  // With the message changed to use none, the last one can be deleted alone.
  wel().edit.text = "No pictures now.";
  saveWelcome(*scene_);
  ASSERT_TRUE(settle([&] { return !wel().saving; }));
  openWelcomeEditor(*scene_);
  ASSERT_TRUE(settle([&] { return wel().picsLoaded; }));
  askDeletePicture(*scene_, first);
  scene_->dlg->buttons[0].fn();
  scene_->dlg.reset();
  ASSERT_TRUE(settle([&] { return wel().picsLoaded && wel().picMsg == "Deleted."; })) << wel().picMsg;
  EXPECT_TRUE(wel().pics.empty());
}

TEST_F(welcomePicsPeer, LevelThreeHasNoButtonAndThePeerRefusesThePictures) {
  enterAs(3);
  EXPECT_FALSE(staffAtLevel(*scene_, 2)) << "no \"Edit welcome message\"";
  // Even asked directly, the world server keeps the pictures to level 2.
  loadPicList(*scene_);
  ASSERT_TRUE(drainUntil([&] { return !wel().picsBusy; }));
  EXPECT_TRUE(wel().picBad);
  EXPECT_EQ(wel().picMsg, "Images: only staff of level 2 manage the pictures");
  EXPECT_FALSE(wel().picsLoaded);
}

}  // namespace
}  // namespace qm::desk
