#include "internal/desk/tutorial/welcome.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/game/result.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_testing.h"
#include "internal/desk/shell/settings.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using engine::Key;

class welcomeTest : public testing::orderedPlayTest {
 protected:
  void SetUp() override {
    orderedPlayTest::SetUp();
    g.sess.Username = "Ada";
    enter();
  }
  void TearDown() override {
    keyJustHook = engine::isKeyJustPressed;
    orderedPlayTest::TearDown();
  }
  // A new play scene of the same world (the player comes in again).
  void enter() {
    fresh();
    orders.clear();
    s->w.ID = "w1";
    s->w.Name = "Ostmark";
    record();
  }
  // The first update of a scene asks; the answer is the given record.
  void arrive(const json& doc) {
    updateWelcome(*s);
    ASSERT_EQ(orders.size(), 1u);
    ASSERT_EQ(orders[0].op, "welcome");
    answer(orders[0], true, doc);
  }
  static json doc(const std::string& hash, const std::string& text = "Hello, settlers!\nMeet at {12,7}.") {
    return {{"set", true}, {"format", "rich"}, {"text", text}, {"hash", hash}};
  }
  welcomeState& wel() { return panelOf(*s).wel; }
  void draw(int x = -1000, int y = -1000, bool click = false) {
    step(x, y, click ? std::optional<bool>(true) : std::nullopt, [&] { drawWelcome(*s, g, img); });
    if (click) step(x, y, false, [&] { drawWelcome(*s, g, img); });
  }
  // The centre of a button of the message window, from its right edge.
  std::pair<int, int> okButton() {
    const rect r = welcomeRect(g);
    return {int(r.x + r.w - 20 - 55), int(r.y + r.h - 36)};
  }
  std::pair<int, int> neverButton() {
    const rect r = welcomeRect(g);
    return {int(r.x + r.w - 20 - 110 - 12 - 95), int(r.y + r.h - 36)};
  }
  void press(Key k) {
    keyJustHook = [k](Key x) { return x == k; };
    updateWelcome(*s);
    keyJustHook = [](Key) { return false; };
  }
  static void shot(const Image& im, const std::string& name) { testing::saveShot(im, "tutorial/" + name); }
};

TEST_F(welcomeTest, AsksOnceConnectedAndShowsANewMessage) {
  s->sendFn = nullptr;
  EXPECT_FALSE(updateWelcome(*s));  // no connection yet: nothing asked
  EXPECT_FALSE(wel().asked);
  enter();
  arrive(doc("h1"));
  EXPECT_TRUE(wel().show);
  EXPECT_FALSE(wel().preview);
  EXPECT_TRUE(updateWelcome(*s));  // the window holds the scene's input
  EXPECT_EQ(orders.size(), 1u);    // asked once
  step(-1000, -1000, std::nullopt, [&] {
    fillRect(img, 0, 0, g.w, g.h, RGBA{200, 200, 200, 255});  // the map behind
    drawWelcome(*s, g, img);
  });
  shot(img, "welcome-popup");
  // The map behind is dimmed to 40 %; the window is the panel's colour.
  EXPECT_NEAR(img.at(4, 4).r, 80, 3);
  const rect r = welcomeRect(g);
  EXPECT_EQ(img.at(int(r.x + r.w / 2), int(r.y + r.h - 90)).r, colPanel.r);
}

TEST_F(welcomeTest, NoMessageRefusalOrBadDataNeverOpens) {
  arrive({{"set", false}, {"text", ""}, {"hash", ""}});
  EXPECT_FALSE(wel().show);
  EXPECT_FALSE(updateWelcome(*s));
  enter();
  updateWelcome(*s);
  answer(orders[0], false, {});
  EXPECT_FALSE(wel().show);
  updateWelcome(*s);
  EXPECT_EQ(orders.size(), 1u);  // a refusal is not asked again
  enter();
  arrive(json("not a record"));
  EXPECT_FALSE(wel().show);
  EXPECT_FALSE(wel().hasDoc);
}

TEST_F(welcomeTest, OkComesBackDoNotShowAgainOnlyAfterAChange) {
  arrive(doc("h1"));
  auto [ox, oy] = okButton();
  draw(ox, oy, true);
  EXPECT_FALSE(wel().show);
  EXPECT_TRUE(loadPrefs(g.cfg.StateDir).WelcomeSeen.empty());

  enter();
  arrive(doc("h1"));
  ASSERT_TRUE(wel().show);  // after "OK" it shows again
  auto [nx, ny] = neverButton();
  draw(nx, ny, true);
  EXPECT_FALSE(wel().show);
  EXPECT_EQ(loadPrefs(g.cfg.StateDir).WelcomeSeen, (textMap{{"w1|ada", "h1"}}));

  enter();
  arrive(doc("h1"));
  EXPECT_FALSE(wel().show);  // this version was put away
  EXPECT_FALSE(updateWelcome(*s));
  enter();
  arrive(doc("h2"));
  EXPECT_TRUE(wel().show);  // changed: back again

  // Another player on this machine keeps an entry of their own; the name
  // counts in lower case.
  g.sess.Username = "GRACE";
  enter();
  arrive(doc("h1"));
  EXPECT_TRUE(wel().show);
  g.sess.Username = "ada";
  enter();
  arrive(doc("h1"));
  EXPECT_FALSE(wel().show);
}

TEST_F(welcomeTest, KeysCloseLikeOkAndAnEmptyHashIsNeverStored) {
  for (Key k : {Key::Escape, Key::Enter, Key::KPEnter}) {
    enter();
    arrive(doc("h1"));
    ASSERT_TRUE(wel().show);
    press(k);
    EXPECT_FALSE(wel().show) << int(k);
  }
  EXPECT_TRUE(loadPrefs(g.cfg.StateDir).WelcomeSeen.empty());
  // A message without a hash shows to a player without an entry, and
  // "Do not show again" stores nothing for it.
  enter();
  arrive(doc(""));
  ASSERT_TRUE(wel().show);
  auto [nx, ny] = neverButton();
  draw(nx, ny, true);
  EXPECT_FALSE(wel().show);
  EXPECT_TRUE(loadPrefs(g.cfg.StateDir).WelcomeSeen.empty());
  // Once this player put any version away, a message without one stays away.
  enter();
  arrive(doc("h1"));
  draw(nx, ny, true);
  enter();
  arrive(doc(""));
  EXPECT_FALSE(wel().show);
}

TEST_F(welcomeTest, WindowSizes) {
  struct row {
    int w, h;
    rect want;
  } rows[] = {
      {1280, 720, {288, 162, 704, 396}},  // 55 % of each
      {600, 400, {80, 60, 440, 280}},     // the minimums
      {420, 260, {12, 12, 396, 236}},     // never closer than 12 to the edges
  };
  for (const row& r : rows) {
    g.w = r.w, g.h = r.h;
    const rect got = welcomeRect(g);
    EXPECT_EQ(std::tuple(got.x, got.y, got.w, got.h), std::tuple(r.want.x, r.want.y, r.want.w, r.want.h)) << r.w;
  }
  g.w = 1280, g.h = 720;
  const rect e = editorRect(g);
  EXPECT_EQ(std::tuple(e.x, e.y, e.w, e.h), std::tuple(90.0, 72.0, 1100.0, 576.0));
}

TEST_F(welcomeTest, EditButtonOnlyForTwoFactorLevelTwoOrSuperAdmin) {
  struct row {
    bool twoFactor, superAdmin;
    int level;  // -1: no entry for the world
    bool shown;
  } rows[] = {
      {true, false, 2, true},  {true, false, 1, false}, {true, false, 3, false}, {true, false, -1, false},
      {true, true, -1, true},  {false, true, 2, false}, {false, false, 2, false},
  };
  for (const row& r : rows) {
    g.me = {};
    g.me.TwoFactor = r.twoFactor;
    g.me.Roles.SuperAdmin = r.superAdmin;
    if (r.level >= 0) g.me.Roles.Worlds["w1"] = r.level;
    enter();
    wel().hasDoc = wel().set = true;
    wel().text = "Current text";
    // Drawn at (x + 18, y), clicked in its middle.
    step(118, 216, true, [&] { welcomeButton(*s, g, img, 100, 200); });
    step(118, 216, false, [&] { welcomeButton(*s, g, img, 100, 200); });
    EXPECT_EQ(wel().editing, r.shown) << r.twoFactor << r.superAdmin << r.level;
    if (r.shown) {
      EXPECT_EQ(wel().edit, "Current text");
      EXPECT_TRUE(welcomeModal(*s));
    }
  }
}

}  // namespace
}  // namespace qm::desk
