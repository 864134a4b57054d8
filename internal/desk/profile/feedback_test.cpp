// The feedback form and the bug button without a server: the footer and bug
// rectangles per layout, the form's two sizes, its keys, the counter, the
// body and the error wording, with a picture of each look.
#include "internal/desk/profile/feedback.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "core/game/errors.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/utf8.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/install.h"
#include "internal/desk/play/layout.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/play_testing.h"
#include "internal/desk/profile/bugbutton.h"
#include "internal/desk/profile/install.h"
#include "internal/desk/shell/build_info.h"
#include "internal/desk/shell/scene_testing.h"
#include "internal/desk/social/install.h"
#include "internal/desk/social/mail.h"
#include "internal/desk/social/social.h"
#include "platform/machine.h"

namespace qm::desk {
namespace {

using engine::Key;
using nlohmann::json;
using testing::expectRect;

class feedbackTest : public testing::orderedPlayTest {
 protected:
  void SetUp() override {
    orderedPlayTest::SetUp();
    kit.recording = true;
    installPlay();
    installProfile();
    s->w.ID = "w1";
    g.sess.Username = "ada";
  }
  void TearDown() override {
    bugLogs = nullptr;
    engine::resetInput();
    // The round trips that opening the form started hand their answers over.
    while (g.tasks->running() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (auto f = g.events->take()) f();
    orderedPlayTest::TearDown();
  }
  feedbackForm& f() { return feedbackOf(*s); }
  void open() {
    f().on = true;
    openFeedbackScreen(*s);
  }
  // One frame of the form, a click at (x, y) when asked.
  void form(int x = -100, int y = -100, bool click = false) {
    frame(x, y, click, [&] { drawFeedback(*s, g, img, mapRect(g)); });
  }
  void keys(const std::function<void()>& queue) {
    queue();
    testing::tick([&] { updateFeedback(*s); });
    engine::resetInput();
    form();
  }
  void type(const std::string& t) {
    keys([&] { engine::simulateText(t); });
  }
  void escape() {
    engine::simulateKey(Key::Escape, true);
    testing::tick([&] { updateFeedback(*s); });
    engine::simulateKey(Key::Escape, false);
    testing::tick([] {});
  }
  // A click on what the last frame noted under label.
  void clickOn(const std::string& label) {
    ASSERT_TRUE(kit.noted.contains(label)) << label;
    const rect r = kit.noted[label];
    form(int(r.x + r.w / 2), int(r.y + r.h / 2), true);
  }
  static void pic(const Image& im, const std::string& name) { testing::saveShot(im, "profile/" + name); }
};

TEST_F(feedbackTest, FooterAndBugRectanglesFollowTheLayoutAndTheSide) {
  struct row {
    const char* name;
    bool phone, left;
    rect fb, wiki;
  };
  const double top = 720 - panelFooterH + 7;
  const row rows[] = {
      {"desk, panel right", false, false, {1280 - 44, top, 30, 30}, {1280 - 80, top, 30, 30}},
      {"desk, panel left", false, true, {14, top, 30, 30}, {50, top, 30, 30}},
      {"phone", true, false, {sidePanelW - 44, top, 30, 30}, {sidePanelW - 80, top, 30, 30}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    g.cfg.Mobile = r.phone;
    s->panelLeft = r.left;
    expectRect(feedbackButtonRect(*s, g), r.fb);
    expectRect(wikiIconRect(*s, g), r.wiki);
  }
  g.cfg.Mobile = false;
  s->panelLeft = false;

  // The bug button: framed fixed at the corner, plain beside the coordinate
  // box, the phone's at x 12 level with the box.
  deskFrames = true;
  expectRect(bugButtonRect(*s), {8, 8, 32, 32});
  deskFrames = false;
  const rect box = coordBoxRect(*s);
  expectRect(bugButtonRect(*s), {mapRect(g).x + 268, box.y, coordH, coordH});
  g.cfg.Mobile = true;
  expectRect(bugButtonRect(*s), {12, coordBoxRect(*s).y, coordH, coordH});
}

TEST_F(feedbackTest, FooterButtonsOnEitherSide) {
  f().on = true;
  for (bool left : {false, true}) {
    s->panelLeft = left;
    mouse = {-100, -100};
    testing::tick([&] {
      img = canvas(g.w, g.h);
      slot(playHook.drawSide, *s, g, img, mapRect(g));
      endFrame();
    });
    // Each button's fill shows inside its rectangle.
    for (const rect r : {feedbackButtonRect(*s, g), wikiIconRect(*s, g)})
      EXPECT_EQ(img.at(int(r.x + 2), int(r.y + 2)), colButton) << left;
    pic(img, left ? "footer-left" : "footer-right");
  }
  // Hidden while the form is open and when the world has no feedback.
  openFeedbackScreen(*s);
  const rect fb = feedbackButtonRect(*s, g);
  testing::tick([&] {
    img = canvas(g.w, g.h);
    drawFeedbackButton(*s, g, img);
    endFrame();
  });
  EXPECT_EQ(img.at(int(fb.x + 2), int(fb.y + 2)), colBG);
}

TEST_F(feedbackTest, WideFromSixHundredFiftyTwoNarrowBelow) {
  g.h = 720;
  for (int w : {651, 652}) {
    SCOPED_TRACE(w);
    g.w = w;
    open();
    f().kind = "bug";
    f().text.text = "The market window stays open after I leave the world.";
    form();
    const double pw = std::min(660, w - 32), px = (w - pw) / 2, x0 = px + 24;
    const double ph = w == 651 ? 650 : 570, py = (720 - ph) / 2;
    // The panel's colour inside a 650 panel's bottom, the darkened map under a 570 one.
    const bool panelAt = img.at(int(px + pw - 10), int((720 + 570) / 2 + 20)) == colPanel;
    EXPECT_EQ(panelAt, w == 651);
    expectRect(kit.noted["Send"], {x0, py + ph - 56, 150, 38});
    // "See what is sent" beside the check box when wide, under it when narrow.
    const rect box = kit.noted["Include my computer's details"], see = kit.noted["See what is sent"];
    if (w == 652) expectRect(see, {px + 370, box.y - 2, 200, 28});
    else expectRect(see, {x0, box.y + 32, 200, 28});
    pic(img, w == 651 ? "feedback-narrow" : "feedback-wide");
    f().st.open = false;
  }
}

TEST_F(feedbackTest, SendWaitsForAKindAndAVisibleCharacterAndTheCounterStops) {
  open();
  form();
  pic(img, "feedback-hint");
  EXPECT_EQ(f().text.max, 3500);
  EXPECT_TRUE(f().text.focused);
  EXPECT_TRUE(f().st.include);

  f().text.text = " \n\n  ";
  form();
  clickOn("Send");
  EXPECT_FALSE(f().busy);  // no kind, no visible character
  clickOn("Bug");
  EXPECT_EQ(f().kind, "bug");
  clickOn("Send");
  EXPECT_FALSE(f().busy);  // spaces and line breaks only
  type("x");
  clickOn("Send");
  EXPECT_TRUE(f().busy);  // sent (to no server: the answer comes back as a failure)
  testing::drainEventsUntil(g, [&] { return !f().busy; });
  EXPECT_TRUE(f().bad);
  EXPECT_TRUE(f().st.open);
  EXPECT_EQ(f().kind, "bug");  // kept for another try
  EXPECT_EQ(f().text.text, " \n\n  x");

  // The counter stops at the limit; typing more changes nothing.
  f().text.text.clear();
  form();
  type(std::string(3600, 'a'));
  EXPECT_EQ(utf8::count(f().text.text), 3500);
  type("b");
  EXPECT_EQ(f().text.text, std::string(3500, 'a'));
}

TEST_F(feedbackTest, EscapeClosesTheListThenTheFormAndNothingWhileSending) {
  open();
  f().st.showSpecs = true;
  escape();
  EXPECT_FALSE(f().st.showSpecs);
  EXPECT_TRUE(f().st.open);
  f().busy = true;
  escape();
  EXPECT_TRUE(f().st.open);  // not while a report is on its way
  f().busy = false;
  f().kind = "feedback";
  f().text.text = "kept";
  escape();
  EXPECT_FALSE(f().st.open);
  EXPECT_FALSE(updateFeedback(*s));
  openFeedbackScreen(*s);  // a cancelled form's kind and text come back
  EXPECT_EQ(f().kind, "feedback");
  EXPECT_EQ(f().text.text, "kept");
}

TEST_F(feedbackTest, BodyCarriesSpecsOnlyWhenIncludedAndTheDeviceWords) {
  open();
  f().kind = "bug";
  f().text.text = "  \n It crashed.\n ";
  f().st.specs = {};
  f().st.specs.OS = "Linux 6.1";
  f().st.specs.Cores = 8;
  const std::string device = std::string("Quellmarch ") + std::string(buildNameText) + ", " + platform::OSName() +
                             " " + platform::ArchName() + ", window 1280x720";
  json b = feedbackBody(*s);
  EXPECT_EQ(b["world"], "w1");
  EXPECT_EQ(b["kind"], "bug");
  EXPECT_EQ(b["text"], "It crashed.");
  EXPECT_EQ(b["device"], device);
  EXPECT_EQ(b["client"], std::string(buildNameText));
  ASSERT_TRUE(b.contains("specs"));
  EXPECT_EQ(b["specs"], (json{{"os", "Linux 6.1"}, {"cores", 8}}));
  f().st.include = false;
  EXPECT_FALSE(feedbackBody(*s).contains("specs"));

  // The upload's device ends with the system's word after the window size.
  json l = logsBody(*s, "", "--- previous ---\nline");
  EXPECT_EQ(l["device"], device + " " + platform::OSName());
  EXPECT_EQ(l["logs"], "");
  EXPECT_EQ(l["previous"], "--- previous ---\nline");
  EXPECT_EQ(l["world"], "w1");
}

TEST_F(feedbackTest, ErrorWording) {
  struct row {
    game::Failure f;
    std::string want;
  };
  const row rows[] = {
      {game::Error{400, "bad_text", "the text is too long"}, "The text is too long"},
      {game::Error{403, "forbidden", "Not yours."}, "Not yours."},
      {game::Error{500, "", ""}, "The report could not be sent: HTTP 500"},
      {game::Error{502, "bad_gateway", ""}, "The report could not be sent: HTTP 502 bad_gateway: "},
      {game::Failure(game::ErrDeadline), std::string("The report could not be sent: ") + game::ErrDeadline.text},
  };
  for (const row& r : rows) EXPECT_EQ(feedbackError(r.f), r.want) << r.f.text();
}

TEST_F(feedbackTest, BugButtonLooksTipAndConfirmation) {
  const rect plain = bugButtonRect(*s);
  auto bug = [&](int x, int y, bool click) { frame(x, y, click, [&] { drawBugButton(*s, g, img); }); };
  bug(-100, -100, false);
  EXPECT_EQ(img.at(int(plain.x + 1), int(plain.y + 1)), colButton);
  pic(img, "bug-plain");
  bug(int(plain.x + 4), int(plain.y + 4), false);
  EXPECT_EQ(img.at(int(plain.x + 1), int(plain.y + 1)), colButtonH);
  EXPECT_EQ(img.at(int(plain.x + 2), int(plain.y + plain.h + 6)), colBG);  // the tip's box
  pic(img, "bug-tip");

  deskFrames = true;
  bug(-100, -100, false);
  pic(img, "bug-framed");
  deskFrames = false;
  g.cfg.Mobile = true;
  bug(-100, -100, false);
  pic(img, "bug-phone");
  g.cfg.Mobile = false;

  // No click under a dialog or a modal; otherwise the confirmation.
  s->dlg = std::make_shared<dialog>();
  auto other = s->dlg;
  bug(int(plain.x + 4), int(plain.y + 4), true);
  EXPECT_EQ(s->dlg, other);
  s->dlg.reset();
  bug(int(plain.x + 4), int(plain.y + 4), true);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Experienced a bug recently?");
  ASSERT_EQ(s->dlg->buttons.size(), 2u);
  EXPECT_EQ(s->dlg->buttons[0].label, "Send game logs");
  testing::tick([&] {
    img = canvas(g.w, g.h);
    s->drawDialog(g, img);
    endFrame();
  });
  pic(img, "logs-confirm");

  // With no logs at all: the red toast and nothing sent.
  bugLogs = [] { return std::pair<std::string, std::string>{}; };
  s->dlg->buttons[0].fn();
  EXPECT_EQ(s->toast.text, "There are no logs to send yet.");
  EXPECT_TRUE(s->toast.bad);
}

// The form opened over the social window with a mail being written: the
// scene's update gives the form the keys first, so the typing, Escape and
// the mail's focused box under the form cannot take them.
TEST_F(feedbackTest, TheFormTakesTheKeysOverTheSocialWindowsMailBox) {
  installSocial();
  panelOf(*s).soc.open = true;
  panelOf(*s).soc.tab = 1;
  mailWrite(*s, "", "", 0);
  kit.focus.clear();
  socialOf(*s).area = &mailOf(*s).body;
  auto keys = [&](const std::function<void()>& queue) {
    queue();
    testing::tick([&] { s->update(g); });
    engine::resetInput();
    testing::tick([] {});
  };
  auto typed = [&](const std::string& t) { keys([&] { engine::simulateText(t); }); };
  auto escaped = [&] {
    engine::simulateKey(Key::Escape, true);
    testing::tick([&] { s->update(g); });
    engine::simulateKey(Key::Escape, false);
    testing::tick([] {});
  };
  typed("Dear mira");
  ASSERT_EQ(mailOf(*s).body.text, "Dear mira") << "the mail's box has the keys before the form opens";

  open();
  typed("The map froze.");
  EXPECT_EQ(f().text.text, "The map froze.");
  EXPECT_EQ(mailOf(*s).body.text, "Dear mira") << "nothing typed into the form reaches the mail";
  escaped();
  EXPECT_FALSE(f().st.open) << "Escape closes the form";
  EXPECT_TRUE(panelOf(*s).soc.open) << "not the social window behind it";
  EXPECT_EQ(socialOf(*s).area, &mailOf(*s).body);
  typed(",");
  EXPECT_EQ(mailOf(*s).body.text, "Dear mira,") << "the mail's box has the keys again";
  EXPECT_EQ(f().text.text, "The map froze.");
}

}  // namespace
}  // namespace qm::desk
