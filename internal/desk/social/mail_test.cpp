// The Messages tab without a server: reward lines and claim notes, the list
// address, receipts, reply titles, who may be blocked, the open message's
// actions, the composer's Tab stops and who may write to everyone.
#include "internal/desk/social/mail.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

#include "engine/image.h"
#include "engine/input.h"
#include "internal/desk/kit/clipboard.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/social/social.h"
#include "internal/desk/social/social_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(mailReward, LinesPerPartWithTheirClaimedMarks) {
  struct row {
    const char* rw;
    bool items, qmc, res;
    std::vector<std::string> want;
  };
  const row rows[] = {
      {R"({"food": 1200, "gold": 50})", false, false, false, {"1,200 food, 50 gold (for your stores in this world)"}},
      {R"({"food": 1200, "gold": 50})", false, false, true,
       {"1,200 food, 50 gold (for your stores in this world) - claimed"}},
      {R"({"wood": 0, "iron": -5, "gold": 7.9})", false, false, false, {"7 gold (for your stores in this world)"}},
      {R"({"items": [{"id": "banner_red", "name": "", "n": 3}, {"id": "x", "name": "Oak shield", "n": 1200}]})", true,
       false, false, {"3 x banner_red - claimed", "1,200 x Oak shield - claimed"}},
      {R"({"qmc": 1500})", false, true, false, {"1,500 QMC - claimed"}},
      {R"({"qmc": 0, "items": [], "food": "lots"})", true, true, true, {}},
      {R"({})", false, false, false, {}},
  };
  for (const row& r : rows) EXPECT_EQ(worldMailRewardLines(json::parse(r.rw), r.items, r.qmc, r.res), r.want) << r.rw;
}

TEST(mailReward, TheClaimNoteSaysWhatCameAndWhyTheRestDidNot) {
  struct row {
    const char* data;
    std::string note;
    bool bad;
  };
  const row rows[] = {
      {R"({"paid": {"food": 1200}, "items_why": "Your item store is full."})",
       "You received: 1,200 food. Your item store is full.", true},
      {R"({"paid": {"food": 5, "items": [{"name": "Oak shield", "n": 2}], "qmc": 30}})",
       "You received: 5 food, 2 x Oak shield, 30 QMC.", false},
      {R"({"paid": {}, "resources_why": "A.", "qmc_why": "B."})", "A. B.", true},
      {R"({"paid": {}})", "", false},
      {R"({})", "", false},
  };
  for (const row& r : rows) EXPECT_EQ(claimNoteOf(json::parse(r.data)), std::make_pair(r.note, r.bad)) << r.data;
}

TEST(mailList, TheAddressCarriesTheFiltersInOrder) {
  EXPECT_EQ(mailURL("inbox", 1, "", "", false), "/api/messages?box=inbox&page=1&per_page=12");
  EXPECT_EQ(mailURL("inbox", 2, "   ", "", false), "/api/messages?box=inbox&page=2&per_page=12");
  EXPECT_EQ(mailURL("sent", 3, " a b ", "system", true),
            "/api/messages?box=sent&page=3&per_page=12&q=a+b&kind=system&unread=1");
  EXPECT_EQ(mailURL("inbox", 1, "a+b&c=d", "", false), "/api/messages?box=inbox&page=1&per_page=12&q=a%2Bb%26c%3Dd");
}

TEST(mailList, ReceiptsReplyTitlesAndUnblockableNames) {
  EXPECT_EQ(receiptText(json{{"read", true}}), "Read");
  EXPECT_EQ(receiptText(json{{"read", false}, {"read_at", 0}}), "Not read yet");
  EXPECT_EQ(receiptText(json{{"read", "yes"}}), "Not read yet") << "only JSON true counts";
  EXPECT_EQ(receiptText(json{{"read_at", 1765003600}}).substr(0, 5), "Read ");
  EXPECT_EQ(replyTitle("hello"), "Re: hello");
  EXPECT_EQ(replyTitle("RE: hello"), "RE: hello");
  EXPECT_EQ(replyTitle("re:x"), "re:x");
  EXPECT_EQ(replyTitle("Re"), "Re: Re");
  for (const char* n : {"Admin", " system ", "NATURE"}) EXPECT_TRUE(unblockableName(n)) << n;
  for (const char* n : {"ada", "Administrator", ""}) EXPECT_FALSE(unblockableName(n)) << n;
}

class mailTest : public testing::socialSceneTest {
 protected:
  std::map<std::string, bool> enabled(const json& o) {
    std::map<std::string, bool> out;
    for (const mailAction& a : mailActions(*s, o)) out[a.id] = a.enabled;
    return out;
  }
};

TEST_F(mailTest, ActionsOfTheOpenMessage) {
  mailTab& m = mailOf(*s);
  m.box = "inbox";
  const json plain = {{"id", 7}, {"from", "mira"}, {"from_id", 1003}, {"title", "hello"}};
  auto on = enabled(plain);
  for (const char* id : {"reply", "delete", "star", "unread", "copy", "block"}) EXPECT_TRUE(on[id]) << id;
  EXPECT_EQ(mailActions(*s, plain).size(), 6u);

  struct row {
    json change;
    const char* action;
    bool want;
  };
  const row rows[] = {
      {{{"no_reply", true}}, "reply", false},
      {{{"reward", {{"reward", {{"food", 1}}}}}}, "delete", false},
      {{{"reward", json::object()}}, "delete", true},
      {{{"reward", "x"}}, "delete", true},
      {{{"from", "Admin"}}, "block", false},
      {{{"from", " system "}}, "block", false},
      {{{"from", "NATURE"}}, "block", false},
      {{{"from_id", 0}}, "block", false},
      {{{"from_id", 4294967040LL}}, "block", false},
      {{{"from_id", 4294967039LL}}, "block", true},
  };
  for (const row& r : rows) {
    json o = plain;
    o.update(r.change);
    EXPECT_EQ(enabled(o)[r.action], r.want) << r.change.dump() << " " << r.action;
  }
  // The sent box answers nothing, stars nothing and blocks nobody.
  m.box = "sent";
  on = enabled(plain);
  for (const char* id : {"reply", "star", "unread", "block"}) EXPECT_FALSE(on[id]) << id;
  EXPECT_TRUE(on["copy"]);
  EXPECT_TRUE(on["delete"]);
  // The reply goes to the sender with the title of an answer, not editable.
  m.box = "inbox";
  for (mailAction& a : mailActions(*s, plain))
    if (a.id == "reply") a.run();
  EXPECT_TRUE(m.compose);
  EXPECT_EQ(m.replyTo, 7u);
  EXPECT_EQ(kit.value("mail.to"), "mira");
  EXPECT_EQ(kit.value("mail.title"), "Re: hello");
}

// The open message's report flag is the usual mark of an area: 18 x 18 at
// the right-hand panel's top right, the whole panel its hover area.
TEST_F(mailTest, TheReportFlagStandsAtTheOpenMessagesTopRight) {
  mailOf(*s).box = "inbox";
  const rect right{300, 100, 500, 400};
  rect mark{}, hover{};
  playHook.reportMarkAt = [&](playScene&, Image&, rect m, rect h, rect) {
    mark = m, hover = h;
    return false;
  };
  step(-1000, -1000, std::nullopt, [&] {
    pane p = beginPane(img, "mail.open", right);
    drawMailOpenBody(*s, p, img, json{{"id", 7}, {"from", "mira"}, {"from_id", 1003}, {"title", "hello"}}, right);
    p.end();
  });
  playHook.reportMarkAt = nullptr;
  testing::expectRect(mark, {right.x + right.w - 18 - 4, right.y + 2, 18, 18});
  testing::expectRect(hover, right);
}

TEST_F(mailTest, TabStepsThroughTheComposersStops) {
  panelOf(*s).soc.open = true;
  panelOf(*s).soc.tab = 1;
  mailWrite(*s, "", "", 0);
  bool press = false, back = false;
  tabKey = [&] { return std::pair{press, back}; };
  auto tab = [&](bool backwards) {
    press = true, back = backwards;
    mailTabKey(*s);
    press = false;
    const std::string at = socialOf(*s).area == &mailOf(*s).body ? "body" : kit.focus;
    return at;
  };
  kit.focusOn("mail.to");
  EXPECT_EQ(tab(false), "mail.title");
  EXPECT_TRUE(kit.skipTab);
  EXPECT_EQ(tab(false), "body");
  EXPECT_TRUE(mailOf(*s).body.focused);
  EXPECT_EQ(tab(false), "mail.to") << "wraps round";
  EXPECT_FALSE(mailOf(*s).body.focused);
  EXPECT_EQ(tab(true), "body");
  // An answer has no receiver field.
  mailWrite(*s, "mira", "Re: x", 9);
  kit.focusOn("mail.title");
  EXPECT_EQ(tab(false), "body");
  EXPECT_EQ(tab(false), "mail.title");
  // Without a current stop the kit keeps its own Tab.
  kit.focus.clear();
  socialOf(*s).area = nullptr;
  kit.skipTab = false;
  EXPECT_EQ(tab(false), "");
  EXPECT_FALSE(kit.skipTab);
  tabKey = nullptr;
}

TEST_F(mailTest, OnlyLevelTwoOrSuperAdminsWithTwoFactorWriteToEveryone) {
  struct row {
    bool twoFactor, super;
    int level;
    bool want;
  };
  const row rows[] = {{true, false, 2, true}, {true, false, 3, false}, {true, false, 1, false},
                      {false, false, 2, false}, {true, true, 0, true}, {false, true, 0, false}};
  for (const row& r : rows) {
    g.me.TwoFactor = r.twoFactor;
    g.me.Roles.SuperAdmin = r.super;
    g.me.Roles.Worlds["w1"] = r.level;
    EXPECT_EQ(staffReader(*s), r.want) << r.twoFactor << r.super << r.level;
  }
}

class mailPhoneTest : public mailTest {
 protected:
  void SetUp() override {
    mailTest::SetUp();
    kit.recording = true;
    panelOf(*s).soc.open = true;
    panelOf(*s).soc.tab = 1;
    mailTab& m = mailOf(*s);
    m.box = "inbox";
    m.page = 1;
    m.loaded = true;
    m.data = json::parse(R"({"total": 3, "unread": 1, "page": 1, "pages": 1, "messages": [
        {"id": 1, "from": "mira", "title": "Trade?", "sent": 1765000000, "read": false, "urgent": true},
        {"id": 2, "from": "Admin", "title": "Your season reward", "sent": 1765000600, "read": true, "has_reward": true},
        {"id": 3, "from": "grace", "title": "Old friends", "sent": 1765001200, "read": true, "starred": true}]})");
  }
  void drawAt(double w, int x = -1000, int y = -1000, bool click = false) {
    kit.noted.clear();
    frame(x, y, click, [&] { drawMail(*s, g, img, rect{0, 0, w, 560}); });
  }
  void clickOn(double w, const std::string& label) {
    ASSERT_TRUE(kit.noted.contains(label)) << label;
    const rect r = kit.noted[label];
    drawAt(w, int(r.x + r.w / 2), int(r.y + r.h / 2), true);
  }
};

TEST_F(mailPhoneTest, BelowSixHundredFortyOnePaneOfCards) {
  drawAt(640);
  EXPECT_FALSE(kit.noted.contains("Open mail: Trade?")) << "640 keeps the two panes";
  drawAt(639);
  ASSERT_TRUE(kit.noted.contains("Open mail: Trade?"));
  const rect unread = kit.noted["Open mail: Trade?"], read = kit.noted["Open mail: Your season reward"];
  EXPECT_DOUBLE_EQ(unread.h, 58);
  EXPECT_DOUBLE_EQ(unread.w, 639 - 36);
  // An unread card is lighter with a gold stripe; a read one darker, without.
  const auto px = [&](double x, double y) { return img.at(int(x), int(y)); };
  EXPECT_EQ(px(unread.x + 1, unread.y + 50), (engine::Color{colGold.r, colGold.g, colGold.b, 255}));
  EXPECT_EQ(px(unread.x + 200, unread.y + 50), (engine::Color{51, 41, 20, 255}));
  EXPECT_EQ(px(read.x + 1, read.y + 50), (engine::Color{26, 22, 15, 255}));
  testing::saveShot(img.subImage({0, 0, 640, 560}), "social/mail-narrow-list");
  mailOf(*s).menu = true;
  drawAt(639);
  testing::saveShot(img.subImage({0, 0, 640, 560}), "social/mail-narrow-more");
}

// From 1000 wide the list pane is 460 wide, its last column under the line
// between the panes: the wheel there scrolls the list.
TEST_F(mailPhoneTest, TheListPaneTakesTheWholeLeftWidth) {
  const rect body{0, 0, 1000, 150};  // lower than the list
  auto wheelAt = [&](int x) {
    kit.scroll("soc.mail.list").y = 0;
    engine::simulateWheel(0, -1);
    frame(x, 100, false, [&] { drawMail(*s, g, img, body); });
    return kit.scroll("soc.mail.list").y;
  };
  frame(-1000, -1000, false, [&] { drawMail(*s, g, img, body); });  // the list's height is known from now
  EXPECT_GT(wheelAt(459), 0) << "the list's last column";
  EXPECT_EQ(wheelAt(460), 0) << "the message side";
  EXPECT_EQ(img.at(459, 140), (engine::Color{colLine.r, colLine.g, colLine.b, 255})) << "the line over it";
}

TEST_F(mailPhoneTest, TheMessageScreenAndItsBarOfActions) {
  mailTab& m = mailOf(*s);
  m.open = json::parse(R"({"id": 1, "from": "mira", "from_id": 1003, "to": "ada", "to_id": 1001, "title": "Trade?",
                           "sent": 1765000000, "body": "Meet me at {120,88}."})");
  drawAt(639);
  EXPECT_TRUE(kit.noted.contains("Reply"));
  EXPECT_TRUE(kit.noted.contains("More"));
  EXPECT_FALSE(kit.noted.contains("Copy text")) << "the second row waits for More";
  const rect reply = kit.noted["Reply"];
  EXPECT_DOUBLE_EQ(reply.y, 560 - 48 + 8);
  EXPECT_DOUBLE_EQ(reply.w, (639 - 34) / 4.0);
  testing::saveShot(img.subImage({0, 0, 640, 560}), "social/mail-narrow-message");
  clickOn(639, "More");
  EXPECT_TRUE(m.menu);
  drawAt(639);
  ASSERT_TRUE(kit.noted.contains("Copy text"));
  EXPECT_DOUBLE_EQ(kit.noted["Copy text"].y, 560 - 88 + 8);
  EXPECT_DOUBLE_EQ(kit.noted["Reply"].y, 560 - 88 + 48);
  std::string copied;
  const auto keep = clipSet;
  clipSet = [&](std::string_view t) { copied = t; };
  clickOn(639, "Copy text");
  clipSet = keep;
  EXPECT_EQ(copied, "Meet me at {120,88}.");
  EXPECT_EQ(socialOf(*s).msg, "Copied.");
  EXPECT_FALSE(m.menu) << "an action folds the bar";
}

}  // namespace
}  // namespace qm::desk
