// The Emoji tab against the local peer: the list with its previews;
// uploads by a typed path and by dropped files, one request at a time; the
// local refusals that send nothing; a row's flags, code, size, original
// picture and delete; the chat's sizes and pictures following each reply;
// and a world moderator refused by the tab and by the peer.
#include <filesystem>
#include <fstream>
#include <set>
#include <iterator>

#include <gtest/gtest.h>

#include "engine/input.h"
#include "internal/desk/console/items/emoji.h"
#include "internal/desk/console/items/items_testing.h"
#include "internal/desk/kit/emoji_net.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class emojiTabTest : public testing::itemsPeerTest {
 protected:
  void TearDown() override {
    // No download of this peer outlives the test, and the chat's tables are
    // as they were.
    stopEmojiFetches();
    setEmojiWorld("");
    setEmojiOverrides({});
    setEmojiLarge({});
    itemsPeerTest::TearDown();
  }
  emojiTab& tab() { return *console().emoji; }
  std::filesystem::path files() const { return dir_ / "pictures"; }
  void openEmoji() {
    console().openTab(tabEmoji);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(tab().data) << tab().err;
  }
  void press(const std::string& note) { pressIn("em", note); }
  // A frame that sees the files dropped since the last one, then a tick
  // that forgets them, as the next frame of the window would.
  void dropFrame() {
    testing::tick([&] { frame(); });
    testing::tick([] {});
  }
  void shotAs(const char* name) { shot((std::string("console/items/") + name).c_str()); }
  // The tab's entry of that name; null when the list has none.
  json entry(const std::string& name) {
    for (const json& e : (*tab().data)["emoji"])
      if (e["name"] == name) return e;
    return json();
  }
  static std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // A file of the test's own folder with these bytes.
  std::string put(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(files());
    const auto p = files() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // The fixtures' PNG (12 × 10) and the peer's animated GIF of castle_flag (3 frames).
  static std::string png() { return readAll(std::filesystem::path(QM_PEER_FIXTURES) / "emoji" / "leaf.png"); }
  std::string gif() {
    auto r = ctl_->Get("/api/emoji/castle_flag");
    return r && r->status == 200 ? r->body : std::string();
  }
  // The last change the peer accepted; null when none.
  json lastChange() {
    const json c = changes();
    return c.empty() ? json() : c.back();
  }
  json posts() { return requestsTo("POST", "/api/admin/emoji"); }
  // The emoji changes the peer accepted, oldest first.
  json changes() {
    json out = json::array();
    for (const json& w : writes())
      if (w.value("path", "") == "/api/admin/emoji") out.push_back(w["body"]);
    return out;
  }
  // The colour at the middle of a row's picture box.
  engine::Color previewAt(const std::string& name) {
    kit.noted.clear();
    frame();
    const rect r = kit.noted["emoji.picture." + name];
    EXPECT_GT(r.w, 0) << name;
    return screen.at(int(r.x + r.w / 2), int(r.y + r.h / 2));
  }
  const emojiPic* waitPic(const std::string& name) {
    const emojiPic* p = nullptr;
    drainUntil([&] {
      frame();
      return (p = customPic(name)) != nullptr;
    });
    return p;
  }
};

TEST_F(emojiTabTest, TheListShowsEveryEmojiWithAnimatedPreviewsAndFeedsTheChat) {
  asSigrid();
  openEmoji();
  EXPECT_EQ(entry("castle_flag")["animated"], true);
  EXPECT_EQ(entry("smile")["custom"], false);
  // The chat's size table comes from the list: an exact box, a picture
  // size, a built-in under its stem; the default sizes are left out.
  EXPECT_EQ(sizeOfEmoji("big_hug").w, 40);
  EXPECT_TRUE(sizeOfEmoji("crown_gold").source);
  EXPECT_EQ(sizeOfEmoji("s:1f44d").h, 24);
  EXPECT_EQ(sizeOfEmoji("castle_flag").w, 0);

  // The previews are the chat's own pictures: the flag's three frames.
  const emojiPic* flag = waitPic("castle_flag");
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->frames.size(), 3u);
  ASSERT_NE(waitPic("leaf"), nullptr);
  const engine::Color on = previewAt("leaf");
  EXPECT_NEAR(on.r, 40, 8);
  EXPECT_NEAR(on.g, 180, 8);
  // A still GIF fills its box as the PNG does, not as one dot in a corner.
  ASSERT_NE(waitPic("crown_gold"), nullptr);
  const engine::Color crown = previewAt("crown_gold");
  EXPECT_NEAR(crown.r, 230, 8);
  EXPECT_NEAR(crown.g, 190, 8);
  EXPECT_NEAR(crown.b, 60, 8);
  shotAs("emoji");

  // The filter matches any part of the name; one that matches nothing says so.
  kit.setValue("em.q", " FLA ");
  kit.noted.clear();
  frame();
  EXPECT_GT(kit.noted["emoji.picture.castle_flag"].w, 0);
  EXPECT_EQ(kit.noted.count("emoji.picture.leaf"), 0u);
  kit.setValue("em.q", "");
}

// A picture the server took by its header but whose blocks do not read
// shows a mark in its box, where one still on its way shows nothing.
TEST_F(emojiTabTest, APictureThatCannotBeReadShowsAMark) {
  asSigrid();
  openEmoji();
  const std::string cut = std::string("GIF89a\x08\x00\x08\x00\x80\x00\x00", 13) + std::string(6, '\x7F');
  kit.setValue("em.path", put("cut.gif", cut));
  kit.setValue("em.name", "cut_pic");
  press("emoji.upload");
  ASSERT_TRUE(idle());
  ASSERT_EQ(tab().msg, "Uploaded :cut_pic:.");
  kit.setValue("em.q", "_pi");  // its row and leaf's in sight
  drainUntil([&] {
    frame();
    return customPicFailed("cut_pic");
  });
  ASSERT_TRUE(customPicFailed("cut_pic"));
  kit.noted.clear();
  frame();
  const rect mark = kit.noted["emoji.unreadable.cut_pic"];
  ASSERT_GT(mark.w, 0);
  const engine::Color edge = screen.at(int(mark.x) + 1, int(mark.y + mark.h / 2));
  EXPECT_NEAR(edge.r, colBad.r, 8);
  EXPECT_NEAR(edge.g, colBad.g, 8);
  EXPECT_NEAR(edge.b, colBad.b, 8);
  shotAs("emoji-unreadable");
  kit.setValue("em.q", "");
  kit.noted.clear();
  drainUntil([&] {
    frame();
    return customPic("crown_gold") != nullptr;
  });
  EXPECT_EQ(kit.noted.count("emoji.unreadable.crown_gold"), 0u);
}

TEST_F(emojiTabTest, UploadsByATypedPathAndByADroppedFileThenReplaceATakenName) {
  asSigrid();
  openEmoji();
  // A quoted path with blanks around it; the typed name in capitals.
  const std::string hat = put("party hat.gif", gif());
  ASSERT_GT(std::filesystem::file_size(hat), 0u);
  kit.setValue("em.path", "  \"" + hat + "\"  ");
  kit.setValue("em.name", " Party ");
  press("emoji.upload");
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, "Uploaded :party:.");
  EXPECT_FALSE(tab().bad);
  EXPECT_EQ(kit.value("em.path"), "");
  EXPECT_EQ(kit.value("em.name"), "");
  EXPECT_EQ(entry("party")["animated"], true);
  EXPECT_EQ(lastChange()["action"], "add");

  // A dropped "My Smile!.PNG" goes under my_smile with the premium box.
  kit.setCheck("em.prem", true);
  engine::simulateDrop(put("My Smile!.PNG", png()));
  dropFrame();
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, "Uploaded :my_smile:.");
  EXPECT_EQ(entry("my_smile")["premium"], true);
  kit.setCheck("em.prem", false);

  // The same name again replaces the picture and raises its version, and
  // the login server serves the new bytes.
  const std::string before = entry("my_smile")["ver"];
  kit.setValue("em.path", put("other.gif", gif()));
  kit.setValue("em.name", "my_smile");
  press("emoji.upload");
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, "The picture of :my_smile: was replaced.");
  EXPECT_EQ(lastChange()["action"], "replace");
  EXPECT_NE(entry("my_smile")["ver"], before);
  auto served = ctl_->Get("/api/emoji/my_smile");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->body, gif());
  // A built-in name takes the picture as its own.
  kit.setValue("em.path", put("s.png", png()));
  kit.setValue("em.name", "smile");
  press("emoji.upload");
  ASSERT_TRUE(idle());
  EXPECT_EQ(lastChange()["action"], "replace");
  EXPECT_EQ(entry("smile")["override"], true);
}

// Signed in without two-factor, the emoji are read but not changed: Upload
// and the rows' changes are greyed with the server's sentence, drawn once
// under the upload form; a drop or a click on a tick sends nothing, and the
// typed path and name stay.
TEST_F(emojiTabTest, WithoutTwoFactorNothingIsSentAndTheReasonIsShown) {
  smallWindow();
  as("mira", testing::kMiraPassword, nullptr);
  ASSERT_FALSE(console().twoFactor);
  openEmoji();
  const std::string path = put("hat.png", png());
  kit.setValue("em.path", path);
  kit.setValue("em.name", "hat");
  for (const char* note : {"emoji.upload", "Enabled: smile", "Rezor Uzevaza: smile", "emoji.edit.smile",
                           "emoji.size.smile", "emoji.pic.smile"}) {
    press(note);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(kit.modal) << note;
  }
  engine::simulateDrop(put("drop.png", png()));
  dropFrame();
  ASSERT_TRUE(idle());
  EXPECT_TRUE(posts().empty());
  EXPECT_EQ(kit.value("em.path"), path);
  EXPECT_EQ(kit.value("em.name"), "hat");
  EXPECT_EQ(entry("smile")["disabled"], false);
  EXPECT_TRUE(kit.checks["emoji.on.smile"]) << "the tick shows the server's state";
  kit.scroll("em").y = 0;
  expectOnceInView("Turn on two-factor sign-in before you change anything here.");
  shotAs("emoji-refused-without-two-factor");
}

// Each dropped file is sent at once; a change's completion clears busy and
// its answer replaces the list.
TEST_F(emojiTabTest, ThreeDropsAreSentAtOnceAndEachAnswerIsTaken) {
  asSigrid();
  openEmoji();
  script({{"path", "/api/admin/emoji"}, {"method", "POST"}, {"answer", "stall"}, {"delay_ms", 200}, {"times", 3}});
  forgetRequests();
  for (const char* n : {"one.png", "two.png", "three.png"}) engine::simulateDrop(put(n, png()));
  dropFrame();
  EXPECT_TRUE(tab().busy);
  EXPECT_EQ(console().pending, 3) << "all three on their way";
  ASSERT_TRUE(idle());
  EXPECT_FALSE(tab().busy);
  const json got = changes();
  ASSERT_EQ(got.size(), 3u);
  std::set<std::string> names;
  for (const json& c : got) names.insert(c["name"].get<std::string>());
  EXPECT_EQ(names, (std::set<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(tab().msg.starts_with("Uploaded :")) << tab().msg;
  openEmoji();  // the answers came in any order: a load shows all three
  for (const char* n : {"one", "two", "three"}) EXPECT_TRUE(entry(n).is_object()) << n;
}

TEST_F(emojiTabTest, WhatIsEmptyOrTooBigIsRefusedUnsentAndTheServerJudgesTheRest) {
  asSigrid();
  openEmoji();
  std::string big = png();
  big.resize(emojiUploadMax + 1, '\0');
  const struct {
    std::string path;
    const char* msg;
  } typed[] = {
      {"   ", "Type the path of a picture file, or drop one on the window."},
      {"\"\"", "Type the path of a picture file, or drop one on the window."},
      {(files() / "missing.png").string(), "That file could not be read."},
      {files().string(), "That file could not be read."},
      {put("big.png", big), "A picture is a PNG, JPEG or GIF of at most 256 KB."},
      {put("empty.png", ""), "A picture is a PNG, JPEG or GIF of at most 256 KB."},
  };
  for (const auto& c : typed) {
    kit.setValue("em.path", c.path);
    press("emoji.upload");
    EXPECT_EQ(tab().msg, c.msg) << c.path;
    EXPECT_TRUE(tab().bad) << c.path;
    if (std::string_view(c.msg) == "That file could not be read.") {
      EXPECT_EQ(kit.value("em.path"), c.path) << "a path that could not be read stays to be mended";
    }
  }
  // Enter in the path box uploads the same way; what is a picture is the
  // login server's to judge.
  kit.setValue("em.path", put("notes.png", "just some text, not a picture"));
  kit.focusOn("em.path");
  enter();
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, "A picture is a PNG, JPEG or GIF.");
  EXPECT_TRUE(tab().bad);
  kit.focus.clear();
  shotAs("emoji-upload-error");

  // Dropped: a folder is skipped, the big one named.
  std::filesystem::create_directory(files() / "folder.png");
  engine::simulateDrop((files() / "folder.png").string());
  engine::simulateDrop((files() / "big.png").string());
  dropFrame();
  EXPECT_EQ(tab().msg, "big.png: a picture is at most 256 KB.");
  EXPECT_TRUE(idle());
  EXPECT_EQ(posts().size(), 1u) << "only the text, which the server refused";

  // Exactly 256 KB is sent.
  std::string full = png();
  full.resize(emojiUploadMax, '\0');
  engine::simulateDrop(put("full.png", full));
  dropFrame();
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, "Uploaded :full:.");
  EXPECT_EQ(entry("full")["size"], emojiUploadMax);
}

TEST_F(emojiTabTest, FlagsCodeSizeResetAndDeleteEachSendOneChange) {
  asSigrid();
  openEmoji();
  press("Rezor Uzevaza: crown_gold");
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, ":crown_gold: now needs Rezor Uzevaza.");
  EXPECT_EQ(entry("crown_gold")["premium"], true);
  EXPECT_EQ(lastChange(), json({{"action", "flag"}, {"name", "crown_gold"}, {"premium", true}}));

  ASSERT_NE(waitPic("leaf"), nullptr);
  const engine::Color on = previewAt("leaf");
  press("Enabled: leaf");
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, ":leaf: is switched off.");
  EXPECT_EQ(lastChange(), json({{"action", "flag"}, {"name", "leaf"}, {"disabled", true}}));
  // The answer stands under the row that asked, in view, not above the list.
  const rect said = boxOf(tab().msg), row = kit.noted["emoji.edit.leaf"];
  ASSERT_GT(said.w, 0);
  EXPECT_GT(said.y, row.y);
  EXPECT_LT(said.y, row.y + row.h + 30);
  EXPECT_LT(said.y + said.h, g.h);
  const engine::Color off = previewAt("leaf");
  EXPECT_LT(off.g, on.g * 0.6) << "a switched-off emoji's picture is dimmed";
  shotAs("emoji-off");
  press("Enabled: leaf");
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, ":leaf: is enabled again.");

  // The code: blanks, then colons dropped, lower case; empty goes back to the name.
  press("emoji.edit.leaf");
  ASSERT_TRUE(kit.modal);
  kit.setValue("modal.input", "  :Party_Hat:  ");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(lastChange()["action"], "code");
  EXPECT_EQ(entry("leaf")["code"], "party_hat");
  EXPECT_EQ(tab().msg, "The code is now :party_hat:.");
  kit.scroll("em").y = 0;
  shotAs("emoji-code-done");
  press("emoji.edit.leaf");
  ASSERT_TRUE(kit.modal);
  EXPECT_NE(kit.modal->text.find("The code of :party_hat:"), std::string::npos);
  kit.setValue("modal.input", "");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, "The code is now :leaf:.");

  // The size: 64 × 32 is sent as custom and reaches the chat; 7 is refused unsent.
  press("emoji.size.big_hug");
  ASSERT_TRUE(kit.modal);
  kit.setValue("modal.input", "64 \xC3\x97 32");
  shotAs("emoji-size-dialog");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(lastChange(),
            json({{"action", "size"}, {"name", "big_hug"}, {"mode", "custom"}, {"w", 64}, {"h", 32}}));
  EXPECT_EQ(tab().msg, ":big_hug: is drawn at exactly 64 x 32 pixels.");
  EXPECT_EQ(sizeOfEmoji("big_hug").w, 64);
  EXPECT_EQ(sizeOfEmoji("big_hug").h, 32);
  // The login server's public list, from which every player's chat takes
  // its sizes, has the new box too.
  auto pub = ctl_->Get("/api/emoji");
  ASSERT_TRUE(pub);
  const json list = json::parse(pub->body);
  for (const json& e : list["emoji"])
    if (e["name"] == "big_hug") {
      EXPECT_EQ(e["dw"], 64);
    }
  const size_t sent = posts().size();
  press("emoji.size.big_hug");
  ASSERT_TRUE(kit.modal);
  kit.setValue("modal.input", "7");
  kit.modal->finish(true);
  EXPECT_EQ(tab().msg, "A size is default, source, or width x height in pixels, each side 8 to 256 (for example 48x48).");
  EXPECT_TRUE(idle());
  EXPECT_EQ(posts().size(), sent);
  EXPECT_TRUE(tab().bad);
  kit.scroll("em").y = 0;
  shotAs("emoji-size-refused");
  press("emoji.size.big_hug");
  kit.setValue("modal.input", "source");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, ":big_hug: is drawn at the size of its picture.");
  EXPECT_TRUE(sizeOfEmoji("big_hug").source);

  // A built-in emoji with its own picture goes back to the original.
  press("emoji.reset.thumbs_up");
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, ":thumbs_up: has its original picture again.");
  EXPECT_EQ(entry("thumbs_up")["override"], false);
  EXPECT_EQ(kit.noted.count("emoji.delete.thumbs_up"), 0u) << "a built-in one is never deleted";

  // Delete asks first, as a danger.
  press("emoji.delete.torch");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  EXPECT_EQ(kit.modal->text, "Delete the emoji :torch: ?\n\nIts picture is removed. Lines that already use it show a gap.");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, "Deleted :torch:.");
  EXPECT_TRUE(entry("torch").is_null());
  auto gone = ctl_->Get("/api/emoji/torch");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404);
}

TEST_F(emojiTabTest, ANewPictureByItsDialogReachesTheChat) {
  asSigrid();
  openEmoji();
  const emojiPic* old = waitPic("castle_flag");
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(old->frames.size(), 3u);
  press("emoji.pic.castle_flag");
  ASSERT_TRUE(kit.modal);
  kit.setValue("modal.input", " \"" + put("flag.png", png()) + "\" ");
  kit.modal->finish(true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().msg, "The picture of :castle_flag: was replaced.");
  EXPECT_EQ(lastChange()["premium"], false);
  // The raised version drops the chat's picture; the new one comes.
  const emojiPic* now = nullptr;
  ASSERT_TRUE(drainUntil([&] {
    frame();
    now = customPic("castle_flag");
    return now && now->frames.size() == 1;
  }));
  EXPECT_EQ(now->frames[0].width(), 12);

  // An unreadable path sends nothing.
  press("emoji.pic.castle_flag");
  ASSERT_TRUE(kit.modal);
  kit.setValue("modal.input", "   ");
  kit.modal->finish(true);
  EXPECT_EQ(tab().msg, "That file could not be read.");
  EXPECT_TRUE(tab().bad);
}

TEST_F(emojiTabTest, AWorldModeratorIsRefusedByTheTabAndByThePeer) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  console().openTab(tabEmoji);
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().err, "This needs full staff rights.");
  kit.noted.clear();
  frame();
  EXPECT_GT(kit.noted["emoji.retry"].w, 0);

  httplib::Client c("127.0.0.1", peer_->port());
  const json add = {{"action", "add"}, {"name", "sneaky"}, {"premium", false}, {"data_b64", "R0lGODlh"}};
  auto r = c.Post("/api/admin/emoji", {{"Authorization", "Bearer " + g.sess.Token}}, add.dump(), "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(json::parse(r->body)["error"], "forbidden");
  EXPECT_EQ(changes().size(), 0u);
}

}  // namespace
}  // namespace qm::desk
