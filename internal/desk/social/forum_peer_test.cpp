// The empire forum's model against the local peer as ada, the leader of the
// Iron Pact: the opening load and its count, a sub-forum, the last page of a
// long topic, a reply landing there, a late topic answer, search, the log
// and deleting a post.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/social/chat_records.h"
#include "internal/desk/social/forum.h"
#include "internal/desk/social/forum_page.h"
#include "internal/desk/social/forum_testing.h"
#include "internal/desk/social/install.h"
#include "internal/desk/social/mail.h"
#include "internal/desk/social/social.h"
#include "tools/peer/world/server.h"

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

  // A late answer of another topic never shows over the one opened last:
  // checked once both answers have been handled, in whichever order they came.
  countRests();
  forumTopic(*scene_, 101, 1);
  forumTopic(*scene_, 103, forumLastPage);
  ASSERT_TRUE(restsHandled("/api/forum/topic/", 2));
  EXPECT_EQ(f().tdata["topic"]["id"], 103);
  EXPECT_EQ(f().tdata["page"], 3);
  EXPECT_FALSE(canReply(json{{"can_reply", false}}));

  // A reply goes to the topic shown and asks for its last page. A second
  // Post while it is on its way (a double click) posts nothing more.
  const auto replies = [&] {
    int n = 0;
    for (const json& r : peer_->world()->requests())
      n += r.value("method", "") == "POST" && r.value("path", "") == "/w1/api/forum/reply";
    return n;
  };
  f().mode = "reply";
  f().body.text = quoteOf("rook", "We march on {120,88} at dawn.") + "Ready.";
  forumSubmit(*scene_);
  EXPECT_TRUE(f().sending) << "the form's Post is off meanwhile";
  forumSubmit(*scene_);
  EXPECT_EQ(said(), "Reply posted.");
  ASSERT_TRUE(pump([&] { return f().tdata["posts"].size() == 6u; }));
  EXPECT_FALSE(f().sending);
  EXPECT_EQ(replies(), 1);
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

// The pages drawn in the social window's Empire tab as ada, with a picture
// of each view: the framed look unless a test says otherwise.
class forumPages : public forumPeer {
 protected:
  void SetUp() override {
    forumPeer::SetUp();
    g.w = 1280, g.h = 800;
    kit.recording = true;
    phoneStyle = deskFrames = true;
    testing::forumInEmpireTab(*scene_);
  }
  void TearDown() override {
    phoneStyle = deskFrames = false;
    forumPeer::TearDown();
  }
  // One frame of the social window; a click on a label of the last frame when given.
  void draw(const std::string& clickOn = "") {
    int x = -100, y = -100;
    if (!clickOn.empty()) {
      ASSERT_TRUE(kit.noted.contains(clickOn)) << clickOn;
      const rect r = kit.noted[clickOn];
      x = int(r.x + r.w / 2), y = int(r.y + r.h / 2);
    }
    kit.noted.clear();
    mouse = {x, y};
    testing::tick([&] {
      img = canvas(g.w, g.h);
      if (!clickOn.empty()) clickAt(x, y);
      drawSocial(*scene_, g, img);
      endFrame();
    });
  }
  // A picture once the names the page asked for have come.
  void shot(const std::string& name) {
    draw();
    ASSERT_TRUE(pump([&] {
      for (const int64_t id : scene_->asked)
        if (!scene_->owners.contains(id)) return false;
      return true;
    }));
    draw();
    testing::saveShot(img, "social/" + name);
  }
  uint64_t shownTopic() { return chatId(loose::at(loose::at(f().tdata, "topic"), "id")); }
  bool showing(uint64_t topic) {
    return pump([&] { return shownTopic() == topic; });
  }
  Image img;
};

TEST_F(forumPages, ListSubForumTopicComposeSearchAndLog) {
  draw();
  EXPECT_TRUE(f().asked);
  ASSERT_TRUE(pump([&] { return f().loaded; }));
  shot("forum-list");
  for (const char* label : {"Welcome to the Iron Pact", "Rules of the road", "General", "War room", "Mark all read", "Log",
                            "New forum", "New topic"})
    EXPECT_TRUE(kit.noted.contains(label)) << label;
  EXPECT_FALSE(kit.noted.contains("Delete this forum")) << "not at the top level";
  EXPECT_DOUBLE_EQ(kit.noted["War room"].h, 50);

  draw("War room");
  ASSERT_TRUE(pump([&] { return f().data.value("title", "") == "War room"; }));
  shot("forum-sub");
  EXPECT_TRUE(kit.noted.contains("Delete this forum"));
  EXPECT_TRUE(kit.noted.contains("Scouting"));

  // Narrower than 560 px: taller rows with the phrases on a third line.
  testing::forumInEmpireTab(*scene_, 520);
  shot("forum-narrow");
  EXPECT_DOUBLE_EQ(kit.noted["Siege of the north"].h, 64);
  testing::forumInEmpireTab(*scene_);

  draw();
  draw("Siege of the north");
  EXPECT_EQ(f().topic, 103u);
  ASSERT_TRUE(showing(103));
  draw();
  shot("forum-topic");
  EXPECT_TRUE(kit.noted.contains("Quote"));
  EXPECT_TRUE(kit.noted.contains("Delete the topic")) << "the leader deletes any post";
  kit.scroll("soc.empire.forum").y = 330;
  shot("forum-removed");
  kit.scroll("soc.empire.forum").y = 0;

  // Quote replaces the text in the area, and the reply lands on the last page.
  f().body.text = "old words";
  draw();
  draw("Quote");
  EXPECT_EQ(f().mode, "reply");
  EXPECT_TRUE(f().body.text.starts_with("> ")) << f().body.text;
  EXPECT_EQ(f().body.text.find("old words"), std::string::npos);
  f().body.text += "On my way.";
  shot("forum-compose");
  draw("Cancel");
  EXPECT_TRUE(f().mode.empty()) << "Cancel sends nothing";
  draw();
  draw("Reply");
  EXPECT_EQ(f().mode, "reply");
  EXPECT_TRUE(f().body.text.empty());
  f().body.text = "Holding the ford.";
  draw();
  draw("Post");
  EXPECT_EQ(said(), "Reply posted.");
  ASSERT_TRUE(pump([&] { return f().tdata.value("page", 0) == 3; }));
  EXPECT_EQ(f().tpage, forumLastPage);
  EXPECT_EQ(forumPostNumber(f().tdata.value("page", 0), 0), 41);
  EXPECT_EQ(f().tdata["posts"].back()["body"], "Holding the ford.");
  draw();  // the page's height, for the scroll below
  kit.scroll("soc.empire.forum").y = 100000;
  draw();
  EXPECT_TRUE(kit.noted.contains("Edit")) << "the own post";
  kit.scroll("soc.empire.forum").y = 0;

  // The locked topic: the remark on its last page; the leader may still reply.
  // The report flag stands on the others' posts only.
  std::vector<rect> flags;
  playHook.reportMarkAt = [&](playScene&, Image&, rect mark, rect, rect) {
    flags.push_back(mark);
    return false;
  };
  forumTopic(*scene_, 102, 1);
  ASSERT_TRUE(showing(102));
  shot("forum-topic-locked");
  EXPECT_TRUE(kit.noted.contains("Unlock"));
  EXPECT_TRUE(kit.noted.contains("Reply"));
  flags.clear();
  draw();
  EXPECT_EQ(flags.size(), 2u) << "rook's two replies, not ada's opening post";
  playHook.reportMarkAt = nullptr;

  forumSearch(*scene_, "north line");
  ASSERT_TRUE(pump([&] { return f().hits.is_object(); }));
  shot("forum-search");
  f().hits = nullptr;
  forumShow(*scene_, 0, 1);
  ASSERT_TRUE(pump([&] { return f().data.value("title", "") == "Iron Pact"; }));
  draw();
  draw("Log");
  ASSERT_TRUE(pump([&] { return f().log.is_object(); }));
  shot("forum-log");
  f().log = nullptr;

  // New topic, then the flat look of the kit's plain colours.
  draw();
  draw("New topic");
  EXPECT_EQ(f().mode, "topic");
  kit.setValue("forum.title", "Harvest");
  f().body.text = "Bring carts to {120,88}.";
  draw();
  draw("Post");
  EXPECT_EQ(said(), "Topic started.");
  ASSERT_TRUE(pump([&] { return js(loose::at(loose::at(f().tdata, "topic"), "title")) == "Harvest"; }));
  forumTopic(*scene_, 101, 1);
  ASSERT_TRUE(showing(101));
  phoneStyle = deskFrames = false;
  shot("forum-flat");

  // Deleting a forum of the top level's first row returns to the top level.
  forumShow(*scene_, 2, 1);
  ASSERT_TRUE(pump([&] { return f().data.value("title", "") == "War room"; }));
  draw();
  draw("Delete this forum");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  kit.modal->finish(true);
  EXPECT_EQ(said(), "Deleted.");
  ASSERT_TRUE(pump([&] { return f().forum == 0 && f().data.value("title", "") == "Iron Pact"; }));
}

// Late answers: the topic and the list shown are the ones asked for last,
// a reply goes to the topic on the screen, and mail's list and open message
// keep the newest too; a refusal of any code reaches the status line.
TEST_F(forumPages, AnswersOutOfOrderAndRefusalsOfAnyCode) {
  peer::WorldServer& w = *peer_->world();
  countRests();
  draw();
  ASSERT_TRUE(pump([&] { return f().loaded; }));
  const int topics = restsBack("/api/forum/topic/");
  w.holdRoute("/api/forum/topic/", 1, "GET");
  forumTopic(*scene_, 101, 1);
  ASSERT_TRUE(w.waitUntil([&] { return w.heldRoutes() == 1; }, std::chrono::seconds(20)));
  forumTopic(*scene_, 102, 1);
  ASSERT_TRUE(showing(102));
  w.releaseRoutes();
  ASSERT_TRUE(restsHandled("/api/forum/topic/", topics + 2)) << "the late answer has come and been handled";
  EXPECT_EQ(shownTopic(), 102u) << "the late answer of 101 is dropped";

  // While the answer of the topic opened last is on its way, the page waits
  // instead of showing the one before, so Reply can only be the shown topic's.
  w.holdRoute("/api/forum/topic/", 1, "GET");
  draw();
  forumTopic(*scene_, 103, 1);
  draw();
  EXPECT_FALSE(kit.noted.contains("Reply")) << "no Reply under another topic's posts";
  EXPECT_FALSE(kit.noted.contains("Unlock"));
  // Released only once the request is held: one still on its way would be
  // held after the release and never answered.
  ASSERT_TRUE(w.waitUntil([&] { return w.heldRoutes() == 1; }, std::chrono::seconds(20)));
  w.releaseRoutes();
  ASSERT_TRUE(showing(103));
  draw();
  draw("Reply");
  f().body.text = "To the north.";
  forumSubmit(*scene_);
  EXPECT_EQ(said(), "Reply posted.");
  json sent;
  for (const json& r : w.requests())
    if (r.value("path", "") == "/w1/api/forum/reply") sent = r["body"];
  EXPECT_EQ(sent.value("topic", 0), 103);
  ASSERT_TRUE(pump([&] { return f().tdata.value("page", 0) == 3; })) << "the reply's topic, on its last page";

  // The list: the forum asked for last is the one kept.
  const int lists = restsBack("/api/forum?");
  w.holdRoute("/api/forum", 1, "GET");
  forumShow(*scene_, 2, 1);
  ASSERT_TRUE(w.waitUntil([&] { return w.heldRoutes() == 1; }, std::chrono::seconds(20)));
  forumShow(*scene_, 3, 1);
  ASSERT_TRUE(pump([&] { return f().data.value("title", "") == "Scouting"; }));
  w.releaseRoutes();
  ASSERT_TRUE(restsHandled("/api/forum?", lists + 2));
  EXPECT_EQ(f().data.value("title", ""), "Scouting");

  // Mail: a late message and a late page never replace the newer ones.
  mailTab& m = mailOf(*scene_);
  mailLoad(*scene_, "inbox", 1);
  ASSERT_TRUE(pump([&] { return m.loaded && m.data["messages"].size() > 2; }));
  const uint64_t a = m.data["messages"][0]["id"], b = m.data["messages"][1]["id"];
  const int pages = restsBack("/api/messages?");
  w.holdRoute("/api/messages", 1, "GET");
  mailLoad(*scene_, "inbox", 2);
  ASSERT_TRUE(w.waitUntil([&] { return w.heldRoutes() == 1; }, std::chrono::seconds(20)));
  mailLoad(*scene_, "inbox", 3);
  ASSERT_TRUE(pump([&] { return m.data.value("page", 0) == 3; }));
  w.releaseRoutes();
  ASSERT_TRUE(restsHandled("/api/messages?", pages + 2));
  EXPECT_EQ(m.data.value("page", 0), 3);
  const std::string one = "/api/messages/" + std::to_string(a);
  const int reads = restsBack(one);
  w.holdRoute("/api/messages/", 1, "GET");
  mailRead(*scene_, a);
  ASSERT_TRUE(w.waitUntil([&] { return w.heldRoutes() == 1; }, std::chrono::seconds(20)));
  mailRead(*scene_, b);
  ASSERT_TRUE(pump([&] { return m.open.is_object() && chatId(m.open["id"]) == b; }));
  w.releaseRoutes();
  ASSERT_TRUE(restsHandled(one, reads + 1)) << "the late message has come and been handled";
  EXPECT_EQ(chatId(m.open["id"]), b) << "the late message is dropped";

  // Refusals with any code: the sentence on the status line, the form kept.
  w.refuseRoute("/api/forum/reply", 409, "topic_locked", "world: the topic was locked meanwhile", 1, "POST");
  f().mode = "reply";
  f().body.text = "Still here.";
  forumSubmit(*scene_);
  EXPECT_EQ(said(), "The topic was locked meanwhile");
  EXPECT_EQ(f().mode, "reply");
  EXPECT_EQ(f().body.text, "Still here.");
  w.refuseRoute("/api/forum/topic/", 503, "busy", "", 1, "GET");
  forumTopic(*scene_, 101, 1);
  EXPECT_FALSE(said().empty());
  EXPECT_TRUE(socialOf(*scene_).bad);
}

}  // namespace
}  // namespace qm::desk
