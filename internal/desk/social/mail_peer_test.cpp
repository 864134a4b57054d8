// The Messages tab against the local peer as ada in w1: pages and filters,
// reading (the unread count follows), claiming a reward and a partial
// claim, answering, the refusal dialogs, empire mail, blocking, deleting
// the read messages, late answers, and a picture of each view.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

#include "core/game/player.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/social/install.h"
#include "internal/desk/social/mail.h"
#include "internal/desk/social/social.h"
#include "tools/peer/world/server.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class mailPeer : public testing::adaWorldPeer {
 protected:
  void SetUp() override {
    resetPlayHooks();
    installSocial();
    adaWorldPeer::SetUp();
    g.w = 1280, g.h = 800;
    kit.recording = true;
  }
  void TearDown() override {
    adaWorldPeer::TearDown();
    resetPlayHooks();
  }
  mailTab& mail() { return mailOf(*scene_); }
  const socialState& soc() { return socialOf(*scene_); }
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
  void shot(const std::string& name) {
    draw();
    testing::saveShot(img, "social/" + name);
  }
  bool listed(int page = 0) {
    return pump([&] { return mail().loaded && (page == 0 || mail().data.value("page", 0) == page); });
  }
  // The id of the listed message with this title.
  uint64_t idOf(const std::string& title) {
    for (const json& e : mail().data["messages"])
      if (e.value("title", "") == title) return e.value("id", uint64_t{0});
    return 0;
  }
  void open(const std::string& title) {
    pump([&] { return idOf(title) != 0; });
    const uint64_t id = idOf(title);
    ASSERT_NE(id, 0u) << title;
    mailRead(*scene_, id);
    ASSERT_TRUE(pump([&] { return mail().open.is_object() && mail().open.value("id", uint64_t{0}) == id; }));
  }
  // Waits for the status line to say something.
  std::string said() {
    socialOf(*scene_).msg.clear();
    pump([&] { return !soc().msg.empty(); });
    return soc().msg;
  }
  int unread() { return scene_->player() ? scene_->player()->Unread : -1; }
  Image img;
};

TEST_F(mailPeer, PagesFiltersReadingAndTheUnreadCount) {
  ASSERT_TRUE(pump([&] { return unread() > 0; }));
  const int before = unread();
  openSocial(*scene_, 1);
  ASSERT_TRUE(listed());
  EXPECT_EQ(mail().data["total"], 32);
  EXPECT_EQ(mail().data["pages"], 3);
  ASSERT_EQ(mail().data["messages"].size(), 12u);
  EXPECT_EQ(mail().data["messages"][0]["title"], "Trade?") << "the newest first";
  draw();
  shot("mail-inbox");

  // The filters: the search text (spaces as "+"), the kind, unread only.
  kit.setValue("mail.q", "caravan report 1");
  mailLoad(*scene_, "inbox", 1);
  ASSERT_TRUE(pump([&] { return mail().data.value("total", 0) == 11; }));
  bool searched = false;
  for (const json& r : peer_->world()->requests())
    searched = searched || r.value("query", "").find("&q=caravan+report+1") != std::string::npos;
  EXPECT_TRUE(searched) << "the words joined by \"+\"";
  kit.setValue("mail.q", "");
  mailLoad(*scene_, "inbox", 1);
  ASSERT_TRUE(pump([&] { return mail().data.value("total", 0) == 32; }));
  mail().kind = "system";
  mailLoad(*scene_, "inbox", 1);
  ASSERT_TRUE(pump([&] { return mail().data.value("total", 0) == 5; }));
  mail().kind.clear();
  mail().unread = true;
  mailLoad(*scene_, "inbox", 1);
  ASSERT_TRUE(pump([&] { return mail().data.value("total", 0) == before; }));
  EXPECT_EQ(mail().data["unread"], before);
  // In the sent box the filter stays on the request, and its button is off.
  mailLoad(*scene_, "sent", 1);
  ASSERT_TRUE(pump([&] { return mail().box == "sent" && mail().data.value("total", -1) == 1; }))
      << "the sent copy not read yet";
  mail().unread = false;
  mailLoad(*scene_, "sent", 1);
  ASSERT_TRUE(pump([&] { return mail().data.value("total", 0) == 2; }));
  open("Iron for wood");
  draw();
  shot("mail-sent");

  // Reading a message drops the count; no separate read mark goes out.
  mailLoad(*scene_, "inbox", 1);
  ASSERT_TRUE(listed());
  open("Trade?");
  ASSERT_TRUE(pump([&] { return unread() == before - 1; }));
  for (const json& r : peer_->world()->requests())
    EXPECT_NE(r.value("path", ""), "/w1/api/messages/mark") << "reading marks nothing itself";

  // Late answers: only the newest page request applies, checked once both
  // answers have been handled.
  countRests();
  mailLoad(*scene_, "inbox", 3);
  mailLoad(*scene_, "inbox", 2);
  ASSERT_TRUE(restsHandled("/api/messages?", 2));
  EXPECT_EQ(mail().data["page"], 2);
}

TEST_F(mailPeer, ClaimsPartialClaimsAndDeletingWaitsForTheReward) {
  openSocial(*scene_, 1);
  ASSERT_TRUE(listed());
  open("Your season reward");
  draw();
  shot("mail-reward");
  const uint64_t id = mail().open["id"];
  auto claims = [&] {
    size_t n = 0;
    for (const json& r : peer_->world()->requests()) n += r.value("path", "") == "/w1/api/messages/claim";
    return n;
  };
  mailClaim(*scene_, id);
  ASSERT_TRUE(pump([&] { return !mail().claimNote.empty() && mail().open["reward"].value("qmc_done", false); }));
  EXPECT_EQ(mail().claimNote, "You received: 1,200 food, 50 gold, 2 x Oak shield, 1,500 QMC.");
  EXPECT_FALSE(mail().claimBad);
  EXPECT_EQ(claims(), 1u);
  // Nothing blocks a second click while a claim runs: each sends its claim,
  // and the note tells the answer that came last.
  countRests();
  mailClaim(*scene_, id);
  mailClaim(*scene_, id);
  ASSERT_TRUE(restsHandled("/api/messages/claim", 2));
  EXPECT_EQ(claims(), 3u);
  EXPECT_EQ(mail().claimNote, "You claimed the resources already. You claimed the items already. You claimed the qmc already.");
  EXPECT_TRUE(mail().claimBad);

  // Part of the banner reward is held back: the note says what came and why not.
  mailLoad(*scene_, "inbox", 1);
  ASSERT_TRUE(listed());
  open("Banner reward");
  bool deletable = true;
  for (const mailAction& a : mailActions(*scene_, mail().open))
    if (a.id == "delete") deletable = a.enabled;
  EXPECT_FALSE(deletable);
  mailClaim(*scene_, mail().open["id"]);
  ASSERT_TRUE(restsHandled("/api/messages/claim", 3));
  EXPECT_EQ(mail().claimNote, "You received: 10 QMC. You claimed the resources already. Your item store is full.");
  draw();
  shot("mail-reward-note");
  // The note belongs to that message only.
  open("Your season reward");
  draw();
  EXPECT_FALSE(kit.noted.contains(mail().claimNote));
}

TEST_F(mailPeer, AnsweringRefusalsEmpireMailAndAnnouncements) {
  openSocial(*scene_, 1);
  ASSERT_TRUE(listed());
  open("Trade?");
  for (mailAction& a : mailActions(*scene_, mail().open))
    if (a.id == "reply") a.run();
  EXPECT_EQ(kit.value("mail.title"), "Re: Trade?");
  // A link is refused with its dialog; the composer keeps the text.
  mail().body.text = "See www.example.com tomorrow";
  mailSend(*scene_);
  ASSERT_TRUE(pump([&] { return scene_->dlg != nullptr; }));
  EXPECT_EQ(scene_->dlg->title, "Message not sent");
  EXPECT_TRUE(mail().compose);
  EXPECT_EQ(mail().body.text, "See www.example.com tomorrow");
  scene_->dlg.reset();
  draw();
  shot("mail-compose");
  mail().body.text = "Iron at dawn.";
  mailSend(*scene_);
  EXPECT_EQ(said(), "Message sent.");
  ASSERT_TRUE(pump([&] { return mail().box == "sent" && mail().data.value("total", 0) == 3; }));
  EXPECT_EQ(mail().data["messages"][0]["title"], "Re: Trade?");
  // Empty fields are refused before any request.
  mailWrite(*scene_, "", "Hi", 0);
  mail().body.text = "x";
  mailSend(*scene_);
  EXPECT_EQ(soc().msg, "Say who the message is for.");

  // To the empire as its leader: a question first, then the count.
  mailWriteMode(*scene_, "empire");
  EXPECT_EQ(mail().scope, "all");
  mail().scope = "officers";
  kit.setValue("mail.title", "Muster");
  mail().body.text = "At the gate, at dawn.";
  draw();
  shot("mail-compose-empire");
  mailSend(*scene_);
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text, "Send this message to the leader and the officers of your empire?");
  EXPECT_EQ(kit.modal->kind, "good");
  kit.modal->finish(true);
  EXPECT_EQ(said(), "Sent to 1 player.");
  EXPECT_FALSE(mail().compose);

  // An announcement is a danger question; the world refuses it to ada.
  mailWriteMode(*scene_, "announce");
  kit.setValue("mail.title", "Hear ye");
  mail().body.text = "The fair opens.";
  draw();
  shot("mail-compose-announce");
  mailSend(*scene_);
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  kit.modal->finish(true);
  EXPECT_EQ(said(), "Only staff of level 2 write to everyone.");
  EXPECT_TRUE(mail().compose);
}

TEST_F(mailPeer, BlockingAndDeletingTheReadOnes) {
  openSocial(*scene_, 1);
  ASSERT_TRUE(listed());
  open("Trade?");
  mailBlock(*scene_, 1003, "mira");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(true);
  EXPECT_EQ(said(), "mira is blocked.");
  mailBlocked(*scene_);
  ASSERT_TRUE(pump([&] { return mail().blocked.size() == 2; }));
  draw();
  shot("mail-blocked");
  EXPECT_EQ(mail().blocked[0].value("handle", ""), "mira");
  mailUnblock(*scene_, 1003, "mira");
  EXPECT_EQ(said(), "mira is no longer blocked.");
  ASSERT_TRUE(pump([&] { return mail().blocked.size() == 1; }));

  mailLoad(*scene_, "inbox", 1);
  ASSERT_TRUE(listed());
  mail().selecting = true;
  draw();
  shot("mail-selecting");
  mail().selecting = false;
  // The dry run counts; the question confirms; a second time nothing is left.
  mailDeleteRead(*scene_);
  ASSERT_TRUE(pump([&] { return kit.modal != nullptr; }));
  EXPECT_NE(kit.modal->text.find("Delete 21 read messages?"), std::string::npos) << kit.modal->text;
  EXPECT_NE(kit.modal->text.find("starred ones (2)"), std::string::npos) << kit.modal->text;
  kit.modal->finish(true);
  EXPECT_EQ(said(), "21 read messages deleted.");
  mailDeleteRead(*scene_);
  EXPECT_EQ(said(), "You have no read messages to delete (starred and unread messages are kept).");
  EXPECT_FALSE(kit.modal);
}

// The event links of a message act only through their buttons: the
// event's leaderboards, or the Empire tab after the world's end.
TEST_F(mailPeer, EventLinksOpenTheBoardsOnlyThroughTheirButtons) {
  openSocial(*scene_, 1);
  ASSERT_TRUE(listed());
  open("The hunt is over");
  draw();
  EXPECT_FALSE(scene_->pop) << "showing the text opens nothing";
  EXPECT_FALSE(kit.noted.contains("See the leaderboards and the prizes"));
  draw("Open the event and claim the reward");
  ASSERT_TRUE(scene_->pop);
  EXPECT_EQ(scene_->pop->key, "eventboards");
  scene_->pop.reset();
  open("The world has ended");
  draw();
  EXPECT_FALSE(kit.noted.contains("Open the event and claim the reward"));
  draw("See the leaderboards and the prizes");
  EXPECT_EQ(panelOf(*scene_).soc.tab, 4);
  EXPECT_FALSE(scene_->pop);
}

}  // namespace
}  // namespace qm::desk
