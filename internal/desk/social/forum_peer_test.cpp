// The empire forum's model against the local peer as ada, the leader of the
// Iron Pact: the opening load and its count, a sub-forum, the last page of a
// long topic, a reply landing there, a late topic answer, search, the log
// and deleting a post.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/social/forum.h"
#include "internal/desk/social/install.h"
#include "internal/desk/social/social.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class forumPeer : public testing::adaWorldPeer {
 protected:
  void SetUp() override {
    resetPlayHooks();
    installSocial();
    adaWorldPeer::SetUp();
  }
  void TearDown() override {
    adaWorldPeer::TearDown();
    resetPlayHooks();
  }
  forumTab& f() { return forumOf(*scene_); }
  std::string said() {
    socialOf(*scene_).msg.clear();
    pump([&] { return !socialOf(*scene_).msg.empty(); });
    return socialOf(*scene_).msg;
  }
};

TEST_F(forumPeer, ListsTopicsRepliesSearchAndTheLog) {
  panelOf(*scene_).attn.forumUnread = 0;
  forumOpened(*scene_);
  ASSERT_TRUE(pump([&] { return f().loaded; }));
  EXPECT_EQ(panelOf(*scene_).attn.forumUnread, 3);
  EXPECT_TRUE(f().data["can_moderate"]);
  forumShow(*scene_, 2, 1);
  ASSERT_TRUE(pump([&] { return f().data.value("title", "") == "War room"; }));
  panelOf(*scene_).attn.forumUnread = 7;
  forumShow(*scene_, 3, 1);
  ASSERT_TRUE(pump([&] { return f().data.value("title", "") == "Scouting"; }));
  EXPECT_EQ(panelOf(*scene_).attn.forumUnread, 7) << "a sub-forum leaves the count";

  // A late answer of another topic never shows over the one opened last.
  forumTopic(*scene_, 101, 1);
  forumTopic(*scene_, 103, forumLastPage);
  ASSERT_TRUE(pump([&] { return f().tdata.contains("topic") && f().tdata["topic"].value("id", 0) == 103; }));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  pump([&] { return std::chrono::steady_clock::now() >= until; });
  EXPECT_EQ(f().tdata["topic"]["id"], 103);
  EXPECT_EQ(f().tdata["page"], 3);
  EXPECT_FALSE(canReply(json{{"can_reply", false}}));

  // A reply goes to the topic shown and asks for its last page.
  f().mode = "reply";
  f().body.text = quoteOf("rook", "We march on {120,88} at dawn.") + "Ready.";
  forumSubmit(*scene_);
  EXPECT_EQ(said(), "Reply posted.");
  ASSERT_TRUE(pump([&] { return f().tdata["posts"].size() == 6u; }));
  EXPECT_EQ(f().tpage, forumLastPage);
  EXPECT_EQ(f().tdata["posts"].back()["body"], "> rook wrote:\n> We march on {120,88} at dawn.\n\nReady.");
  EXPECT_TRUE(f().body.text.empty());
  // A link is refused with its dialog; the form keeps its text.
  f().mode = "reply";
  f().body.text = "see www.example.com";
  forumSubmit(*scene_);
  ASSERT_TRUE(pump([&] { return scene_->dlg != nullptr; }));
  EXPECT_EQ(f().body.text, "see www.example.com");
  scene_->dlg.reset();

  forumSearch(*scene_, "north line");
  ASSERT_TRUE(pump([&] { return f().hits.is_object(); }));
  EXPECT_EQ(f().query, "north line");
  EXPECT_EQ(f().hits["hits"].size(), 43u);
  forumLogLoad(*scene_);
  ASSERT_TRUE(pump([&] { return f().log.is_object(); }));
  ASSERT_EQ(f().log["log"].size(), 2u);
  EXPECT_EQ(forumLogText(f().log["log"][1]), "ada deleted the forum \"Old news\"; its 1 topic or forum moved up.");

  const uint64_t mine = f().tdata["posts"].back()["id"];
  bool after = false;
  forumDelete(*scene_, mine, "this post", [&] { after = true; });
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  kit.modal->finish(true);
  EXPECT_EQ(said(), "Deleted.");
  EXPECT_TRUE(after);
}

}  // namespace
}  // namespace qm::desk
