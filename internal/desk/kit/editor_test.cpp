#include "internal/desk/kit/editor.h"

#include <set>

#include "internal/desk/kit/clipboard.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {
namespace {

using engine::Key;
using testing::kitTest;

std::vector<char32_t> R(std::string_view s) { return utf8::decode(s); }

// A text field driven by simulated keys and typing, with a fake clipboard
// and a hand-turned click clock.
class editorTest : public kitTest {
 protected:
  void SetUp() override {
    kitTest::SetUp();
    clipGet = [this] { return board; };
    clipSet = [this](std::string_view s) {
      board = std::string(s);
      ++sets;
    };
    editNow = [this] { return now; };
  }
  void TearDown() override {
    clipGet = clipboardText;
    clipSet = setClipboardText;
    editNow = [] { return editClock::now(); };
    engine::resetInput();
    kitTest::TearDown();
  }

  desk::field& focused(std::string value, int caret = -1, int anchor = -1, int max = 0, bool masked = false) {
    desk::field& x = kit.field("f", "Label", max);
    x.max = max;
    x.masked = masked;
    x.value = std::move(value);
    kit.focusOn("f");
    x.focused = true;
    int n = utf8::count(x.value);
    x.ed.caret = caret < 0 ? n : caret;
    x.ed.anchor = anchor < 0 ? x.ed.caret : anchor;
    return x;
  }
  void type(const std::string& s) {
    engine::simulateText(s);
    testing::tick([] { kit.update(); });
  }
  // Presses k (with the modifier mod held, unless it is unknown) for one tick.
  void key(Key k, Key mod = Key::unknown) {
    if (mod != Key::unknown) engine::simulateKey(mod, true);
    engine::simulateKey(k, true);
    testing::tick([] { kit.update(); });
    engine::simulateKey(k, false);
    if (mod != Key::unknown) engine::simulateKey(mod, false);
    testing::tick([] {});
  }
  void click(desk::field& x, Image& img, rect box, int px, int py) {
    pendingClick = {px, py, true};
    x.draw(img, box, true);
    pendingClick = {};
  }

  std::string board;
  int sets = 0;
  editClock::time_point now{};
};

TEST(editorWords, WordRulesAndRuns) {
  for (char32_t c : {U'a', U'Z', U'é', U'ж', U'中', U'5', U'٣', U'_'}) EXPECT_TRUE(isWordRune(c)) << int(c);
  for (char32_t c : {U' ', U',', U'-', U'½', U'\u0301', U'\U0001F600'}) EXPECT_FALSE(isWordRune(c)) << int(c);

  struct {
    std::string text;
    int i;
    int left, right;
    std::pair<int, int> at;
  } cases[] = {
      {"hello world  ", 13, 6, 13, {11, 13}},
      {"hello, world", 0, 0, 7, {0, 5}},
      {"hello, world", 5, 0, 7, {5, 6}},    // on the comma: a run of punctuation
      {"a  b", 2, 0, 3, {1, 3}},            // on a space: the run of spaces
      {"x_1 y", 99, 4, 99, {4, 5}},         // beyond the end: right unchanged, at clamped to the last rune
      {"", 0, 0, 0, {0, 0}},
      {"日本語 テキスト", 3, 0, 4, {3, 4}},
  };
  for (const auto& c : cases) {
    auto rs = R(c.text);
    EXPECT_EQ(wordLeft(rs, c.i), c.left) << c.text << " @" << c.i;
    EXPECT_EQ(wordRight(rs, c.i), c.right) << c.text << " @" << c.i;
    EXPECT_EQ(wordAt(rs, c.i), c.at) << c.text << " @" << c.i;
  }
}

TEST(editorPaste, FilterTable) {
  struct {
    std::string in;
    bool multi;
    std::string out;
  } cases[] = {
      {"a\r\nb\tc", false, "a b c"},
      {"a\r\nb\tc", true, "a\nb c"},
      {"a\rb\n\rc", true, "a\nb\n\nc"},                            // lone CRs become newlines
      {"a\xe2\x80\x8d" "b\xef\xbb\xbf" "c", false, "abc"},         // zero-width joiner, byte-order mark
      {"x\x01y\x7fz\x1b", false, "xyz"},                           // controls and DEL
      {"\xf0\x9f\x98\x80 e\xcc\x81", false, "\xf0\x9f\x98\x80 e\xcc\x81"},  // emoji and combining mark stay
      {"", true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::encode(cleanPaste(c.in, c.multi)), c.out) << c.in;
}

TEST(editorLayout, LinesAndTheCaretsLine) {
  double size = 16;
  EXPECT_EQ(layoutText(R(""), size, 100), (std::vector<vline>{{0, 0}}));
  EXPECT_EQ(layoutText(R("ab\n"), size, 1000), (std::vector<vline>{{0, 2}, {3, 3}}));
  EXPECT_EQ(layoutText(R("\n\n"), size, 1000), (std::vector<vline>{{0, 0}, {1, 1}, {2, 2}}));

  // Soft break after the last space that fits; the space stays on its line.
  double w = textWidth("alpha beta ", size) + 1;
  auto lines = layoutText(R("alpha beta gamma\ndelta"), size, w);
  EXPECT_EQ(lines, (std::vector<vline>{{0, 11}, {11, 16}, {17, 22}}));
  EXPECT_EQ(lineOf(lines, 10), 0);
  EXPECT_EQ(lineOf(lines, 11), 1);  // at the soft break: the later line
  EXPECT_EQ(lineOf(lines, 16), 1);
  EXPECT_EQ(lineOf(lines, 17), 2);
  EXPECT_EQ(lineOf({}, 3), 0);

  // A word wider than the width is cut after the last rune that fits.
  double wWord = textWidth("abcd", size) + 0.5;
  EXPECT_EQ(layoutText(R("abcdefgh"), size, wWord), (std::vector<vline>{{0, 4}, {4, 8}}));
  // A rune wider than the width still makes a line of one rune.
  EXPECT_EQ(layoutText(R("WW\xf0\x9f\x98\x80"), size, 2), (std::vector<vline>{{0, 1}, {1, 2}, {2, 3}}));
}

TEST_F(editorTest, ReplacedTextPutsTheCaretAtItsEnd) {
  desk::field& x = focused("hello there", 2, 7);
  x.value.clear();  // sent: the program empties the field
  type("o");
  EXPECT_EQ(x.value, "o");
  x.value = "new";
  key(Key::Left, Key::ShiftLeft);
  EXPECT_EQ(x.ed.caret, 2);  // moved from the new end, not from the old place
  EXPECT_EQ(x.ed.anchor, 3);
}

TEST_F(editorTest, TypingAtTheRuneLimit) {
  struct {
    std::string value;
    int caret, anchor, max;
    std::string typed, want;
  } cases[] = {
      {"abcd", 1, 3, 4, "XYZ", "aXYd"},       // the selection's room only
      {"abcdef", 1, 3, 4, "XYZ", "adef"},     // over the limit already: typing only removes the selection
      {"abcd", 4, 4, 4, "X", "abcd"},
      {"", 0, 0, 3, "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80"},
      {"ab", 2, 2, 0, "c\x01\x7f" "d", "abcd"},  // controls and DEL never arrive as text
  };
  for (const auto& c : cases) {
    desk::field& x = focused(c.value, c.caret, c.anchor, c.max);
    type(c.typed);
    EXPECT_EQ(x.value, c.want) << c.value << " + " << c.typed;
  }
}

TEST_F(editorTest, ShiftArrowsAndCtrlArrows) {
  desk::field& x = focused("hello world", 3, 1);
  key(Key::Left, Key::ShiftLeft);  // shrinks the selection by one
  EXPECT_EQ(x.ed.caret, 2);
  EXPECT_EQ(x.ed.anchor, 1);
  key(Key::Right, Key::ShiftLeft);
  key(Key::Right, Key::ShiftLeft);  // grows it again
  EXPECT_EQ(x.ed.caret, 4);
  EXPECT_EQ(x.ed.anchor, 1);
  key(Key::Right);  // collapses to the end, no further
  EXPECT_EQ(x.ed.caret, 4);
  EXPECT_EQ(x.ed.anchor, 4);
  key(Key::Right, Key::ControlLeft);
  EXPECT_EQ(x.ed.caret, 6);
  key(Key::Right, Key::ControlLeft);
  EXPECT_EQ(x.ed.caret, 11);
  key(Key::Left, Key::ControlLeft);
  EXPECT_EQ(x.ed.caret, 6);
  EXPECT_EQ(x.ed.anchor, 6);
  key(Key::Home);
  EXPECT_EQ(x.ed.caret, 0);
  key(Key::Up);  // a single-line field has no lines to move between
  key(Key::Down);
  EXPECT_EQ(x.ed.caret, 0);
  key(Key::End, Key::ShiftLeft);
  EXPECT_EQ(x.ed.caret, 11);
  EXPECT_EQ(x.ed.anchor, 0);
}

TEST_F(editorTest, CtrlBackspaceAndCtrlDeleteRemoveWords) {
  desk::field& x = focused("hello world  ");
  key(Key::Backspace, Key::ControlLeft);
  EXPECT_EQ(x.value, "hello ");
  EXPECT_EQ(x.ed.caret, 6);
  desk::field& y = focused("hello, world", 0);
  key(Key::Delete, Key::ControlRight);
  EXPECT_EQ(y.value, "world");
  EXPECT_EQ(y.ed.caret, 0);
  key(Key::Backspace, Key::ControlLeft);  // nothing before the caret
  EXPECT_EQ(y.value, "world");
  y.ed.caret = y.ed.anchor = 5;
  key(Key::Delete);  // nothing after it
  EXPECT_EQ(y.value, "world");
  y.ed.anchor = 1;
  key(Key::Backspace, Key::ControlLeft);  // a selection goes as a whole, Ctrl or not
  EXPECT_EQ(y.value, "w");
}

TEST_F(editorTest, PositionsCountRunesOutsideTheBasicPlaneAndMarks) {
  const std::string grin = "\xf0\x9f\x98\x80";      // U+1F600
  const std::string acute = "\xcc\x81";             // U+0301 combining
  desk::field& x = focused("");
  type("a" + grin);
  type("e" + acute);
  EXPECT_EQ(x.ed.caret, 4);
  key(Key::Backspace);  // one rune: the mark
  EXPECT_EQ(x.value, "a" + grin + "e");
  key(Key::Home);
  key(Key::Right);
  key(Key::Right, Key::ShiftLeft);
  EXPECT_EQ(x.ed.anchor, 1);
  EXPECT_EQ(x.ed.caret, 2);
  key(Key::C, Key::ControlLeft);
  EXPECT_EQ(board, grin);
  type("x");
  EXPECT_EQ(x.value, "axe");
  key(Key::End);
  key(Key::V, Key::ControlLeft);
  EXPECT_EQ(x.value, "axe" + grin);
  EXPECT_EQ(x.ed.caret, 4);
}

TEST_F(editorTest, CopyCutPasteAndSelectAll) {
  board = "a\r\nb\tc\xe2\x80\x8d d";
  desk::field& x = focused("12", 1, 1, 7);
  key(Key::V, Key::ControlLeft);
  EXPECT_EQ(x.value, "1a b c2");  // filtered, then cut to the limit
  EXPECT_EQ(x.ed.caret, 6);
  key(Key::A, Key::ControlLeft);
  EXPECT_EQ(x.ed.anchor, 0);
  EXPECT_EQ(x.ed.caret, 7);
  key(Key::X, Key::ControlLeft);
  EXPECT_EQ(board, "1a b c2");
  EXPECT_EQ(x.value, "");
  key(Key::Insert, Key::ShiftLeft);
  EXPECT_EQ(x.value, "1a b c2");
  x.ed.anchor = 0;
  x.ed.caret = 2;
  key(Key::Insert, Key::ControlLeft);
  EXPECT_EQ(board, "1a");
  sets = 0;
  x.ed.anchor = x.ed.caret;
  key(Key::C, Key::ControlLeft);  // nothing selected: the clipboard is left alone
  EXPECT_EQ(sets, 0);
  board.clear();
  x.ed.anchor = 0;
  key(Key::V, Key::ControlLeft);  // an empty paste keeps the selection's text
  EXPECT_EQ(x.value, "1a b c2");
}

TEST_F(editorTest, PasswordNeverLeavesByCopyOrCut) {
  board = "old";
  desk::field& x = focused("secret", 0, 6, 0, true);
  key(Key::C, Key::ControlLeft);
  key(Key::Insert, Key::ControlLeft);
  key(Key::X, Key::ControlLeft);
  EXPECT_EQ(board, "old");
  EXPECT_EQ(sets, 0);
  EXPECT_EQ(x.value, "secret");
  key(Key::V, Key::ControlLeft);  // pasting in still works
  EXPECT_EQ(x.value, "old");
}

TEST_F(editorTest, MultiLineKeysUseTheLineNavigation) {
  std::string text = "one two\nthree";
  editor ed;
  ed.follow(text);
  std::vector<std::pair<int, double>> asked;
  lineNav nav{
      [](int i) { return i < 8 ? 0 : 8; },
      [](int i) { return i < 8 ? 7 : 13; },
      [&](int i, int dir, double* wantX) {
        asked.push_back({dir, *wantX});
        if (*wantX < 0) *wantX = 42;
        return dir > 0 ? std::min(i + 8, 13) : std::max(i - 8, 0);
      },
  };
  editOpts o{0, true, false, &nav};
  auto only = [](Key k) { return keyTest([k](Key x) { return x == k; }); };
  keyTest none = [](Key) { return false; };
  ed.caret = ed.anchor = 3;
  ed.edit(text, o, false, false, only(Key::End), none);
  EXPECT_EQ(ed.caret, 7);
  ed.edit(text, o, false, false, only(Key::Down), none);
  EXPECT_EQ(ed.caret, 13);
  ed.edit(text, o, false, false, only(Key::Up), none);
  EXPECT_EQ(ed.caret, 5);
  EXPECT_EQ(asked, (std::vector<std::pair<int, double>>{{+1, -1}, {-1, 42}}));  // remembered between moves
  ed.edit(text, o, false, false, none, none);
  EXPECT_EQ(ed.wantX, -1);  // forgotten by a frame without a vertical move
  ed.caret = ed.anchor = 10;
  ed.edit(text, o, false, true, only(Key::Home), none);
  EXPECT_EQ(ed.caret, 8);
  EXPECT_EQ(ed.anchor, 10);
  ed.edit(text, o, true, false, only(Key::Home), none);  // Ctrl: the text's ends
  EXPECT_EQ(ed.caret, 0);
  ed.edit(text, o, true, false, only(Key::End), none);
  EXPECT_EQ(ed.caret, 13);

  // Enter makes a newline only where lines exist.
  ed.keys(text, o);  // nothing pressed
  engine::simulateKey(Key::Enter, true);
  testing::tick([&] {
    ed.keys(text, o);
    desk::field& f = focused("ab");
    f.update();
    EXPECT_EQ(f.value, "ab");
  });
  engine::simulateKey(Key::Enter, false);
  EXPECT_EQ(text, "one two\nthree\n");
}

TEST_F(editorTest, ClickRunsSelectWordThenAll) {
  Image img = canvas(320, 60);
  rect box{10, 20, 300, 30};
  desk::field& x = focused("hello world");
  int px = static_cast<int>(10 + 8 + textWidth("hello wo", 16)), py = 30;
  using ms = std::chrono::milliseconds;
  struct step {
    int dt, dx, dy;  // time since the last click; place against the first
    int clickN, anchor, caret;
  } steps[] = {
      {0, 0, 0, 1, 8, 8},
      {100, 2, 0, 2, 6, 11},  // double: the word
      {100, 2, 4, 3, 0, 11},  // triple: everything
      {100, 2, 4, 4, 0, 11},  // a fourth keeps everything
      {100, 2, 9, 1, 8, 8},   // 5 px away: a new run
      {449, 2, 9, 2, 6, 11},
      {450, 2, 9, 1, 8, 8},   // too late: a new run
  };
  for (const auto& s : steps) {
    now += ms(s.dt);
    click(x, img, box, px + s.dx, py + s.dy);
    EXPECT_EQ(x.ed.clickN, s.clickN) << "after " << s.dt;
    EXPECT_EQ(x.ed.anchor, s.anchor) << "after " << s.dt;
    EXPECT_EQ(x.ed.caret, s.caret) << "after " << s.dt;
  }
  // Shift+click extends from the anchor.
  engine::simulateKey(Key::ShiftLeft, true);
  testing::tick([&] { click(x, img, box, 10 + 8 + 1, py); });
  EXPECT_EQ(x.ed.anchor, 8);
  EXPECT_EQ(x.ed.caret, 0);
}

TEST_F(editorTest, DoubleClickOnAPasswordSelectsItAll) {
  Image img = canvas(320, 60);
  rect box{10, 20, 300, 30};
  desk::field& x = focused("my pass", -1, -1, 0, true);
  int px = static_cast<int>(10 + 8 + textWidth("**", 16));
  click(x, img, box, px, 30);
  now += std::chrono::milliseconds(200);
  click(x, img, box, px, 30);
  EXPECT_EQ(x.ed.anchor, 0);
  EXPECT_EQ(x.ed.caret, 7);
}

// A field with a selection over an emoji, at scale 1 and 2: the selection
// band covers exactly the selected runes.
TEST_F(editorTest, SelectionPicture) {
  const std::string text = "Hi \xf0\x9f\x98\x80 there";
  for (double k : {1.0, 2.0}) {
    uk = k;
    Image img = canvas(static_cast<int>(260 * k), static_cast<int>(60 * k));
    rect box{10, 20, 240, 30};
    desk::field& x = focused(text, 3, 6);
    x.draw(img, box, false);
    testing::saveShot(img, k == 1 ? "editor_selection" : "editor_selection_2x");
    double x0 = 10 + 8 + textWidth("Hi ", 16), x1 = 10 + 8 + textWidth("Hi \xf0\x9f\x98\x80 t", 16);
    int row = static_cast<int>((20 + 5.5) * k);
    RGBA band = img.at(static_cast<int>((x0 + x1) / 2 * k), row);
    // colSelect over colBG
    EXPECT_NEAR(band.r, 41, 3);
    EXPECT_NEAR(band.g, 70, 3);
    EXPECT_NEAR(band.b, 112, 3);
    EXPECT_EQ(img.at(static_cast<int>((x0 - 3) * k), row), colBG);
    EXPECT_EQ(img.at(static_cast<int>((x1 + 3) * k), row), colBG);
  }
}

}  // namespace
}  // namespace qm::desk
