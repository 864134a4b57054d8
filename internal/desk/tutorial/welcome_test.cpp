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
      EXPECT_EQ(wel().edit.text, "Current text");
      EXPECT_EQ(wel().edit.max, 4000);
      EXPECT_TRUE(wel().edit.focused);
      EXPECT_TRUE(welcomeModal(*s));
    }
  }
}

class welcomeEditorTest : public welcomeTest {
 protected:
  void SetUp() override {
    welcomeTest::SetUp();
    g.me.TwoFactor = true;
    g.me.Roles.Worlds["w1"] = 2;
    wel().hasDoc = wel().set = true;
    wel().text = "Hello, [our forum](https://example.org/forum)!";
    openWelcomeEditor(*s);
  }
  rect editor() { return editorRect(g); }
  std::pair<int, int> buttonAt(int fromRight) {  // 0 Save, 1 Preview, 2 Cancel
    const rect r = editor();
    return {int(r.x + r.w - 20 - 55 - 120 * fromRight), int(r.y + r.h - 36)};
  }
  void drawEditor(int x = -1000, int y = -1000, bool click = false) { draw(x, y, click); }
  // Warning-coloured pixels in the counter's row.
  int warnPixels() {
    const rect r = editor();
    const double top = r.y + 111 + (r.h - 207) + 6;
    int n = 0;
    for (int y = int(top); y < int(top) + 14; ++y)
      for (int x = int(r.x + 20); x < int(r.x + 320); ++x) {
        auto c = img.at(x, y);
        n += c.r > 180 && c.g < 140 && c.b < 130;
      }
    return n;
  }
};

TEST_F(welcomeEditorTest, CounterFiguresAndItsWarning) {
  EXPECT_EQ(welcomeCount(""), std::pair(0, 1));
  EXPECT_EQ(welcomeCount("a\nb\n"), std::pair(4, 3));
  EXPECT_EQ(welcomeCount("\xc3\xa9t\xc3\xa9"), std::pair(3, 1));
  EXPECT_EQ(editorTextW(1060), 614);

  struct row {
    std::string text;
    bool warn;
  } rows[] = {
      {std::string(3999, 'a'), false},
      {std::string(4000, 'a'), true},
      {std::string(79, '\n'), false},  // 80 lines
      {std::string(80, '\n'), true},   // 81 lines
  };
  for (const row& r : rows) {
    wel().edit.text = r.text;
    drawEditor();
    EXPECT_EQ(warnPixels() > 0, r.warn) << r.text.size();
  }
  // The box holds the text at 4000 characters: typing past it is dropped.
  wel().edit.text = std::string(3998, 'a');
  engine::simulateText("xyz");
  testing::tick([&] { updateWelcome(*s); });
  EXPECT_EQ(wel().edit.text, std::string(3998, 'a') + "xy");
}

TEST_F(welcomeEditorTest, TypingGoesToTheBoxUnlessAKitInputHoldsTheFocus) {
  drawEditor();
  shot(img, "welcome-editor");
  engine::simulateText("!");
  testing::tick([&] { EXPECT_TRUE(updateWelcome(*s)); });
  EXPECT_TRUE(wel().edit.text.ends_with(")!!"));
  kit.focus = "welcome.picpath";
  engine::simulateText("?");
  testing::tick([&] { updateWelcome(*s); });
  EXPECT_FALSE(wel().edit.text.ends_with("?"));
  EXPECT_FALSE(wel().edit.focused);
  // A click into the box gives the typing back to it.
  const rect r = editor();
  drawEditor(int(r.x + 60), int(r.y + 130), true);
  EXPECT_TRUE(kit.focus.empty());
  EXPECT_TRUE(wel().edit.focused);
}

TEST_F(welcomeEditorTest, PreviewShowsTheTextAndEscapeClosesOnlyThePreview) {
  wel().edit.text = "  \n\t ";
  auto [px, py] = buttonAt(1);
  drawEditor(px, py, true);
  EXPECT_FALSE(wel().show);  // only white space: no preview
  wel().edit.text = "Draft {3,4}";
  drawEditor(px, py, true);
  ASSERT_TRUE(wel().show);
  EXPECT_TRUE(wel().preview);
  EXPECT_EQ(wel().shown, "Draft {3,4}");
  draw();
  shot(img, "welcome-preview");
  press(Key::Escape);
  EXPECT_FALSE(wel().show);
  EXPECT_TRUE(wel().editing);
  EXPECT_EQ(wel().edit.text, "Draft {3,4}");
  press(Key::Escape);
  EXPECT_FALSE(wel().editing);
  for (const auto& o : orders) EXPECT_NE(o.op, "welcome_set");  // nothing saved
}

TEST_F(welcomeEditorTest, SaveSendsTheTextAsTypedAndKeepsARefusal) {
  wel().edit.text = "  New words\n";
  auto [sx, sy] = buttonAt(0);
  drawEditor(sx, sy, true);
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].op, "welcome_set");
  EXPECT_EQ(orders[0].fields, (json{{"text", "  New words\n"}}));
  EXPECT_TRUE(wel().saving);
  drawEditor(sx, sy, true);
  EXPECT_EQ(orders.size(), 1u);  // one at a time
  answer(orders[0], false, {}, "too_long", "world: a welcome message holds at most 4000 characters");
  EXPECT_FALSE(wel().saving);
  EXPECT_TRUE(wel().editing);
  EXPECT_EQ(wel().editErr, "A welcome message holds at most 4000 characters.");
  EXPECT_EQ(wel().edit.text, "  New words\n");
  drawEditor();
  shot(img, "welcome-refused");

  drawEditor(sx, sy, true);
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_TRUE(wel().editErr.empty());
  answer(orders[1], true, doc("h9", "  New words\n"));
  EXPECT_FALSE(wel().editing);
  EXPECT_EQ(wel().hash, "h9");
  EXPECT_EQ(s->toast.text, "Welcome message saved. Players see it the next time they come into the world.");

  // An empty text is sent like any other; a record without a message says so.
  openWelcomeEditor(*s);
  EXPECT_EQ(wel().edit.text, "  New words\n");
  wel().edit.text.clear();
  drawEditor(sx, sy, true);
  ASSERT_EQ(orders.size(), 3u);
  answer(orders[2], true, {{"set", false}, {"text", ""}, {"hash", ""}});
  EXPECT_EQ(s->toast.text, "Welcome message removed.");
  openWelcomeEditor(*s);
  EXPECT_EQ(wel().edit.text, "");  // no message: the editor starts empty
}

}  // namespace
}  // namespace qm::desk
