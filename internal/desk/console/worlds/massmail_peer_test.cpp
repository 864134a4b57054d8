// The mass mail page against the local peer: opened from the world page,
// previewed, sent only as previewed, and a running send followed.
#include <gtest/gtest.h>

#include "internal/desk/console/worlds/massmail.h"
#include "internal/desk/console/worlds/worlds_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class massMailTest : public testing::worldsPeerTest {
 protected:
  void openPage() {
    openWorld("w1");
    press("w.mass");
    ASSERT_EQ(worlds().page, "massmail");
    ASSERT_TRUE(idle());
    ASSERT_TRUE(mass().data) << mass().err;
  }
  massTab& mass() { return *worlds().mass; }
  void press(const std::string& note) { pressIn("w.det", note); }
  bool sendOpens() {
    press("w.mass.send");
    const bool asked = kit.modal != nullptr;
    if (asked) kit.modal->finish(false);
    return asked;
  }
  void shotAs(const std::string& name) { shot(("console/worlds/" + name).c_str()); }
};

TEST_F(massMailTest, PreviewedMailIsSentAndFollowed) {
  asSigrid();
  openPage();
  shotAs("massmail");
  EXPECT_EQ(massWhy(mass()), "Write a title.");
  EXPECT_GT(pixels(drawnAt("Write a title."), colBad), 0);
  kit.setValue("w.mass.title", "Welcome");
  kit.setValue("w.mass.body", "A gift for the first week.");
  kit.setValue("w.mass.food", "1500");
  const json items = (*mass().data)["items"];
  ASSERT_FALSE(items.empty());
  kit.setChoice("w.mass.item", items[0]["id"].get<std::string>());
  kit.setValue("w.mass.itemn", "2");
  press("w.mass.add");
  ASSERT_EQ(mass().items.size(), 1u) << mass().msg;
  EXPECT_EQ(mass().items[0].name, items[0]["name"]);
  EXPECT_FALSE(sendOpens());
  press("w.mass.preview");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(mass().preview) << mass().msg;
  shotAs("massmail-preview");
  // The reward's items by name in the list, by id in the preview line.
  expectDrawn({"Send Mass Mail", "Reward (all optional)", "    2 x Speed-up, 1 hour", "Remove", "Preview",
               "Send to every player",
               "PREVIEW: 412 players would get this mail. Reward: 1,500 food, 2 x speedup_1h. Nothing was sent."});
  EXPECT_TRUE(sendOpens());
  // An edit closes the send; undoing it opens it again without a request.
  kit.setValue("w.mass.food", "1501");
  EXPECT_FALSE(sendOpens());
  kit.setValue("w.mass.food", "1500");
  EXPECT_TRUE(sendOpens());
  EXPECT_EQ(console().pending, 0);

  press("w.mass.send");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text, "Send this mail to 412 players of \"Aldermoor\"?\n\nTitle: Welcome\nReward: 1,500 food, 2 x " +
                                 items[0]["id"].get<std::string>() +
                                 "\n\nIt cannot be taken back. Players claim the reward from the mail; the mail stays "
                                 "until they do.");
  confirmModal();
  EXPECT_EQ(mass().msg, "The mail is being sent.");
  EXPECT_FALSE(mass().preview);
  const json w = writes().back();
  EXPECT_EQ(w["body"]["action"], "send");
  EXPECT_EQ(w["body"]["mail"]["reward"]["food"], 1500);
  ASSERT_EQ((*mass().data)["jobs"][0]["running"], true);
  shotAs("massmail-sending");

  // Followed: nothing before 3 s, then one load.
  frame();
  EXPECT_EQ(console().pending, 0);
  auto r = ctl_->Post("/__peer/clock", json{{"advance_ms", 3000}}.dump(), "application/json");
  ASSERT_TRUE(r && r->status == 200);
  // The load in flight is not waited for: 3 s on, the next one starts.
  script({{"path", "/api/admin/worlds/w1/massmail"}, {"method", "GET"}, {"answer", "stall"}, {"delay_ms", 1500}});
  mass().polledAt -= std::chrono::seconds(4);
  frame();
  EXPECT_EQ(console().pending, 1);
  mass().polledAt -= std::chrono::seconds(4);
  frame();
  EXPECT_EQ(console().pending, 2);
  ASSERT_TRUE(idle());
  EXPECT_EQ((*mass().data)["jobs"][0]["running"], false);
  mass().polledAt -= std::chrono::seconds(4);
  frame();
  EXPECT_EQ(console().pending, 0);  // nothing running: no more loads

  // Back to the world and in again: the form is as it was left.
  press("w.mass.back");
  EXPECT_EQ(worlds().page, "");
  press("w.mass");
  EXPECT_EQ(kit.value("w.mass.title"), "Welcome");
  ASSERT_TRUE(idle());
}

TEST_F(massMailTest, AServerAdminPreviewsButCannotSend) {
  auto r = ctl_->Post("/__peer/admin/world-role", json{{"username", "grace"}, {"world", "w1"}, {"level", 2}}.dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  as("grace", testing::kGracePassword, testing::kGraceSecret);
  openPage();
  kit.setValue("w.mass.title", "Hi");
  kit.setValue("w.mass.body", "Text");
  press("w.mass.preview");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(mass().preview) << mass().msg;
  press("w.mass.send");  // greyed, with the reason: nothing is asked
  EXPECT_FALSE(kit.modal);
  EXPECT_NE(drawnText().find("Sending a mass mail needs a SuperAdmin.\n"), std::string::npos);
  EXPECT_TRUE(mass().preview);
}

}  // namespace
}  // namespace qm::desk
