// The feedback form and the log upload against the local peer: the per-world
// switch, reports with and without the computer's details, the refusals'
// wording, Escape while sending and over the details list, clicks under the
// open form, the wiki opener, and the uploads with and without logs.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/install.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/play/sidepanel.h"
#include "internal/desk/profile/bugbutton.h"
#include "internal/desk/profile/feedback.h"
#include "internal/desk/profile/install.h"
#include "internal/desk/shell/scene_testing.h"
#include "platform/machine.h"

namespace qm::desk {
namespace {

using engine::Key;
using nlohmann::json;

class feedbackPeer : public testing::adaWorldPeer {
 protected:
  void SetUp() override {
    resetPlayHooks();
    installPlay();
    installProfile();
    adaWorldPeer::SetUp();
    g.w = 1280, g.h = 800;
    kit.recording = true;
    screen = canvas(g.w, g.h);
  }
  void TearDown() override {
    openURL = openURLDefault;
    adaWorldPeer::TearDown();
    resetPlayHooks();
  }
  feedbackForm& f() { return feedbackOf(*scene_); }
  // One whole frame of the scene; a click at (x, y) when asked.
  void frame(int x = -100, int y = -100, bool click = false) {
    mouse = {x, y};
    kit.noted.clear();
    testing::tick([&] { testing::sceneFrame(g, screen, click ? x : -1, click ? y : -1); });
  }
  void clickAt(rect r) { frame(int(r.x + r.w / 2), int(r.y + r.h / 2), true); }
  void clickOn(const std::string& label) {
    frame();
    ASSERT_TRUE(kit.noted.contains(label)) << label;
    clickAt(kit.noted[label]);
  }
  void key(Key k) {
    engine::simulateKey(k, true);
    frame();
    engine::simulateKey(k, false);
    frame();
  }
  void type(const std::string& t) {
    engine::simulateText(t);
    frame();
  }
  void openForm() {
    frame();
    clickAt(feedbackButtonRect(*scene_, g));
    ASSERT_TRUE(f().st.open);
  }
  // Writes a report of kind and sends it; waits for the answer.
  void report(const std::string& label, const std::string& text) {
    openForm();
    clickOn(label);
    type(text);
    clickOn("Send");
    ASSERT_TRUE(f().busy);
    ASSERT_TRUE(pump([&] { return !f().busy; }));
    frame();
  }
  void pic(const std::string& name) { testing::saveShot(screen, "profile/" + name); }
  Image screen;
};

TEST_F(feedbackPeer, ReportsRefusalsEscapeAndTheClicksUnderTheForm) {
  ASSERT_TRUE(pump([&] { return f().on; }));
  auto cfg = requestsTo("GET", "/api/feedback/config");
  ASSERT_EQ(cfg.size(), 1u);
  EXPECT_FALSE(cfg[0]["headers"].contains("Authorization"));  // asked without the token

  // The wiki's start page through the opener.
  std::vector<std::string> opened;
  openURL = [&](const std::string& a) { opened.push_back(a); };
  frame();
  clickAt(wikiIconRect(*scene_, g));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], wikiURL(""));

  // The side panel's arrow under the open form takes no click.
  openForm();
  clickAt({g.w - sidePanelW + 14, g.h - panelFooterH + 7, 30, 30});
  EXPECT_FALSE(scene_->panelLeft);
  EXPECT_TRUE(f().st.open);
  key(Key::Escape);
  EXPECT_FALSE(f().st.open);

  // A bug with the computer's details.
  report("Bug", "The gate lets nobody through.");
  EXPECT_FALSE(f().st.open);
  EXPECT_EQ(scene_->toast.text, "Thank you! Your report was sent.");
  auto sent = requestsTo("POST", "/api/feedback");
  ASSERT_EQ(sent.size(), 1u);
  const json b = sent[0]["body"];
  EXPECT_EQ(b["world"], "w1");
  EXPECT_EQ(b["kind"], "bug");
  EXPECT_EQ(b["text"], "The gate lets nobody through.");
  EXPECT_EQ(b["device"].get<std::string>().find(std::string(", ") + platform::OSName() + " "),
            b["device"].get<std::string>().find(','));
  ASSERT_TRUE(b.contains("specs"));
  EXPECT_TRUE(b["specs"].contains("os"));
  EXPECT_TRUE(f().kind.empty());
  EXPECT_TRUE(f().text.text.empty());

  // Feedback without them.
  openForm();
  clickOn("Include my computer's details");
  EXPECT_FALSE(f().st.include);
  clickOn("Feedback");
  type("More music, please.");
  clickOn("Send");
  ASSERT_TRUE(pump([&] { return !f().busy; }));
  sent = requestsTo("POST", "/api/feedback");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["body"]["kind"], "feedback");
  EXPECT_FALSE(sent[1]["body"].contains("specs"));

  // A refusal in lower case: red, its first letter raised; the text stays.
  script({{"path", "/api/feedback"}, {"method", "POST"}, {"times", 1},
          {"answer", {{"status", 400}, {"body", {{"error", "bad_text"}, {"message", "that text is too short"}}}}}});
  report("Bug", "x");
  EXPECT_TRUE(f().st.open);
  EXPECT_TRUE(f().bad);
  EXPECT_EQ(f().status, "That text is too short");
  EXPECT_EQ(f().text.text, "x");
  pic("feedback-error");

  // A 500 without a message.
  script({{"path", "/api/feedback"}, {"method", "POST"}, {"times", 1}, {"answer", {{"status", 500}, {"body", ""}}}});
  clickOn("Send");
  ASSERT_TRUE(pump([&] { return !f().busy; }));
  EXPECT_EQ(f().status, "The report could not be sent: HTTP 500");

  // While sending, Escape and Cancel do nothing.
  script({{"path", "/api/feedback"}, {"method", "POST"}, {"times", 1}, {"answer", "stall"}, {"delay_ms", 1200}});
  clickOn("Send");
  ASSERT_TRUE(f().busy);
  EXPECT_EQ(f().status, "Sending...");
  frame();
  pic("feedback-sending");
  key(Key::Escape);
  clickOn("Cancel");
  EXPECT_TRUE(f().st.open);
  ASSERT_TRUE(pump([&] { return !f().busy; }));
  EXPECT_FALSE(f().st.open);  // the stalled report went through

  // Escape closes the details list first, then the form.
  openForm();
  clickOn("See what is sent");
  ASSERT_TRUE(f().st.showSpecs);
  frame();
  pic("feedback-specs");
  key(Key::Escape);
  EXPECT_FALSE(f().st.showSpecs);
  EXPECT_TRUE(f().st.open);
  key(Key::Escape);
  EXPECT_FALSE(f().st.open);
}

// A play scene without a link, for what only talks to the login server.
class loginSidePeer : public testing::DeskPeerOver<testing::kitTest> {
 protected:
  void SetUp() override {
    DeskPeerOver::SetUp();
    resetPlayHooks();
    installProfile();
    ASSERT_FALSE(signIn("ada", testing::kAdaPassword).empty());
    fresh("w1");
  }
  void TearDown() override {
    bugLogs = nullptr;
    settle();
    s.reset();
    resetPlayHooks();
    DeskPeerOver::TearDown();
  }
  void fresh(const std::string& world) {
    s.emplace();
    s->g = &g;
    s->w.ID = world;
  }
  // Until every request started has answered and its answer has been applied.
  void settle() {
    drainUntil([&] { return g.tasks->running() == 0; });
    while (auto f = g.events->take()) f();
  }
  std::optional<playScene> s;
};

TEST_F(loginSidePeer, TheSwitchPerWorldAndTheLogUploads) {
  struct row {
    const char* world;
    bool fails;
    bool on;
  };
  const row rows[] = {{"w1", false, true}, {"w2", false, false}, {"spring cup", false, false}, {"w1", true, false}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.world);
    if (r.fails)
      script({{"path", "/api/feedback/config"}, {"method", "GET"}, {"times", 1},
              {"answer", {{"status", 500}, {"body", {{"error", "boom"}, {"message", "down"}}}}}});
    fresh(r.world);
    loadFeedbackConfig(*s);
    settle();
    EXPECT_EQ(feedbackOf(*s).on, r.on);
  }
  EXPECT_EQ(requestsTo("GET", "/api/feedback/config").size(), 4u);

  // No logs at all: the red toast, nothing sent.
  bugLogs = [] { return std::pair<std::string, std::string>{}; };
  sendGameLogs(*s);
  EXPECT_EQ(s->toast.text, "There are no logs to send yet.");
  EXPECT_TRUE(s->toast.bad);
  settle();
  EXPECT_TRUE(requestsTo("POST", "/api/support/logs").empty());

  // Only the previous run's: sent with empty recent lines.
  bugLogs = [] { return std::pair<std::string, std::string>{"", "--- applog-previous.txt ---\n10:00:00  hello"}; };
  sendGameLogs(*s);
  EXPECT_EQ(s->toast.text, "Sending the logs...");
  settle();
  EXPECT_EQ(s->toast.text, "Thank you: the logs were sent to support.");
  EXPECT_FALSE(s->toast.bad);
  auto up = requestsTo("POST", "/api/support/logs");
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0]["body"]["logs"], "");
  EXPECT_EQ(up[0]["body"]["previous"], "--- applog-previous.txt ---\n10:00:00  hello");
  const std::string device = up[0]["body"]["device"];
  EXPECT_TRUE(device.ends_with(std::string(" ") + platform::OSName()));

  // Too large: the peer's 413 as a red toast.
  bugLogs = [] { return std::pair<std::string, std::string>{std::string(300 * 1024, 'x'), ""}; };
  sendGameLogs(*s);
  settle();
  EXPECT_TRUE(s->toast.bad);
  EXPECT_EQ(s->toast.text, "The logs are too large to send.");
}

}  // namespace
}  // namespace qm::desk
