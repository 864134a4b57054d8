#include "internal/desk/kit/select.h"

#include "internal/desk/kit/scroll.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using testing::kitTest;

std::vector<std::string> numbered(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("Option " + std::to_string(i));
  return out;
}

class selectTest : public kitTest {
 protected:
  Image screen = Image();
  void SetUp() override {
    kitTest::SetUp();
    screen = canvas(800, 600);
    dropScreen = {800, 600};
    dropScrollN.clear();
    dropOverlays.clear();
    dropSeen = false;
    sbars.clear();
    rowAccs.clear();
  }
  void TearDown() override {
    dropScreen = {};
    dropOverlays.clear();
    kitTest::TearDown();
  }
  // The frame loop's end of a frame.
  void endOfFrame() {
    runDropOverlays(screen);
    kit.endFrame();
    endFrame();
  }
};

TEST_F(selectTest, ListPlacesItselfWhereThereIsRoom) {
  struct tc {
    const char* name;
    double headY, screenH;
    int n;
    double top;
    int shown;
  } cases[] = {
      {"room below", 100, 600, 5, 130, 5},
      {"unknown screen", 500, 0, 20, 530, 20},
      {"up near the bottom", 520, 600, 20, 520 - 18 * 28, 18},  // floor(520 / 28) rows fit above
      {"little room either way: three rows", 30, 100, 10, 60, 3},
      {"few choices stay few", 30, 100, 2, 60, 2},
  };
  for (const tc& c : cases) {
    dropScreen = {800, c.screenH};
    kit.open["g"] = true;
    selectResult s = flatSelectClick("g", {100, c.headY, 160, 30}, numbered(c.n), 0, 0);
    EXPECT_DOUBLE_EQ(s.fl.r.y, c.top) << c.name;
    EXPECT_EQ(s.fl.n, c.shown) << c.name;
    EXPECT_DOUBLE_EQ(s.fl.r.h, c.shown * 28.0) << c.name;
    EXPECT_EQ(s.fl.total, c.n) << c.name;
  }
}

TEST_F(selectTest, WheelScrollsTheListOnlyWhileThePointerIsOverIt) {
  kit.open["up"] = true;
  rect head{100, 520, 160, 30};
  auto frame = [&](double notches) {
    engine::simulateWheel(0, notches);
    selectResult s;
    testing::tick([&] { s = flatSelectClick("up", head, numbered(20), 0, 0); });
    return s.fl;
  };
  mouse = {150, 100};  // over the upward list
  EXPECT_EQ(frame(-2).first, 2);
  EXPECT_EQ(frame(-10).first, 2);  // clamped: 20 choices, 18 shown
  mouse = {500, 100};
  EXPECT_EQ(frame(3).first, 2);
  mouse = {150, 100};
  EXPECT_EQ(frame(1).first, 1);
  EXPECT_EQ(dropScrollN["up"], 1);
}

// A select box over two buttons: one drawn before it, one after it.
struct overButtons {
  bool before = false, after = false, outside = false;
  selectBoxResult sb;
};

TEST_F(selectTest, ClickOnARowPicksItAndNoButtonUnderTheListReacts) {
  auto frame = [&](bool click, int x, int y) {
    if (click) clickAt(x, y);
    mouse = {x, y};
    overButtons o;
    o.before = button(screen, {100, 150, 100, 30}, "Before", true);
    o.sb = selectBox(screen, "s", {100, 100, 160, 30}, numbered(5), 0);
    o.after = button(screen, {150, 200, 100, 30}, "After", true);
    o.outside = button(screen, {400, 400, 100, 30}, "Outside", true);
    o.sb.overlay();
    endOfFrame();
    return o;
  };
  frame(true, 120, 110);  // the head opens the list
  ASSERT_TRUE(kit.open["s"]);
  frame(false, 0, 0);     // the list is published for earlier widgets

  // The list starts at 130, rows of 28: (120, 210) is row 2, over "After".
  overButtons o = frame(true, 160, 210);
  EXPECT_EQ(o.sb.value, 2);
  EXPECT_TRUE(o.sb.changed);
  EXPECT_FALSE(o.after);
  EXPECT_FALSE(kit.open.contains("s"));

  frame(true, 120, 110);
  frame(false, 0, 0);
  o = frame(true, 120, 160);  // row 1, over "Before"
  EXPECT_EQ(o.sb.value, 1);
  EXPECT_FALSE(o.before);
  EXPECT_FALSE(o.after);

  // A click outside closes the list and still presses what lies under it.
  frame(true, 120, 110);
  frame(false, 0, 0);
  o = frame(true, 420, 410);
  EXPECT_TRUE(o.outside);
  EXPECT_FALSE(o.sb.changed);
  EXPECT_FALSE(kit.open.contains("s"));
  // With the list closed the button under its place works again.
  o = frame(true, 120, 160);
  EXPECT_TRUE(o.before);
}

TEST_F(selectTest, ClickOnTheHeadTogglesAndAModalClosesTheList) {
  auto frame = [&](bool click) {
    if (click) clickAt(110, 110);
    selectBox(screen, "t", {100, 100, 160, 30}, numbered(3), 0).overlay();
    endOfFrame();
  };
  frame(true);
  EXPECT_TRUE(kit.open["t"]);
  frame(false);
  EXPECT_TRUE(kit.open["t"]);
  frame(true);
  EXPECT_FALSE(kit.open.contains("t"));

  frame(true);
  ASSERT_TRUE(kit.open["t"]);
  kit.modal = std::make_unique<modalState>();
  frame(false);
  EXPECT_FALSE(kit.open.contains("t"));
  frame(true);  // the head is inert under the dialog
  EXPECT_FALSE(kit.open.contains("t"));
}

// Escape with a list open closes the list and nothing else: the screen
// that asks for Escape in the same tick does not see it, nor does the
// focused box lose its focus; the next Escape is the screen's again.
TEST_F(selectTest, EscapeClosesTheOpenListOnly) {
  engine::Key pressed = engine::Key::unknown;
  keyJustHook = [&](engine::Key k) { return k == pressed; };
  auto escape = [&] {
    tickInput();
    pressed = engine::Key::Escape;
    kit.update();
    const bool screenSaw = keyJust(engine::Key::Escape);
    pressed = engine::Key::unknown;
    return screenSaw;
  };
  kit.field("box", "Box", 10);
  kit.focusOn("box");
  clickAt(110, 110);
  selectBox(screen, "t", {100, 100, 160, 30}, numbered(3), 0).overlay();
  endOfFrame();
  ASSERT_TRUE(kit.open["t"]);
  kit.focusOn("box");

  EXPECT_FALSE(escape());
  EXPECT_FALSE(kit.open.contains("t"));
  EXPECT_TRUE(dropID.empty());
  EXPECT_EQ(kit.focus, "box");
  EXPECT_TRUE(escape()) << "with no list open the Escape is the screen's";
}

TEST_F(selectTest, DropBarReportsOnlyARealChangeOfValue) {
  std::vector<opt> opts{{"en", "English"}, {"de", "Deutsch"}};
  auto frame = [&](bool click, int x, int y, const std::string& cur) {
    if (click) clickAt(x, y);
    dropBarResult r = dropBar(screen, "lang", {100, 100, 160, 30}, opts, cur);
    r.overlay();
    endOfFrame();
    return r;
  };
  frame(true, 110, 110, "xx");
  dropBarResult r = frame(true, 110, 135, "en");  // row 0, already current
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(r.value, "en");
  frame(true, 110, 110, "en");
  r = frame(true, 110, 165, "en");  // row 1
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.value, "de");
}

TEST_F(selectTest, PaneDropDownShowsAnUnknownValueAndStoresThePickedOptionsValue) {
  std::vector<opt> opts{{"a", "Alpha"}, {"b", "Beta"}};
  kit.sel["pd"] = "zzz";
  auto frame = [&](bool click, int x, int y) {
    if (click) clickAt(x, y);
    pane p = beginPane(screen, "form", {0, 0, 400, 400});
    dropResult r = p.dropdown("pd", "", opts, "a");
    EXPECT_DOUBLE_EQ(p.lastBtn.y, 12);
    p.end();
    endOfFrame();
    return r;
  };
  dropResult r = frame(false, 0, 0);
  EXPECT_EQ(r.value, "zzz");
  EXPECT_FALSE(r.changed);
  frame(true, 20, 20);  // the head at (14, 12)
  ASSERT_TRUE(kit.open["pd"]);
  r = frame(true, 20, 80);  // the list from 42 in rows of 28: row 1
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.value, "b");
  EXPECT_EQ(kit.sel["pd"], "b");
}

TEST_F(selectTest, SyncDropFollowsTheCallerAndReportsNoChangeForTheCurrentOption) {
  std::vector<opt> opts{{"a", "Alpha"}, {"b", "Beta"}};
  std::string mine = "b";
  auto frame = [&](bool click, int x, int y) {
    if (click) clickAt(x, y);
    pane p = beginPane(screen, "form", {0, 0, 400, 400});
    dropResult r = syncDrop(p, "sd", "", opts, mine);
    p.end();
    endOfFrame();
    return r;
  };
  kit.sel["sd"] = "a";  // overwritten from the caller every call
  EXPECT_EQ(frame(false, 0, 0).value, "b");
  frame(true, 20, 20);
  dropResult r = frame(true, 20, 80);  // Beta again
  EXPECT_FALSE(r.changed);
  frame(true, 20, 20);
  r = frame(true, 20, 50);  // Alpha
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.value, "a");
  EXPECT_EQ(frame(false, 0, 0).value, "b");  // the caller kept its own value
}

TEST_F(selectTest, OpenPaneListsDrawAfterTheSceneInTheirOrder) {
  std::vector<opt> opts{{"1", "One"}, {"2", "Two"}, {"3", "Three"}};
  kit.open["first"] = true;
  kit.open["second"] = true;
  pane p = beginPane(screen, "two", {0, 0, 400, 300});
  p.dropdown("first", "Pick", opts, "1");
  rect a = p.lastBtn;
  p.nl();
  p.gap(40);
  p.dropdown("second", "", opts, "2");
  rect b = p.lastBtn;
  p.end();
  ASSERT_EQ(dropOverlays.size(), 2u);
  // Something the scene draws later is still covered by the lists.
  fillRect(screen, 0, 0, 400, 300, colRed);
  runDropOverlays(screen);
  EXPECT_TRUE(dropOverlays.empty());
  // The first list runs from a's bottom over b's head and under the second
  // list's painter; both lists' bodies show.
  EXPECT_EQ(screen.at(static_cast<int>(a.x) + 3, static_cast<int>(a.y + a.h) + 2), colBG);
  EXPECT_EQ(screen.at(static_cast<int>(b.x) + 3, static_cast<int>(b.y + b.h) + 60), colBG);
  EXPECT_EQ(screen.at(static_cast<int>(b.x) - 1, static_cast<int>(b.y + b.h) + 60), colLine);
  EXPECT_EQ(dropID, "second");
  testing::saveShot(screen, "kit_select_pane_lists");

  // A frame with no open list forgets the open one.
  kit.open.clear();
  runDropOverlays(screen);
  EXPECT_EQ(dropID, "");
}

TEST_F(selectTest, CaretPointsDownWhileClosedAndUpWhileOpen) {
  rect r{100, 100, 160, 30};
  // The triangle's top-left is at (x + w − 16, y + h/2 − 2).
  int cx = static_cast<int>(r.x + r.w - 16), cy = static_cast<int>(r.y + r.h / 2 - 2);
  paintFlatHead(screen, r, "Closed", nullptr, false);
  EXPECT_EQ(screen.at(cx, cy), colGold);
  EXPECT_NE(screen.at(cx, cy + 4), colGold);
  paintFlatHead(screen, r, "Open", nullptr, true);
  EXPECT_NE(screen.at(cx, cy), colGold);
  EXPECT_EQ(screen.at(cx, cy + 4), colGold);
  EXPECT_EQ(screen.at(cx + 4, cy), colGold);  // the tip
}

TEST_F(selectTest, LongListDrawsItsScrollBarAtScaleOneAndTwo) {
  for (double scale : {1.0, 2.0}) {
    uk = scale;
    Image img = canvas(static_cast<int>(400 * scale), static_cast<int>(400 * scale));
    dropScreen = {400, 400};
    kit.open["long"] = true;
    mouse = {60, 120};
    selectBoxResult sb = selectBox(img, "long", {40, 300, 200, 30}, numbered(30), 4);
    sb.overlay();
    // Upward list of 10 rows from 20; its bar at the right edge (7.5 wide).
    double right = 40 + 200;
    int bx = static_cast<int>((right - 3) * scale), by = static_cast<int>(25 * scale);
    EXPECT_EQ(img.at(bx, by), colLine) << scale;  // the thumb at the top
    EXPECT_EQ(img.at(bx, static_cast<int>(290 * scale)), colPanel2) << scale;  // the track
    testing::saveShot(img, scale == 1 ? "kit_select_long_x1" : "kit_select_long_x2");
  }
}

}  // namespace
}  // namespace qm::desk
