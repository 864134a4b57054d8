#include "internal/desk/kit/textarea.h"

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
  void key(Key k) {
    engine::simulateKey(k, true);
    frame();
    engine::simulateKey(k, false);
  }
};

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

}  // namespace
}  // namespace qm::desk
