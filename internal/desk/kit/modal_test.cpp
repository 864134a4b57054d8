/*
 * Drives the kit's dialog through its whole life: ask, askSecret or confirm opens it, a key seen
 * by kit.update or a click seen by drawModal ends it, and the callback receives the answer. Keys
 * are faked through keyJustHook and work without a draw, while a click needs one earlier draw to
 * arm the dialog. modalLayout supplies the box from which the click points are measured. The last
 * two tests leave the kit aside and check how button labels decide which button Enter stands for.
 */
#include "internal/desk/kit/bridge.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using testing::kitTest;

class modalTest : public kitTest {
 protected:
  void SetUp() override {
    kitTest::SetUp();
    // The hook compares with pressed at the time of the call, so a test changes the key by
    // assigning the field and need not install the hook again.
    keyJustHook = [this](engine::Key k) { return k == pressed; };
  }
  engine::Key pressed = engine::Key::unknown;
  // One update with k just pressed. The key is put back to unknown afterwards, so a later update
  // does not see it a second time.
  void press(engine::Key k) {
    pressed = k;
    kit.update();
    pressed = engine::Key::unknown;
  }
};

TEST_F(modalTest, DangerIgnoresEnterButEscapeCancels) {
  int calls = 0;
  bool answer = true;
  ask("Delete it?", "Delete", "danger", false, "", [&](bool ok, const std::string&) {
    ++calls;
    answer = ok;
  });
  press(engine::Key::Enter);
  press(engine::Key::KPEnter);
  // Both Enter keys have gone by, so the dialog still being open shows that neither counts as a
  // yes to a danger dialog.
  EXPECT_TRUE(kit.modalOn());
  press(engine::Key::Escape);
  EXPECT_FALSE(kit.modalOn());
  // Counts the calls as well as the answer: the two ignored keys must not have reported anything
  // before Escape did.
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(answer);
}

TEST_F(modalTest, EnterConfirmsAPlainDialogAndNoFieldSeesIt) {
  kit.field("chat", "", 0);
  kit.focus = "chat";
  bool yes = false;
  confirm("Leave?", "Leave", "", [&] { yes = true; });
  // Opening the dialog takes the focus from the chat field. That is why the Enter below confirms
  // the dialog and is not also a submit of chat.
  EXPECT_EQ(kit.focus, "");
  press(engine::Key::Enter);
  EXPECT_TRUE(yes);
  EXPECT_FALSE(kit.submitted("chat"));
}

// The keys that answer a dialog reach nothing below it in the same tick,
// though the dialog has closed by then: the screen's own Escape (leaving
// it) and a page's Enter do not run as well.
TEST_F(modalTest, TheKeysThatAnswerADialogStopThere) {
  struct pressCase {
    const char* kind;
    engine::Key key;
    // Whether the dialog is gone after the key. Enter on a danger dialog is the one case that
    // leaves it open, and the key must be swallowed there too.
    bool closes;
  };
  for (const pressCase& c : {pressCase{"", engine::Key::Escape, true}, pressCase{"good", engine::Key::Enter, true},
                             pressCase{"", engine::Key::KPEnter, true}, pressCase{"danger", engine::Key::Enter, false},
                             pressCase{"danger", engine::Key::Escape, true}}) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(static_cast<int>(c.key)));
    // The cases share one kit, so keys marked as taken in the previous case are dropped before the
    // next one.
    kit.taken.clear();
    ask("Why?", "OK", c.kind, true, "Reason", nullptr);
    // Set by hand and not through press, which would clear the key before the checks. The hook
    // still reports it as just pressed below, so a false from keyJust or enterPressed comes from
    // the dialog having taken it.
    pressed = c.key;
    kit.update();
    EXPECT_EQ(kit.modalOn(), !c.closes);
    EXPECT_FALSE(keyJust(c.key));
    EXPECT_FALSE(enterPressed());
    pressed = engine::Key::unknown;
    // Closes the danger dialog that ignored Enter, so the next case does not start by replacing an
    // open one.
    cancelDialog();
  }
}

TEST_F(modalTest, FirstFrameOnlyArms) {
  bool yes = false;
  confirm("Sure?", "Yes", "good", [&] { yes = true; });
  modalBox lay = modalLayout(800, 600);
  // Click where the action button is drawn, in the very frame the dialog opens.
  int ax = static_cast<int>(lay.box.x + lay.box.w - 174 + 20), ay = static_cast<int>(lay.box.y + lay.box.h - 40);
  // Placed once for both draws: the first draw arms the dialog and leaves the click pending, the
  // second one acts on it.
  clickAt(ax, ay);
  Image img = canvas(800, 600);
  drawModal(img, 800, 600);
  testing::saveShot(img, "modal_confirm");
  EXPECT_FALSE(yes);
  EXPECT_TRUE(kit.modal->armed);
  drawModal(img, 800, 600);
  EXPECT_TRUE(yes);
  EXPECT_FALSE(kit.modalOn());
}

TEST_F(modalTest, CancelButtonCancels) {
  // Starts at -1 so that a callback that did not run differs from one that ran with false, which
  // stores 0.
  int result = -1;
  ask("Go?", "Go", "", false, "", [&](bool ok, const std::string&) { result = ok; });
  Image img = canvas(800, 600);
  // This draw only arms the dialog; without it the click below would meet an unarmed dialog and
  // change nothing.
  drawModal(img, 800, 600);
  modalBox lay = modalLayout(800, 600);
  clickAt(static_cast<int>(lay.box.x + lay.box.w - 292 + 10), static_cast<int>(lay.box.y + lay.box.h - 40));
  drawModal(img, 800, 600);
  EXPECT_EQ(result, 0);
}

TEST_F(modalTest, BoxSizeFollowsTheTextAndTheScreen) {
  // Ten short paragraphs are ten lines at any box width.
  std::string ten = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10";
  confirm(ten, "OK", "", nullptr);
  modalBox plain = modalLayout(500, 800);
  EXPECT_EQ(plain.lines.size(), 10u);
  // Height for ten lines without an input box, the base for the comparison with 366 below.
  EXPECT_DOUBLE_EQ(plain.box.h, 310);
  // On a narrow screen the box keeps 12 free on either side: 500 - 24 = 476. On the 1200 wide
  // screen below it stops at 560.
  EXPECT_DOUBLE_EQ(plain.box.w, 476);
  EXPECT_DOUBLE_EQ(plain.box.x, 12);
  ask(ten, "OK", "", true, "Name", nullptr);
  // Same text and screen with an input box added: 366 - 310 = 56 more height.
  EXPECT_DOUBLE_EQ(modalLayout(500, 800).box.h, 366);
  EXPECT_DOUBLE_EQ(modalLayout(1200, 800).box.w, 560);
}

TEST_F(modalTest, PromptAnswerIsTrimmed) {
  // Text left from an earlier prompt; opening the new one must empty the box and move the focus to
  // it.
  kit.setValue("modal.input", "old text");
  std::string got = "unset";
  ask("Your name?", "OK", "", true, "Name", [&](bool ok, const std::string& t) {
    EXPECT_TRUE(ok);
    got = t;
  });
  EXPECT_EQ(kit.fields["modal.input"].value, "");
  EXPECT_EQ(kit.focus, "modal.input");
  engine::simulateText("  Ann  ");
  // An update without Enter or Escape, which lets the simulated text reach the focused box while
  // the dialog stays open.
  testing::tick([this] { press(engine::Key::unknown); });
  EXPECT_EQ(kit.fields["modal.input"].value, "  Ann  ");
  Image img = canvas(600, 400);
  drawModal(img, 600, 400);
  testing::saveShot(img, "modal_prompt");
  testing::tick([this] { press(engine::Key::Enter); });
  // Trimming applies to the answer handed over. The box itself held the spaces until then, as the
  // check before the draw shows.
  EXPECT_EQ(got, "Ann");
  EXPECT_EQ(kit.focus, "");
}

TEST_F(modalTest, ReplacedDialogIsToldItWasCancelled) {
  std::vector<std::string> log;
  ask("First?", "OK", "", false, "", [&](bool ok, const std::string&) {
    log.push_back(std::string("first ") + (ok ? "ok" : "cancel"));
    // The new dialog is already open when the old one hears of it.
    log.push_back(kit.modal && kit.modal->text == "Second?" ? "second open" : "second missing");
  });
  ask("Second?", "OK", "", false, "", [&](bool ok, const std::string&) {
    log.push_back(std::string("second ") + (ok ? "ok" : "cancel"));
  });
  // Already complete before any key is pressed: the first callback runs inside the second ask.
  EXPECT_EQ(log, (std::vector<std::string>{"first cancel", "second open"}));
  press(engine::Key::Enter);
  EXPECT_EQ(log.back(), "second ok");
}

TEST_F(modalTest, DoneMayOpenTheNextDialog) {
  confirm("One?", "Yes", "", [] { confirm("Two?", "Yes", "", nullptr); });
  press(engine::Key::Enter);
  // The callback of the first dialog opens the second while the first is closing, so closing must
  // not wipe out the dialog that has just been put in place.
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text, "Two?");
  // The new dialog has not been drawn yet, so a click still pending from the first cannot answer
  // it.
  EXPECT_FALSE(kit.modal->armed);
}

TEST_F(modalTest, ASecretBoxDrawsMaskedUnderTheSwitchOnly) {
  // The whole dialog as drawn, the switch on or off, its box holding value.
  auto drawn = [&](bool secret, bool hide, const std::string& value) {
    if (secret)
      askSecret("Code?", "Verify", "", "code", nullptr);
    else
      ask("Code?", "Verify", "", true, "code", nullptr);
    // Filled after the dialog opens, since opening empties the box.
    kit.fields["modal.input"].value = value;
    Image img = canvas(600, 400);
    // Held in a local so that the switch stays set during the draw and goes back when the lambda
    // returns.
    auto on = withMask(hide);
    drawModal(img, 600, 400);
    return img;
  };
  const Image hidden = drawn(true, true, "123456");
  testing::saveShot(hidden, "modal_secret_hidden");
  EXPECT_TRUE(kit.fields["modal.input"].masked);  // its keys and input method too, until the next draw
  // Six characters typed into a secret box look the same as six asterisks in a plain one. The
  // switch is on in both pictures, so nothing else can differ.
  EXPECT_EQ(hidden.readPixels(), drawn(false, true, "******").readPixels());
  // A plain box shows what is typed, switch or not; a secret one with the switch off too.
  EXPECT_NE(hidden.readPixels(), drawn(false, true, "123456").readPixels());
  EXPECT_EQ(drawn(true, false, "123456").readPixels(), drawn(false, false, "123456").readPixels());
  // Both draws in the comparison above had the switch off, so the flag is false whichever of them
  // ran last: each draw sets it afresh.
  EXPECT_FALSE(kit.fields["modal.input"].masked);
}

TEST_F(modalTest, ASecretBoxGoesToTheInputMethodMasked) {
  std::vector<std::pair<std::string, bool>> opens;
  // Puts the globals back even when the ASSERT below leaves the test early. It is declared after
  // opens, so it is destroyed first and the hook does not outlive the vector it refers to.
  struct restore {
    ~restore() {
      touchMode = false;
      nativeEditOpen = nullptr;
      resetBridges();
    }
  } after;
  resetBridges();
  touchMode = true;
  nativeEditOpen = [&](const std::string& t, int, int, bool masked, bool, int) { opens.push_back({t, masked}); };
  askSecret("Code?", "Verify", "", "code", nullptr);
  kit.fields["modal.input"].value = "123";
  {
    // The switch is on for this draw alone. The update after the block still has to treat the box
    // as masked, going by what the draw recorded.
    auto on = withMask(true);
    Image img = canvas(600, 400);
    drawModal(img, 600, 400);
  }
  testing::tick([] { kit.update(); });
  ASSERT_FALSE(opens.empty());
  // The input method gets an empty string in place of 123, along with the masked flag.
  EXPECT_EQ(opens.back(), (std::pair<std::string, bool>{"", true}));
}

TEST_F(modalTest, ASecretBoxKeepsNothingOnceItsDialogCloses) {
  // Every way a dialog ends: OK, Cancel, and another dialog in its place.
  const std::function<void()> ends[] = {
      [] { kit.modal->finish(true); },
      [] { kit.modal->finish(false); },
      [] { confirm("Something else?", "OK", "", nullptr); },
  };
  for (size_t i = 0; i < std::size(ends); ++i) {
    std::string got = "unset";
    askSecret("Code?", "Verify", "", "code", [&](bool, const std::string& t) { got = t; });
    engine::simulateText("314159");
    testing::tick([this] { press(engine::Key::unknown); });
    ASSERT_EQ(kit.fields["modal.input"].value, "314159") << i;
    ends[i]();
    // Finishing hands over the typed text even with false. A dialog pushed out by another one (i
    // == 2) reports an empty text.
    EXPECT_EQ(got, i == 2 ? "" : "314159") << i;
    EXPECT_EQ(kit.fields.count("modal.input"), 0u) << i;  // the editor's copy with it
    // After the third ending the confirm is still open; dropping it lets the plain prompt below
    // start with no dialog in place.
    kit.modal.reset();
  }
  // A plain prompt keeps its box as before.
  ask("Name?", "OK", "", true, "Name", nullptr);
  kit.setValue("modal.input", "Ann");
  kit.modal->finish(true);
  EXPECT_EQ(kit.value("modal.input"), "Ann");
}

TEST_F(modalTest, PanesAreInertUnderADialog) {
  confirm("Sure?", "Yes", "", nullptr);
  // The first button of this pane would start at (14, 12), so the click lies on it and only the
  // open dialog keeps it from reacting.
  clickAt(20, 20);
  Image img = canvas(300, 300);
  pane p = beginPane(img, "under", {0, 0, 300, 300});
  EXPECT_FALSE(p.button("Behind"));
}

// The whole label has to match, in any letter case: "NEVER MIND" counts, while "Cancel order" does
// not although it begins with a cancel word.
TEST_F(modalTest, CancelLabels) {
  struct row {
    const char* label;
    bool cancel;
  } rows[] = {
      {"Cancel", true},  {"NEVER MIND", true}, {"never mind", true}, {"Not now", true},
      {"Keep", true},    {"Cancel order", false}, {"Delete", false}, {"", false},
  };
  for (const row& r : rows) EXPECT_EQ(isCancelLabel(r.label), r.cancel) << r.label;
}

// Enter has a button when there are exactly two and one of them is a cancel label; the result is
// the index of the other. {"Delete", "Cancel"} gives 0, and -1 stands for no such button.
TEST_F(modalTest, EnterButtonChoice) {
  auto make = [](std::vector<std::string> labels) {
    dialog d;
    for (auto& l : labels) d.buttons.push_back({l, nullptr});
    return d;
  };
  struct row {
    std::vector<std::string> labels;
    int want;
  } rows[] = {
      {{"Cancel", "Delete"}, 1}, {{"Delete", "Cancel"}, 0}, {{"Stay", "Back"}, -1},
      {{"Yes", "Delete"}, -1},   {{"Cancel", "OK", "Later"}, -1}, {{"OK"}, -1},
  };
  for (const row& r : rows) EXPECT_EQ(make(r.labels).enterButton(), r.want) << r.labels[0];
  // The same two labels would give 1 on their own, so each -1 below is due to the one thing added:
  // an input, a quick button or the bot check.
  dialog withInput = make({"Cancel", "Send"});
  withInput.input.emplace();
  EXPECT_EQ(withInput.enterButton(), -1);
  dialog quick = make({"Cancel", "Send"});
  quick.quick.push_back({"Fast", nullptr});
  EXPECT_EQ(quick.enterButton(), -1);
  dialog bot = make({"Cancel", "Send"});
  bot.botCheck = true;
  EXPECT_EQ(bot.enterButton(), -1);
  EXPECT_EQ(enterButton(nullptr), -1);
}

}  // namespace
}  // namespace qm::desk
