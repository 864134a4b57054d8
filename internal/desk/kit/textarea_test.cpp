#include "internal/desk/kit/textarea.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "internal/desk/kit/testing.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {
namespace {

using engine::Key;

class textAreaTest : public testing::kitTest {
 protected:
  void TearDown() override {
    engine::resetInput();
    kitTest::TearDown();
  }
  textArea a;
  // One frame: the typing and keys, then the box drawn at r.
  void frame(rect r = {0, 0, 220, 120}) {
    testing::tick([&] {
      a.update();
      Image img = canvas(300, 200);
      a.draw(img, true, r);
    });
  }
  void key(Key k, rect r = {0, 0, 220, 120}) {
    engine::simulateKey(k, true);
    frame(r);
    engine::simulateKey(k, false);
    testing::tick([] {});
  }
  // The box drawn once on its own picture, kept under kit/ of the test output.
  Image shot(const std::string& name, rect r, bool blink = true) {
    Image img = canvas(static_cast<int>(r.x + r.w + 10), static_cast<int>(r.y + r.h + 10));
    testing::tick([&] { a.draw(img, blink, r); });
    testing::saveShot(img, "kit/" + name);
    return img;
  }
};

bool nearCol(const Image& img, int x, int y, RGBA c) { return testing::near(img.at(x, y), c, 40); }

TEST_F(textAreaTest, SoftEndKeepsTheCaretOnAWrappedLine) {
  const auto rs = utf8::decode("aaa bbb\n");
  const std::vector<vline> lines = {{0, 4}, {4, 7}, {8, 8}};  // "aaa " wrapped, "bbb", empty
  EXPECT_EQ(softEnd(rs, lines, 0), 3);  // before the trailing space of a soft break
  EXPECT_EQ(softEnd(rs, lines, 1), 7);  // a hard break: its end
  EXPECT_EQ(softEnd(rs, lines, 2), 8);
}

TEST_F(textAreaTest, EnterBreaksTheLineUpAndDownKeepTheColumnAndTheLimitHolds) {
  a.focused = true;
  a.max = 12;
  frame();  // the first drawing: caret at the end of the (empty) text
  engine::simulateText("abcdef");
  frame();
  key(Key::Enter);
  engine::simulateText("xy");
  frame();
  EXPECT_EQ(a.text, "abcdef\nxy");
  key(Key::Up);
  EXPECT_EQ(a.ed.caret, 2);  // the same column on the line above
  key(Key::Down);
  EXPECT_EQ(a.ed.caret, 9);
  key(Key::Down);
  EXPECT_EQ(a.ed.caret, 9);  // past the last line: the end
  engine::simulateText("12345");
  frame();
  EXPECT_EQ(a.text, "abcdef\nxy123");  // cut at 12 characters
  // A text set from outside puts the caret at its end.
  a.text = "new";
  frame();
  EXPECT_EQ(a.ed.caret, 3);
}

TEST_F(textAreaTest, ScrollsToKeepTheCaretInView) {
  a.focused = true;
  a.text = std::string(20, '\n');  // 21 lines; a 120 high box shows 6
  frame();
  EXPECT_EQ(a.ed.scrollLine, 15);
  a.ed.caret = a.ed.anchor = 0;
  frame();
  EXPECT_EQ(a.ed.scrollLine, 0);
}

// Home, End, Up and Down over wrapped and hard lines, one case a row: the
// text, the box, where the caret starts, the keys, where it ends.
TEST_F(textAreaTest, MovesOverVisualLines) {
  const std::string a40(40, 'a'), words = "word word word word word word word word word word";
  struct move {
    const char* what;
    std::string text;
    double w;
    int from;
    std::vector<Key> keys;
    std::function<int(textArea&)> want;
  };
  const std::vector<move> cases = {
      {"up on the first line goes to 0", a40 + "\nabc", 420, 7, {Key::Up}, [](textArea&) { return 0; }},
      {"down on the last line goes to the end", "abc\n" + a40, 420, 6, {Key::Down}, [](textArea&) { return 44; }},
      {"two downs through a short line keep column 30", a40 + "\nabcde\n" + a40, 420, 30, {Key::Down, Key::Down},
       [](textArea&) { return 47 + 30; }},
      {"end of a line wrapped after a space stops before it", words, 120, 0, {Key::End},
       [](textArea& t) { return t.layout(t.lineW)[0].end - 1; }},
      {"end of a line cut mid-word is its end", std::string(60, 'x'), 120, 0, {Key::End},
       [](textArea& t) { return t.layout(t.lineW)[0].end; }},
      {"home on a wrapped line is its start", words, 120, 0, {Key::Down, Key::End, Key::Home},
       [](textArea& t) { return t.layout(t.lineW)[1].start; }},
  };
  for (const move& c : cases) {
    SCOPED_TRACE(c.what);
    a = textArea{};
    a.focused = true;
    a.text = c.text;
    const rect r{0, 0, c.w, 150};
    frame(r);
    a.ed.caret = a.ed.anchor = c.from;
    for (Key k : c.keys) key(k, r);
    EXPECT_EQ(a.ed.caret, c.want(a));
  }
}

TEST_F(textAreaTest, NavigatesAt400BeforeTheFirstDrawing) {
  a.focused = true;
  for (int i = 0; i < 100; ++i) a.text += "ab ";
  a.ed.seen = a.text;  // the editor knows the text, its caret at 0
  a.ed.seenOK = true;
  engine::simulateKey(Key::Down, true);
  testing::tick([&] { a.update(); });
  engine::simulateKey(Key::Down, false);
  EXPECT_EQ(a.lineW, 0);
  EXPECT_EQ(a.ed.caret, a.layout(400)[1].start);
  EXPECT_GT(a.ed.caret, 20);
}

TEST_F(textAreaTest, RowsFollowTheBoxHeight) {
  for (auto [h, rows] : {std::pair{40.0, 1}, {150.0, 7}, {12.0, 1}}) {
    a = textArea{};
    a.focused = true;
    a.text = std::string(20, '\n');  // 21 lines, the caret on the last
    frame({0, 0, 220, h});
    EXPECT_EQ(a.ed.scrollLine, 21 - rows) << h;
  }
}

TEST_F(textAreaTest, AnInsertionIsCutAtACodePointNeverInsideAnEmoji) {
  const std::u32string smile = U"c\uE000smile\uE001d";
  struct cut {
    int max;
    std::string want;
  };
  for (const cut& c : {cut{5, "abc"}, cut{9, "abc"}, cut{10, "abc\uE000smile\uE001"}, cut{0, "abc\uE000smile\uE001d"}}) {
    std::string text = "ab";
    editor ed;
    ed.caret = ed.anchor = 2;
    ed.insert(text, std::span<const char32_t>(smile.data(), smile.size()), c.max);
    EXPECT_EQ(text, c.want) << c.max;
  }
  // Past the limit the cut falls on a code point of a multi-byte text.
  std::string text = "ab";
  editor ed;
  ed.caret = ed.anchor = 2;
  const std::u32string wide = U"\u00e9\u00e8\u00ea";
  ed.insert(text, std::span<const char32_t>(wide.data(), wide.size()), 4);
  EXPECT_EQ(text, "ab\u00e9\u00e8");
}

TEST_F(textAreaTest, Pictures) {
  // Empty: one empty line, the caret at the text's origin.
  a.focused = true;
  Image img = shot("textarea-empty", {10, 10, 300, 120});
  EXPECT_TRUE(nearCol(img, 18, 20, colGold)) << "the caret at box x + 8";
  EXPECT_FALSE(nearCol(img, 30, 20, colGold));

  // Wrapped: a long paragraph and a hard break, not focused (no caret).
  a = textArea{};
  a.text = "The caravan reached the ford before dusk and the scouts went on ahead to the hills.\nSecond line.";
  img = shot("textarea-wrapped", {10, 10, 300, 120});
  EXPECT_GE(a.layout(a.lineW).size(), 3u);
  EXPECT_TRUE(nearCol(img, 10, 60, colLine)) << "the plain outline";

  // Selection: the first word chosen, drawn in the selection colour.
  a.focused = true;
  a.ed.follow(a.text);
  a.ed.anchor = 0, a.ed.caret = 11;
  img = shot("textarea-selection", {10, 10, 300, 120}, false);
  bool sel = false;
  for (int x = 20; x < 60 && !sel; ++x)
    for (int y = 17; y < 33 && !sel; ++y) sel = img.at(x, y).b > 100 && img.at(x, y).r < 90;
  EXPECT_TRUE(sel) << "a selection wash over the first word";
  EXPECT_TRUE(nearCol(img, 10, 60, colGold)) << "the gold outline while focused";

  // Scrolled: thirty numbered lines, the caret on the last keeps it in view.
  a = textArea{};
  a.focused = true;
  for (int i = 1; i <= 30; ++i) a.text += "line " + std::to_string(i) + (i < 30 ? "\n" : "");
  img = shot("textarea-scrolled", {10, 10, 300, 120});
  EXPECT_EQ(a.ed.scrollLine, 30 - 6);
}

}  // namespace
}  // namespace qm::desk
