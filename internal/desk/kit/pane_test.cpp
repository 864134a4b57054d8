/*
 * Checks the pane widgets by drawing real frames onto a test image and reading back positions,
 * pixels and kit state. A frame is beginPane, the widgets and end; tests about focus or keys also
 * run kit.endFrame and endFrame, which settle the focus and finish the frame. Clicks and the
 * pointer are set directly, while keys, text and the wheel go through the engine's simulated input
 * and reach the kit in a tick. Expected positions follow from the pane's starting point at (14,
 * 12) and the gap of 6 between rows.
 */
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using testing::kitTest;

class paneTest : public kitTest {
 protected:
  Image screen = Image();
  void SetUp() override {
    kitTest::SetUp();
    // Made after the base set-up and shared by all frames of a test, so earlier drawing stays on
    // it unless the test fills it.
    screen = canvas(400, 400);
  }
};

TEST_F(paneTest, ItemBelowTheViewTakesRoomButNeitherDrawsNorReacts) {
  pane p = beginPane(screen, "p", {0, 0, 300, 100});
  // Moves the position to 12 + 200 = 212, well below the view, which ends at 100.
  p.gap(200);
  // The point lies within the button's rectangle but outside the pane, so the button must be ruled
  // out by visibility alone.
  clickAt(20, 215);
  mouse = {20, 215};
  EXPECT_FALSE(p.button("Hidden"));
  EXPECT_DOUBLE_EQ(p.lastBtn.y, 212);
  EXPECT_TRUE(shieldCur.empty());  // never even tested against the click
  EXPECT_FALSE(kit.consumed);
  p.nl();
  p.button("After");
  EXPECT_DOUBLE_EQ(p.lastBtn.y, 212 + paneBtnH + 6);
  p.end();
  // The height runs from the top margin through both buttons and their row gaps to the bottom
  // margin of 12.
  EXPECT_DOUBLE_EQ(kit.scroll("p").h, 212 + paneBtnH + 6 + paneBtnH + 6 + 12);
}

TEST_F(paneTest, RowsBreakCountingTheGapAfterAnItem) {
  struct row {
    bool tight;
    double second;
    // Whether the second item still fits. After an item of 100 the next starts at 108, or at 105
    // when tight, so 92 and 95 just reach the limit of 200 and one more breaks the row.
    bool sameRow;
  } rows[] = {{false, 92, true}, {false, 93, false}, {true, 95, true}, {true, 96, false}};
  for (const row& r : rows) {
    pane p = beginPane(screen, "rows", {0, 0, 236, 300});  // content width 200
    p.tight = r.tight;
    rect a = p.place(100, 20);
    rect b = p.place(r.second, 10);
    EXPECT_EQ(a.y == b.y, r.sameRow) << r.tight << " " << r.second;
    if (!r.sameRow) {
      // The new row starts below the taller item of the old one, which is 20 high, plus the gap of
      // 6.
      EXPECT_DOUBLE_EQ(b.y, a.y + 20 + 6);
      EXPECT_DOUBLE_EQ(b.x, a.x);
    }
  }
}

TEST_F(paneTest, ClickOnTheBoxFocusesAndAClickElsewhereDropsTheFocus) {
  // One whole frame with a click in it. The widgets run before kit.endFrame, so a box that was
  // clicked can claim the focus before it would be dropped.
  auto frame = [&](int x, int y) {
    clickAt(x, y);
    mouse = {x, y};
    pane p = beginPane(screen, "form", {0, 0, 400, 400});
    p.input("name", "Name", 200, 0);
    p.nl();
    bool pressed = p.button("Save");
    p.end();
    kit.endFrame();
    endFrame();
    return pressed;
  };
  // The stacked box lies at (14, 12 + 20) and is 200 × 30.
  frame(20, 40);
  EXPECT_EQ(kit.focus, "name");
  frame(30, 45);
  EXPECT_EQ(kit.focus, "name");
  frame(300, 300);  // empty part of the pane
  EXPECT_EQ(kit.focus, "");
  frame(20, 40);
  ASSERT_EQ(kit.focus, "name");
  // The y is the top margin 12, the input's row of 52, the gap of 6 and then 10 into the button:
  // 80.
  EXPECT_TRUE(frame(20, 12 + 52 + 6 + 10));  // the button takes the click, the focus goes
  EXPECT_EQ(kit.focus, "");
}

TEST_F(paneTest, ScrolledOutFocusedFieldLosesFocusOnAnyClick) {
  kit.field("far", "", 0);
  // Focused before the pane is drawn; the gap below then puts its box far under the view.
  kit.focusOn("far");
  pane p = beginPane(screen, "p", {0, 0, 300, 100});
  p.gap(300);
  p.input("far", "Far", 100, 0);
  p.end();
  // Comes after the pane is finished, so no widget has seen this click and kit.endFrame alone has
  // to drop the focus.
  clickAt(10, 10);
  kit.endFrame();
  endFrame();
  EXPECT_EQ(kit.focus, "");
}

class paneKeysTest : public paneTest {
 protected:
  // Draws the boxes in0, in1 and so on, one per row, and ends the frame. That records the order
  // which Tab follows in the next update.
  void drawForm(int inputs) {
    pane p = beginPane(screen, "form", {0, 0, 400, 400});
    for (int i = 0; i < inputs; ++i) {
      p.input("in" + std::to_string(i), "Field", 200, 0);
      p.nl();
    }
    p.end();
    kit.endFrame();
    endFrame();
  }
};

TEST_F(paneKeysTest, TabFollowsTheLastFrameDrawingOrder) {
  kit.setValue("in1", "hello");
  // Must come before the first Tab, which goes by the order of a finished frame.
  drawForm(3);
  kit.focusOn("in0");
  testing::pressKey(engine::Key::Tab, [] { kit.update(); });
  EXPECT_EQ(kit.focus, "in1");
  EXPECT_EQ(kit.fields["in1"].ed.anchor, 0);  // the whole text is selected
  EXPECT_EQ(kit.fields["in1"].ed.caret, 5);
  kit.focusOn("in0");
  engine::simulateKey(engine::Key::ShiftLeft, true);
  testing::pressKey(engine::Key::Tab, [] { kit.update(); });
  engine::simulateKey(engine::Key::ShiftLeft, false);
  EXPECT_EQ(kit.focus, "in2");  // Shift+Tab on the first wraps to the last
  // Makes the kit pass over one Tab. The flag is cleared by that update, as the last check shows,
  // so the Tab after it would work again.
  kit.skipTab = true;
  testing::pressKey(engine::Key::Tab, [] { kit.update(); });
  EXPECT_EQ(kit.focus, "in2");
  EXPECT_FALSE(kit.skipTab);
}

// A burst typed within one frame (a user name, Tab, a password with a
// correction, Tab, a letter, Left, a letter): each box gets exactly its own
// characters in their places, however many ticks the burst takes to come
// through.
TEST_F(paneKeysTest, ABurstWithTabsInOneFrameFillsEachBoxWithItsOwnKeys) {
  drawForm(3);
  kit.focusOn("in0");
  // Down and up at once with no tick between them, so the whole burst is waiting before the kit
  // looks at any of it.
  auto press = [](engine::Key k) {
    engine::simulateKey(k, true);
    engine::simulateKey(k, false);
  };
  for (char c : std::string("learner")) engine::simulateText(std::string(1, c));
  press(engine::Key::Tab);
  for (char c : std::string("correct horse battery")) engine::simulateText(std::string(1, c));
  // Removes the y of "battery", and the Y that follows takes its place.
  press(engine::Key::Backspace);
  engine::simulateText("Y");
  press(engine::Key::Tab);
  engine::simulateText("x");
  // Moves the caret before the x, so the next letter gives "sx" and not "xs".
  press(engine::Key::Left);
  engine::simulateText("s");
  const std::vector<std::string> want{"learner", "correct horse batterY", "sx"};
  auto got = [] { return std::vector<std::string>{kit.fields["in0"].value, kit.fields["in1"].value, kit.fields["in2"].value}; };
  // The number of ticks is left open, with 40 as the limit. The loop stops at the first full
  // match, and the checks after it show any difference that remains.
  for (int i = 0; i < 40 && got() != want; ++i)
    testing::tick([&] {
      kit.update();
      // Redrawn in each tick, as it would be in use, so a Tab handled in a later tick finds a
      // current order.
      drawForm(3);
    });
  EXPECT_EQ(got(), want);
  EXPECT_EQ(kit.focus, "in2");
}

// The only box is also its own neighbour, so the focus stays on it.
TEST_F(paneKeysTest, TabWithOneInputDoesNothing) {
  drawForm(1);
  kit.focusOn("in0");
  testing::pressKey(engine::Key::Tab, [] { kit.update(); });
  EXPECT_EQ(kit.focus, "in0");
}

TEST_F(paneKeysTest, EnterSubmitsForExactlyOneFrame) {
  drawForm(2);
  kit.focusOn("in1");
  // Kept down over both ticks: the second update must tell a key that is held from one just
  // pressed.
  engine::simulateKey(engine::Key::Enter, true);
  testing::tick([] { kit.update(); });
  EXPECT_TRUE(kit.submitted("in1"));
  EXPECT_FALSE(kit.submitted("in0"));
  testing::tick([] { kit.update(); });  // still held: not pressed again
  EXPECT_FALSE(kit.submitted("in1"));
  // Let go so that the simulated key does not stay down after the test.
  engine::simulateKey(engine::Key::Enter, false);
}

TEST_F(paneKeysTest, WheelScrollsByNotchesAndClamps) {
  auto frame = [&](double notches) {
    if (notches != 0) engine::simulateWheel(0, notches);
    testing::tick([&] {
      pane p = beginPane(screen, "long", {0, 0, 300, 100});
      // With the view of 100, this height allows a scroll of 512 - 100 = 412.
      p.gap(488);  // content 12 + 488 + 12 = 512 high
      p.end();
    });
    return kit.scroll("long").y;
  };
  mouse = {50, 50};
  // A first frame without the wheel, so that end stores the content height. Before that, the limit
  // taken from it would keep the scroll at 0.
  frame(0);
  EXPECT_DOUBLE_EQ(frame(-1), 54);
  EXPECT_DOUBLE_EQ(frame(-100), 412);  // never beyond content − view
  kit.hold = true;
  EXPECT_DOUBLE_EQ(frame(3), 412);  // a pop-up holds the kit
  kit.hold = false;
  mouse = {350, 50};
  EXPECT_DOUBLE_EQ(frame(3), 412);  // the pointer is not over the pane
  mouse = {50, 50};
  EXPECT_DOUBLE_EQ(frame(100), 0);
}

TEST_F(paneTest, TextRowsAdvanceTheirRoom) {
  pane p = beginPane(screen, "rows", {0, 0, 400, 400});
  double y0 = p.cy;
  p.status("", false);
  EXPECT_DOUBLE_EQ(p.cy, y0);
  // The same width that kv gives its value, so the line count found here is the one kv will use.
  double narrow = p.w - 178;
  std::string v = "WWW";
  while (wrapCached(v, 14, narrow).size() < 3) v += " WWW";
  ASSERT_EQ(wrapCached(v, 14, narrow).size(), 3u);
  p.kv("Key", v);
  // Three lines of 19 and 3 after them.
  EXPECT_DOUBLE_EQ(p.cy, y0 + 60);
  p.body("one line");
  EXPECT_DOUBLE_EQ(p.cy, y0 + 60 + 19 + 2);
}

// A message that appears under a box while the person types, or a tag
// that comes and goes, leaves the box below it where it was; only a message
// longer than a line takes more room.
TEST_F(paneTest, MessagesAndTagsThatComeAndGoKeepTheBoxesBelowInPlace) {
  struct shown {
    std::string message;
    RGBA colour;
    double size;
    bool dirty;
  };
  auto boxBelow = [&](const shown& c) {
    // The image is reused for each case, so the previous form is wiped first.
    screen.fill(colBG);
    pane p = beginPane(screen, "form", {0, 0, 400, 400});
    p.input("f.id", "World id", 260, 32);
    p.nl();
    p.message(c.message, c.colour, c.size);
    p.tagRow("Unsaved changes", colBad, c.dirty);
    p.input("f.name", "Name", 260, 60);
    // Read while the row of the second box is still open, so it is the top of that row and not the
    // end of the pane.
    const double y = p.cy;
    p.end();
    return y;
  };
  // The reference is the form with no message and no tag; their room is kept even then.
  const double still = boxBelow({"", colText, 14, false});
  for (const shown& c : {shown{"Use lower-case letters, digits and hyphens.", colBad, 14, true},
                         shown{"This id is free.", colGood, 14, false},
                         shown{"Checking whether this id is free...", colDim, 13, true}}) {
    SCOPED_TRACE(c.message);
    EXPECT_DOUBLE_EQ(boxBelow(c), still);
  }
  testing::saveShot(screen, "kit/pane-message");
  // Grown until it is at least 400 wide. The pane has 400 - 36 = 364 for text, so it must wrap and
  // go past the one line kept free.
  std::string longer = "Use lower-case letters";
  while (textWidth(longer, 14) < 400) longer += ", digits and hyphens";
  EXPECT_GT(boxBelow({longer, colBad, 14, false}), still);
}

TEST_F(paneTest, CheckboxFlipsOnClickAndKeepsItsState) {
  auto frame = [&](bool click) {
    if (click) clickAt(20, 20);
    pane p = beginPane(screen, "c", {0, 0, 300, 300});
    bool v = p.checkbox("opt", "Option", true);
    p.end();
    // No endFrame runs here, so the click is removed by hand and cannot flip the box again in the
    // next frame.
    pendingClick = {};
    return v;
  };
  EXPECT_TRUE(frame(false));
  // The third argument is only the starting value. From here on the kit's stored state counts, so
  // the next click flips it back to true.
  EXPECT_FALSE(frame(true));
  EXPECT_TRUE(frame(true));
  // A value stored beforehand wins over the true passed by the widget.
  kit.setCheck("preset", false);
  pane p = beginPane(screen, "c", {0, 0, 300, 300});
  EXPECT_FALSE(p.checkbox("preset", "Preset", true));
}

TEST_F(paneTest, MeterClampsItsFraction) {
  struct row {
    double f;
    // Whether a point near each end has the fill colour: 1.5 fills the bar, -0.2 leaves it empty,
    // and 0.5 stops at x = 64, between the two points.
    bool leftLit, rightLit;
  } rows[] = {{1.5, true, true}, {-0.2, false, false}, {0.5, true, false}};
  for (const row& r : rows) {
    Image img = canvas(300, 100);
    pane p = beginPane(img, "m", {0, 0, 300, 100});
    p.meter(r.f, 100, colGood);  // bar (14, 14)-(114, 22)
    EXPECT_EQ(img.at(20, 18) == colGood, r.leftLit) << r.f;
    EXPECT_EQ(img.at(108, 18) == colGood, r.rightLit) << r.f;
  }
}

TEST_F(paneTest, BoxesIndentAndNarrow) {
  pane p = beginPane(screen, "b", {0, 0, 300, 300});
  double w0 = p.w, top = p.cy;
  boxMark outer = p.beginBox("");
  EXPECT_DOUBLE_EQ(p.cy, top + 8);
  boxMark inner = p.beginBox("");
  // Each box moves its content 12 to the right and takes 24 off the width, so two levels give 24
  // and 48.
  EXPECT_DOUBLE_EQ(p.ind, 24);
  EXPECT_DOUBLE_EQ(p.w, w0 - 48);
  EXPECT_EQ(p.boxDepth, 2);
  rect r = p.place(10, 10);
  EXPECT_DOUBLE_EQ(r.x, 14 + 24);
  // Closed in reverse order, inner first; afterwards width, indent and depth are back where they
  // started.
  p.endBox(inner);
  p.endBox(outer);
  EXPECT_DOUBLE_EQ(p.w, w0);
  EXPECT_DOUBLE_EQ(p.ind, 0);
  EXPECT_EQ(p.boxDepth, 0);
  EXPECT_EQ(screen.at(14, static_cast<int>(top) + 20), colGold);  // the outer box's accent bar
}

TEST_F(paneTest, InputsStackFirstAndInlineAfterOtherItems) {
  pane p = beginPane(screen, "f", {0, 0, 400, 400});
  // First on its row, so the label goes above the box, and rowBox tells later items on the row to
  // line up with the box.
  p.input("a", "A", 100, 0);
  EXPECT_TRUE(p.rowBox);
  rect after = p.place(20, 10);  // a small item on a stacked row sits on its box
  EXPECT_DOUBLE_EQ(after.y, 12 + inputBoxH / 2 + inputLabelH - 5);
  p.nl();
  p.button("Go");
  p.input("b", "B", 100, 0);
  EXPECT_FALSE(p.rowBox);  // inline, its label on the left
  EXPECT_DOUBLE_EQ(p.rowH, inputBoxH);
  // Boxes are listed in drawing order, whichever way they are laid out.
  EXPECT_EQ(kit.order, (std::vector<std::string>{"a", "b"}));
  p.end();
}

TEST_F(paneTest, DisabledAndHeldButtonsDoNotHover) {
  struct row {
    bool enabled, hold;
    RGBA want;
  } rows[] = {{true, false, colButtonH}, {false, false, colPanel2}, {true, true, colButton}};
  for (const row& r : rows) {
    kit.hold = r.hold;
    Image img = canvas(300, 100);
    mouse = {20, 20};
    clickAt(20, 20);
    pane p = beginPane(img, "h", {0, 0, 300, 100});
    // The click is on the button in each case, so a false result is due to the button being off or
    // the kit being held.
    EXPECT_EQ(p.button("Go", r.enabled), r.enabled && !r.hold);
    // This point is 2 inside the button's top left corner, clear of the text, so it shows the
    // plain fill.
    EXPECT_EQ(img.at(16, 14), r.want);
  }
}

TEST_F(paneTest, DangerButtonIsFlatOnThePhoneLayout) {
  phoneStyle = true;
  // With the frames off the button has a flat fill, so a single pixel can be compared with the
  // exact colour.
  deskFrames = false;
  Image img = canvas(300, 100);
  pane p = beginPane(img, "d", {0, 0, 300, 100});
  p.button("Delete", true, "danger");
  EXPECT_EQ(img.at(16, 14), colDanger);
}

// One picture of every pane widget at scale 1 and 2, in the flat and the
// metal look, for a person to look at.
TEST_F(paneTest, Gallery) {
  struct look {
    double k;
    bool metal;
    const char* name;
  } looks[] = {{1, false, "pane_gallery_1x"}, {2, false, "pane_gallery_2x"}, {1, true, "pane_gallery_metal_1x"},
               {2, true, "pane_gallery_metal_2x"}};
  for (const look& l : looks) {
    double k = l.k;
    uk = k;
    phoneStyle = deskFrames = l.metal;
    // The image grows with the scale while the pane keeps its size of 420 in logical pixels.
    Image img = canvas(static_cast<int>(420 * k), static_cast<int>(420 * k));
    kit.setValue("g.name", "Ann");
    // Focused so that the picture also shows a box in its active state.
    kit.focusOn("g.name");
    pane p = beginPane(img, "gallery", {0, 0, 420, 420});
    p.h2("Heading");
    p.body("A body line that is long enough to wrap onto a second line inside the pane.");
    p.dim("Dim text");
    p.kv("Key", "Value");
    p.button("Plain");
    p.button("Good", true, "good");
    p.button("Danger", true, "danger");
    p.button("Off", false);
    p.nl();
    p.link("A link");
    p.tag("tag", colGood);
    p.label("label", colText);
    p.nl();
    p.input("g.name", "Name", 160, 20);
    p.input("g.mail", "Mail", 160, 20);
    p.nl();
    p.checkbox("g.check", "Check me", true);
    p.meter(0.6, 120, colGood);
    p.spark({1, 3, 2, 5, 4}, 100);
    boxMark m = p.beginBox("Box");
    p.body("inside");
    p.endBox(m);
    p.end();
    testing::saveShot(img, l.name);
    // The heading stands in gold at the pane's top left, drawn at the scale.
    int gold = 0;
    for (int y = int(12 * k); y < int(48 * k); ++y)
      for (int x = int(14 * k); x < int(140 * k); ++x) gold += img.at(x, y) == colGold;
    // The limit grows with the square of the scale, as the heading's area does: 20 pixels at scale
    // 1 and 80 at scale 2.
    EXPECT_GT(gold, int(20 * k * k)) << l.name;
    EXPECT_EQ(img.at(int(150 * k), int(24 * k)), img.at(int(400 * k), int(24 * k))) << "nothing right of it";
  }
}

}  // namespace
}  // namespace qm::desk
