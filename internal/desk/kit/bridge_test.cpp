#include "internal/desk/kit/bridge.h"

#include "internal/desk/kit/input.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/kit/utf8.h"

namespace qm::desk {
namespace {

using testing::kitTest;

const std::string grin = "\xf0\x9f\x98\x80";  // U+1F600, two UTF-16 units

struct openCall {
  std::string text;
  int selStart, selEnd;
  bool masked;
  bool operator==(const openCall&) const = default;
};

// What a fake composer saw and what it does in its next update.
struct composerLog {
  int made = 0;
  int finished = 0;
  std::vector<std::optional<composeSession>> sessions;
  std::vector<std::function<void(composerHooks&)>> next;  // run (and cleared) by the next update
  bool took = true;
};

struct fakeComposer : textComposer {
  composerHooks h;
  composerLog& log;
  bool started = false;
  fakeComposer(composerHooks hooks, composerLog& l) : h(std::move(hooks)), log(l) {}
  std::expected<bool, std::string> update() override {
    if (!started) {
      started = true;
      log.sessions.push_back(h.newSession());
      if (!log.sessions.back()) return std::unexpected("no session");
    }
    auto acts = std::move(log.next);
    log.next.clear();
    for (auto& a : acts) a(h);
    return log.took;
  }
  void finish() override { ++log.finished; }
};

// Touch mode with a fake phone host: a native text box that records its
// calls, or (without it) a fake composer behind the keyboard bridge.
class bridgeTest : public kitTest {
 protected:
  void SetUp() override {
    kitTest::SetUp();
    resetBridges();
    touchMode = true;
  }
  void TearDown() override {
    touchMode = false;
    nativeEditOpen = nullptr;
    nativeEditClose = nullptr;
    showKeyboardFn = nullptr;
    newComposer = engineComposer;
    resetBridges();
    engine::resetInput();
    kitTest::TearDown();
  }
  void hostBox() {
    nativeEditOpen = [this](const std::string& t, int s, int e, bool masked, bool, int) {
      opens.push_back({t, s, e, masked});
    };
    nativeEditClose = [this] { ++closes; };
  }
  void fakeKeyboard() {
    newComposer = [this](composerHooks h) {
      ++log.made;
      return std::make_unique<fakeComposer>(std::move(h), log);
    };
  }
  desk::field& input(const std::string& id, std::string value, int max = 0, bool masked = false) {
    desk::field& x = kit.field(id, "Label", max);
    x.max = max;
    x.masked = masked;
    x.value = std::move(value);
    return x;
  }
  // Focuses id with the caret at the end and no selection.
  void focus(const std::string& id) {
    kit.focusOn(id);
    kit.fields[id].ed.anchor = kit.fields[id].ed.caret;
  }
  // One tick: the input tick, then the kit's update (which pumps the focused input).
  void frame(const std::function<void()>& before = {}) {
    testing::tick([&] {
      tickInput();
      if (before) before();
      kit.update();
    });
  }
  void hostSends(nativeTyped t, bool done = false) {
    std::lock_guard lock(nedit.mu);
    nedit.pending = std::move(t);
    nedit.done = done;
  }

  std::vector<openCall> opens;
  int closes = 0;
  composerLog log;
};

TEST_F(bridgeTest, NativeBoxFollowsTheFocusAndTheProgramsChanges) {
  hostBox();
  input("a", "one" + grin);
  desk::field& b = input("b", "two");
  focus("a");
  frame();
  kit.focusOn("b");  // selects all of b
  frame();
  EXPECT_EQ(opens, (std::vector<openCall>{{"one" + grin, 5, 5, false}, {"two", 0, 3, false}}));
  EXPECT_EQ(closes, 0);  // moved without a close in between
  b.value = "changed";
  frame();
  EXPECT_EQ(opens.back(), (openCall{"changed", 7, 7, false}));
  kit.focus.clear();
  frame();
  EXPECT_EQ(closes, 0);  // one tick without a pump is still the same edit
  frame();
  EXPECT_EQ(closes, 1);
}

TEST_F(bridgeTest, HostSelectionInUtf16UnitsLandsOnRunes) {
  hostBox();
  struct {
    int max;
    nativeTyped t;
    std::string value;
    int anchor, caret;
  } cases[] = {
      {0, {"a" + grin + "b", 1, 2}, "a" + grin + "b", 1, 2},  // 2 is inside the emoji: after it
      {0, {"a" + grin + "b", 0, 3}, "a" + grin + "b", 0, 2},
      {0, {"ab", 9, 40}, "ab", 2, 2},                         // beyond the text: its end
      {2, {"a" + grin + "b", 4, 4}, "a" + grin, 2, 2},        // longer than the limit: cut
  };
  for (const auto& c : cases) {
    desk::field& x = input("a", "", c.max);
    focus("a");
    frame();
    hostSends(c.t);
    frame();
    EXPECT_EQ(x.value, c.value);
    EXPECT_EQ(x.ed.anchor, c.anchor) << c.t.selStart;
    EXPECT_EQ(x.ed.caret, c.caret) << c.t.selEnd;
  }
}

TEST_F(bridgeTest, HostDoneDropsTheFocusTwoTicksLater) {
  hostBox();
  desk::field& x = input("a", "text");
  focus("a");
  frame();
  hostSends({"text!", 5, 5}, true);
  frame();
  EXPECT_EQ(x.value, "text!");
  EXPECT_TRUE(x.focused);
  frame();
  EXPECT_TRUE(x.focused);
  frame();
  EXPECT_FALSE(x.focused);
  EXPECT_EQ(kit.focus, "");
  frame();
  frame();
  EXPECT_EQ(closes, 0);  // the host ended it: nothing to tell
  EXPECT_EQ(opens.size(), 1u);
}

TEST_F(bridgeTest, PasswordsHandNoTextToTheHostOrTheInputMethod) {
  hostBox();
  desk::field& x = input("p", "secret", 0, true);
  focus("p");
  frame();
  EXPECT_EQ(opens, (std::vector<openCall>{{"", 0, 0, true}}));
  frame();
  EXPECT_EQ(x.value, "secret");  // nothing typed in the box yet: kept
  hostSends({"n", 1, 1});
  frame();
  EXPECT_EQ(x.value, "n");

  nativeEditOpen = nullptr;
  resetBridges();
  fakeKeyboard();
  x.value = "secret";
  focus("p");
  frame([&] {
    log.next.push_back([](composerHooks& h) {
      h.onCommit({"X", -6, 0, "leak", "ed"});  // a replacement it cannot know about
    });
  });
  ASSERT_EQ(log.sessions.size(), 1u);
  ASSERT_TRUE(log.sessions[0].has_value());
  EXPECT_EQ(log.sessions[0]->before, "");
  EXPECT_EQ(log.sessions[0]->after, "");
  EXPECT_EQ(x.value, "secretX");
}

TEST_F(bridgeTest, KeyboardCompositionCommitAndLimit) {
  fakeKeyboard();
  uk = 2;
  kit.lastFocusRect = {10, 20, 100, 30};
  desk::field& x = input("a", "ab");
  focus("a");
  frame([&] { log.next.push_back([](composerHooks& h) { h.onComposition("ka"); }); });
  ASSERT_TRUE(log.sessions.at(0).has_value());
  const composeSession& s = *log.sessions[0];
  EXPECT_EQ((std::vector<int>{s.x0, s.y0, s.x1, s.y1}), (std::vector<int>{218, 40, 220, 100}));
  EXPECT_EQ(s.before, "ab");
  EXPECT_EQ(x.value, "abka");
  EXPECT_EQ(x.ed.caret, 4);
  frame([&] { log.next.push_back([](composerHooks& h) { h.onCommit({"\xe3\x81\x8b"}); }); });
  EXPECT_EQ(x.value, "ab\xe3\x81\x8b");
  EXPECT_EQ(x.ed.caret, 3);
  frame([&] {
    log.next.push_back([](composerHooks& h) { h.onCommit({"Z", -3, 0, "a", ""}); });  // replaces "b" and "か"
  });
  EXPECT_EQ(x.value, "aZ");
  EXPECT_EQ(log.made, 1);  // the same session all along

  struct {
    std::string value;
    std::string composition, want;
  } cases[] = {
      {"abc", "XYZ", "abcXY"},  // cut to the room left
      {"abcde", "Q", "abcde"},  // no room: nothing shown
  };
  for (const auto& c : cases) {
    desk::field& y = input("m", c.value, 5);
    focus("m");
    frame([&] { log.next.push_back([&](composerHooks& h) { h.onComposition(c.composition); }); });
    EXPECT_EQ(y.value, c.want);
    EXPECT_EQ(y.ed.caret, utf8::count(c.want));
  }
}

TEST_F(bridgeTest, ProgramChangeRestartsTheComposerInTheSamePump) {
  fakeKeyboard();
  desk::field& x = input("a", "hello");
  focus("a");
  frame();
  x.value = "bye";  // sent: the program replaced the text
  frame();
  EXPECT_EQ(log.made, 2);
  ASSERT_EQ(log.sessions.size(), 2u);
  EXPECT_EQ(log.sessions[1]->before, "bye");
  EXPECT_EQ(log.finished, 0);  // nothing of the old text is committed into the new
  EXPECT_EQ(x.value, "bye");
}

TEST_F(bridgeTest, DismissedKeyboardLeavesTheKeysToTheEditor) {
  fakeKeyboard();
  desk::field& x = input("a", "ab");
  focus("a");
  frame();
  kbPhoneHidden = 1;
  frame();
  EXPECT_TRUE(kbHidden);
  EXPECT_EQ(kit.focus, "");
  EXPECT_EQ(log.finished, 1);
  // An input still pumping with no kit focus (as an open dialog's input may)
  // gets its typing from the editor itself.
  x.focused = true;
  engine::simulateText("c");
  testing::tick([&] {
    tickInput();
    x.update();
  });
  EXPECT_EQ(x.value, "abc");
  EXPECT_EQ(log.made, 1);
  focus("a");
  frame();
  EXPECT_FALSE(kbHidden);
  EXPECT_EQ(log.made, 2);
}

TEST_F(bridgeTest, KeyboardAskedOnTheThirdPumpAndOnATapInTheInput) {
  fakeKeyboard();
  int asks = 0;
  showKeyboardFn = [&] { ++asks; };
  kit.lastFocusRect = {10, 20, 100, 30};
  input("a", "ab");
  focus("a");
  frame();
  frame();
  EXPECT_EQ(asks, 0);
  frame();
  EXPECT_EQ(asks, 1);
  frame();
  EXPECT_EQ(asks, 1);
  mouse = {50, 30};
  frame([] { touch.just = true; });
  EXPECT_EQ(asks, 2);
  mouse = {200, 30};
  frame([] { touch.just = true; });
  EXPECT_EQ(asks, 2);
  EXPECT_EQ(kbAsks.load(), 2);

  // The diagnostic line shows up once the keyboard was asked for.
  Image img = canvas(300, 100);
  drawKeyboardDiag(img, 300, 100);
  bool drawn = false;
  for (int x = 6; x < 200 && !drawn; ++x)
    for (int y = 38; y < 52 && !drawn; ++y) drawn = img.at(x, y) != colBG;
  EXPECT_TRUE(drawn);
}

TEST_F(bridgeTest, EngineComposerCommitsTypingAndLeavesKeysToTheEditor) {
  desk::field& x = input("a", "ab");
  focus("a");
  engine::simulateText("cd");
  frame();
  EXPECT_EQ(x.value, "abcd");
  EXPECT_EQ(x.ed.caret, 4);
  engine::simulateKey(engine::Key::Backspace, true);
  frame();
  engine::simulateKey(engine::Key::Backspace, false);
  EXPECT_EQ(x.value, "abc");
}

}  // namespace
}  // namespace qm::desk
