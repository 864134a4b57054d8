/*
 * Drives text fields with simulated keys, text, mouse and drawing, then checks the value, caret,
 * anchor, scroll and pixels. The fixture gives a focused field without a selection and feeds input
 * through kit.update, one tick at a time. Tests that draw use fixed boxes: unscrolled text starts
 * 8 pixels inside the left edge at size 16, so a caret is expected at the box's x + 8 + the width
 * of the text before it. Some tests change globals of the kit and put them back at their end.
 */
#include <vector>

#include "internal/desk/kit/bridge.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/skin.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using testing::kitTest;

class fieldTest : public kitTest {
 protected:
  // max is also set directly, because kit.field called with 0 keeps a limit the field already had.
  // The value goes in before focusOn, and the anchor is then moved to the caret, so typing inserts
  // instead of replacing.
  desk::field& focused(std::string value, int max = 0) {
    desk::field& x = kit.field("f", "Label", max);
    x.max = max;
    x.value = std::move(value);
    kit.focusOn("f");
    x.focused = true;
    x.ed.anchor = x.ed.caret;  // no selection
    return x;
  }
  void type(const std::string& s) {
    engine::simulateText(s);
    testing::tick([] { kit.update(); });
  }
  // Holds k down for the given number of updates, then releases it and runs one empty tick, so
  // that the next call with the same key counts as a new press and not as a held one.
  void key(engine::Key k, int ticks = 1) {
    engine::simulateKey(k, true);
    for (int i = 0; i < ticks; ++i) testing::tick([] { kit.update(); });
    engine::simulateKey(k, false);
    testing::tick([] {});
  }
};

// Blink is on, so the caret is drawn from y = 26 for 18 pixels and row 30 crosses it. Its x comes
// from the width of three stars, not of "abc".
TEST_F(fieldTest, MaskedFieldShowsStarsWithTheCaretAfterThem) {
  Image img = canvas(220, 60);
  desk::field& x = focused("abc");
  x.masked = true;
  x.draw(img, {10, 20, 200, 30}, true);
  testing::saveShot(img, "field_masked");
  EXPECT_EQ(x.ed.caret, 3);
  double caretX = 10 + 8 + textWidth("***", 16);
  EXPECT_TRUE(testing::litNear(img, caretX, 30, colGold));
}

// The first draw lets the editor see "hello". The caret and anchor set after it belong to that old
// text, so the next draw must drop both and put them at 8, the length of "new text".
TEST_F(fieldTest, OutsideChangeMovesTheCaretToTheEnd) {
  Image img = canvas(220, 60);
  desk::field& x = focused("hello");
  x.draw(img, {10, 20, 200, 30}, false);
  x.ed.caret = 1;
  x.ed.anchor = 3;
  x.value = "new text";
  x.draw(img, {10, 20, 200, 30}, false);
  EXPECT_EQ(x.ed.caret, 8);
  EXPECT_EQ(x.ed.anchor, 8);
}

// The limit counts code points, not bytes. With "ab" of "abcd" selected, 4 - 2 leaves room for two
// of the three typed letters; they fill four bytes, yet the caret stands at 2.
TEST_F(fieldTest, TypingKeepsTheRuneLimit) {
  focused("ab", 4);
  type("cdef");
  EXPECT_EQ(kit.fields["f"].value, "abcd");
  desk::field& x = kit.fields["f"];
  x.ed.anchor = 0;
  x.ed.caret = 2;  // "ab" selected: typing replaces it within the limit
  type("\xc3\xa9\xc3\xa9\xc3\xa9");
  EXPECT_EQ(x.value, "\xc3\xa9\xc3\xa9" "cd");
  EXPECT_EQ(x.ed.caret, 2);
}

TEST_F(fieldTest, TheLimitHoldsForAFieldFilledBeforeItsFirstDraw) {
  // A form fills its boxes before they are drawn; the drawing code's limit
  // must still hold, and a later call without a limit keeps it.
  kit.setValue("pre", "abc");
  desk::field& x = kit.field("pre", "Label", 5);
  EXPECT_EQ(x.max, 5);
  kit.field("pre", "Label", 0);
  EXPECT_EQ(x.max, 5);
  kit.focusOn("pre");
  x.ed.anchor = x.ed.caret;  // no selection
  type("defgh");
  EXPECT_EQ(x.value, "abcde");
}

// Each step starts from the state the one before left, so their order matters: "hello" loses its
// last letter, then its first, and the selection steps work on the remaining "ell".
TEST_F(fieldTest, EditingKeys) {
  desk::field& x = focused("hello");
  key(engine::Key::Backspace);
  EXPECT_EQ(x.value, "hell");
  key(engine::Key::Home);
  key(engine::Key::Delete);
  EXPECT_EQ(x.value, "ell");
  key(engine::Key::End);
  EXPECT_EQ(x.ed.caret, 3);
  engine::simulateKey(engine::Key::ShiftLeft, true);
  key(engine::Key::Left);
  key(engine::Key::Left);
  engine::simulateKey(engine::Key::ShiftLeft, false);
  EXPECT_EQ(x.ed.caret, 1);
  EXPECT_EQ(x.ed.anchor, 3);
  key(engine::Key::Left);  // collapses to the selection's start, no further
  EXPECT_EQ(x.ed.caret, 1);
  EXPECT_EQ(x.ed.anchor, 1);
  engine::simulateKey(engine::Key::ControlLeft, true);
  key(engine::Key::A);
  engine::simulateKey(engine::Key::ControlLeft, false);
  EXPECT_EQ(x.ed.anchor, 0);
  EXPECT_EQ(x.ed.caret, 3);
  type("z");
  EXPECT_EQ(x.value, "z");
}

// The first hold deletes one letter, 40 to 39, since 26 ticks end just before the first repeat.
// The second deletes four, 39 to 35, which also shows that the release started the count anew.
TEST_F(fieldTest, HeldBackspaceRepeatsAfter27TicksThenEveryThird) {
  desk::field& x = focused(std::string(40, 'x'));
  key(engine::Key::Backspace, 26);
  EXPECT_EQ(x.value.size(), 39u);  // only the tick of the press
  key(engine::Key::Backspace, 33);  // ticks 1, 27, 30, 33
  EXPECT_EQ(x.value.size(), 35u);
}

TEST_F(fieldTest, ClickPlacesTheCaretAndDragSelects) {
  Image img = canvas(320, 60);
  desk::field& x = focused("abcdef");
  rect box{10, 20, 300, 30};
  double atC = 10 + 8 + textWidth("abc", 16);
  clickAt(static_cast<int>(atC), 30);
  x.draw(img, box, true);
  EXPECT_EQ(x.ed.caret, 3);
  EXPECT_EQ(x.ed.anchor, 3);
  // The click has been used; clearing it leaves only the held button, so the next draw extends the
  // selection from anchor 3 instead of placing a new caret.
  pendingClick = {};
  engine::simulateMouseButton(engine::MouseButton::left, true);
  mouse = {static_cast<int>(10 + 8 + textWidth("abcde", 16)), 30};
  testing::tick([&] { x.draw(img, box, true); });
  EXPECT_EQ(x.ed.caret, 5);
  EXPECT_EQ(x.ed.anchor, 3);
  testing::saveShot(img, "field_selection");
  engine::simulateMouseButton(engine::MouseButton::left, false);
  // With the button up, moving the mouse near the left edge must not move the caret: the drag has
  // ended.
  mouse = {12, 30};
  testing::tick([&] { x.draw(img, box, true); });
  EXPECT_EQ(x.ed.caret, 5);
  EXPECT_FALSE(x.ed.dragging);
}

TEST_F(fieldTest, FieldDrawsItsRealValueWhileTheMaskIsOn) {
  hideOn = true;
  Image img = canvas(320, 60);
  desk::field& x = focused("ann@example.com");
  x.draw(img, {10, 20, 300, 30}, true);
  EXPECT_TRUE(hideOn);  // restored after drawing
  // The width is measured with the switch off, as draw itself does, and the switch is then turned
  // on again.
  double caretX = 10 + 8 + [] {
    hideOn = false;
    double w = textWidth("ann@example.com", 16);
    hideOn = true;
    return w;
  }();
  EXPECT_TRUE(testing::litNear(img, caretX, 30, colGold));
}

// An empty field shows its hint in the dim colour; a value, even a blank
// one, takes its place: the box is then drawn as if it had no hint.
TEST_F(fieldTest, AnEmptyFieldDrawsItsHint) {
  const rect box{10, 20, 90, 30};
  auto drawn = [&](const char* value, const char* hint) {
    Image img = canvas(200, 60);
    desk::field& x = kit.field("h", "", 5);
    x.value = value;
    x.hint = hint;
    x.draw(img, box, false);
    return img;
  };
  auto same = [&](const Image& a, const Image& b) {
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 200; ++x)
        if (!(a.at(x, y) == b.at(x, y))) return false;
    return true;
  };
  // Counts hint-coloured pixels two pixels inside the box, which leaves out its outline. The label
  // is empty, so it adds none.
  auto dimPixels = [&](const Image& img) {
    int n = 0;
    for (int y = int(box.y) + 2; y < int(box.y + box.h) - 2; ++y)
      for (int x = int(box.x) + 2; x < int(box.x + box.w) - 2; ++x) n += img.at(x, y) == colDim;
    return n;
  };
  Image hinted = drawn("", "hours"), bare = drawn("", "");
  testing::saveShot(hinted, "field_hint");
  EXPECT_FALSE(same(hinted, bare));
  EXPECT_GT(dimPixels(hinted), 0);
  EXPECT_EQ(dimPixels(bare), 0);
  // A single space counts as a value: the hint gives way to it just as to "12", so both drawings
  // must match pixel for pixel.
  for (const char* value : {"12", " "}) {
    SCOPED_TRACE(value);
    EXPECT_TRUE(same(drawn(value, "hours"), drawn(value, "")));
  }
}

// The visible room is 100 - 16 = 84 pixels. With the caret at the end, the scroll is its x - 84 +
// 2, which keeps two pixels for the caret; with the caret at 0 the scroll falls back to 0.
TEST_F(fieldTest, LongTextScrollsToKeepTheCaretInView) {
  Image img = canvas(120, 60);
  desk::field& x = focused(std::string(50, 'm'));
  x.draw(img, {10, 20, 100, 30}, true);
  EXPECT_GT(x.ed.scrollX, 0);
  double caretX = textWidth(std::string(50, 'm'), 16);
  EXPECT_NEAR(x.ed.scrollX, caretX - (100 - 16) + 2, 1e-9);
  x.ed.caret = x.ed.anchor = 0;
  x.draw(img, {10, 20, 100, 30}, true);
  EXPECT_DOUBLE_EQ(x.ed.scrollX, 0);
}

// Between the boundaries after "a" and after "ab", 40 % of the way still gives 1 and 60 % gives 2.
// Positions outside the text clamp to its ends, and an empty list gives 0.
TEST_F(fieldTest, IndexAtXPicksTheNearerBoundary) {
  std::vector<std::string> rs = {"a", "b", "c"};
  double a = textWidth("a", 16), ab = textWidth("ab", 16);
  EXPECT_EQ(indexAtX(rs, 16, -3), 0);
  EXPECT_EQ(indexAtX(rs, 16, a + (ab - a) * 0.4), 1);
  EXPECT_EQ(indexAtX(rs, 16, a + (ab - a) * 0.6), 2);
  EXPECT_EQ(indexAtX(rs, 16, 1000), 3);
  EXPECT_EQ(indexAtX({}, 16, 10), 0);
}

// In the web build the page lays a box of its own over every field drawn;
// the kit's frame end hands the boxes over in page pixels, only when they change.
TEST_F(fieldTest, TheWebBuildHandsTheDrawnFieldsBoxesToThePage) {
  std::vector<std::vector<rect>> got;
  publishBoxes = [&](const std::vector<rect>& b) { got.push_back(b); };
  Image img = canvas(420, 240);
  auto frame = [&](bool second) {
    kit.field("a", "A", 0).draw(img, {10, 20, 200, 30}, false);
    if (second) kit.field("b", "B", 0).draw(img, {10, 80, 200, 30}, false);
    endFrame();
  };
  frame(true);
  EXPECT_TRUE(got.empty()) << "the desktop has no page boxes";

  webBuild = true;
  // At scale 2 the second field's box {10, 80, 200, 30} must arrive as {20, 160, 400, 60}.
  uk = 2;
  frame(true);
  frame(true);
  ASSERT_EQ(got.size(), 1u) << "an unchanged frame hands nothing over";
  ASSERT_EQ(got[0].size(), 2u);
  EXPECT_DOUBLE_EQ(got[0][1].x, 20);
  EXPECT_DOUBLE_EQ(got[0][1].y, 160);
  EXPECT_DOUBLE_EQ(got[0][1].w, 400);
  EXPECT_DOUBLE_EQ(got[0][1].h, 60);
  frame(false);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].size(), 1u) << "a field no longer drawn loses its box";

  // The hook refers to the local list got, so it must be gone before the test returns.
  publishBoxes = nullptr;
  boxesNow.clear();
  webBuild = false;
}

// The profile has a look only for "focused". Pixel (150, 35) lies inside the box, clear of text
// and caret, and (10, 35) on its left outline, so the two tell the fill from the border.
TEST_F(fieldTest, SkinLookOfTheInputComesFirst) {
  skin::State red;
  red.Fill = "#ff0000";
  auto p = std::make_shared<skin::Profile>();
  p->Elements = {{"ui.input", {{"focused", red}}}};
  auto store = std::make_shared<skin::Store>();
  store->Replace({{"default", p}}, "default");
  activeSkin = store;
  Image img = canvas(220, 60);
  desk::field& x = focused("");
  x.draw(img, {10, 20, 200, 30}, false);
  EXPECT_EQ(img.at(150, 35), (RGBA{255, 0, 0, 255}));
  x.focused = false;  // no "normal" look: the built-in box
  img = canvas(220, 60);
  x.draw(img, {10, 20, 200, 30}, false);
  EXPECT_EQ(img.at(150, 35), colBG);
  EXPECT_EQ(img.at(10, 35), colLine);
  activeSkin = nullptr;
}

}  // namespace
}  // namespace qm::desk
