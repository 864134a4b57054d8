// The machine agents view against the local peer, drawn in a window of its
// own: an update ordered and followed to done, an order that the agent
// never took up given up, and an agent's token made, shown once, gone
// after "I have saved it", found in no trace, file or peer log, and written
// to its private file only when asked.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "internal/desk/console/ops/agents.h"
#include "internal/desk/console/ops/ops_testing.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/trace.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class agentsPeerTest : public testing::opsPeerTest {
 protected:
  void SetUp() override {
    opsPeerTest::SetUp();
    asSigrid();
    view = std::make_shared<agentsView>();
    console().gpop = adminPop{"ag", "Machine agents", [v = view](adminScene& s, pane& p) { v->draw(s, p); }};
    view->load(console());
    ASSERT_TRUE(idle());
    ASSERT_TRUE(view->data) << view->err;
  }
  void TearDown() override {
    ::unsetenv("QM_TRACE");
    {
      std::lock_guard lock(tr.mu);
      tr.on = false;
      tr.evs.clear();
    }
    tr.enabled = false;
    opsPeerTest::TearDown();
  }
  json machine(const std::string& id) {
    for (const json& m : (*view->data)["machines"])
      if (m["id"] == id) return m;
    return nullptr;
  }
  // The peer's clock moves on, and the view loads again.
  void later(std::int64_t ms) {
    ctl_->Post("/__peer/clock", json{{"advance_ms", ms}}.dump(), "application/json");
    view->load(console());
    ASSERT_TRUE(idle());
  }
  void press(const std::string& note) { pressIn("gp.ag", note); }
  json lastWrite() {
    json w = writes();
    return w.empty() ? json() : w.back();
  }
  int agentReport(const std::string& token) {
    auto r = ctl_->Post("/api/agent/report", httplib::Headers{{"Authorization", "Bearer " + token}}, "{}",
                        "application/json");
    return r ? r->status : 0;
  }
  std::shared_ptr<agentsView> view;
};

// Signed in without two-factor: adding an agent, a new token and forgetting
// a machine are greyed, the server's sentence once in view above the list,
// and nothing is asked or sent.
TEST_F(agentsPeerTest, WithoutTwoFactorTheMachinesChangesAreGreyed) {
  smallWindow();
  as("mira", testing::kMiraPassword, nullptr);
  view = std::make_shared<agentsView>();
  console().gpop = adminPop{"ag", "Machine agents", [v = view](adminScene& s, pane& p) { v->draw(s, p); }};
  view->load(console());
  ASSERT_TRUE(idle());
  ASSERT_TRUE(view->data) << view->err;
  ASSERT_FALSE((*view->data)["machines"].empty());
  const std::string id = (*view->data)["machines"][0]["id"];
  const std::size_t before = writes().size();
  for (const std::string& note : {std::string("ag.add"), "ag.token." + id, "ag.forget." + id}) {
    press(note);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(kit.modal) << note;
  }
  EXPECT_TRUE(view->token.empty());
  kit.scroll("gp.ag").y = 0;
  EXPECT_GT(drawnInView("Turn on two-factor sign-in before you change anything here.").w, 0);
  EXPECT_EQ(writes().size(), before);
}

TEST_F(agentsPeerTest, AnUpdateIsFollowedToDoneAndAnUntakenOrderGivenUp) {
  EXPECT_EQ(machine("spare-box")["seen_secs"], -1);
  kit.noted.clear();
  frame();
  // A machine that never reported keeps its buttons, and has no update to order.
  EXPECT_GT(kit.noted["ag.token.spare-box"].w, 0);
  EXPECT_GT(kit.noted["ag.forget.spare-box"].w, 0);
  EXPECT_EQ(kit.noted.count("ag.update.home-server.gateway"), 0u);  // nothing newer to install

  // The silent machine's order waits; the live one's runs.
  press("ag.update.oracle-edge.world");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text.substr(0, 38), "Update \"world\" on \"Oracle edge\"?\n\nThe ");
  EXPECT_EQ(kit.modal->ok, "Update");
  EXPECT_EQ(kit.modal->kind, "good");
  confirmModal();
  EXPECT_EQ(view->msg, "The update of world was ordered.");
  EXPECT_FALSE(view->bad);
  EXPECT_EQ(lastWrite()["path"], "/api/admin/agents/oracle-edge/update");
  EXPECT_EQ(lastWrite()["body"], (json{{"service", "world"}}));
  ASSERT_TRUE(agentHasOrder(machine("oracle-edge")));  // the list came again
  EXPECT_EQ(agentsPeriod(*view->data), std::chrono::milliseconds(3000));

  later(61000);
  press("ag.update.home-server.login");
  confirmModal();
  later(9000);
  const json home = machine("home-server");
  EXPECT_EQ(home["update"]["state"], "updating");
  EXPECT_EQ(agentOrderWarning(home), "");
  const json edge = machine("oracle-edge");
  EXPECT_EQ(agentOrderWarning(edge).substr(0, 44), "The agent has not picked the order up yet (i");
  shot("console/ops/agents");
  // An order locks the machine's other actions.
  press("ag.forget.home-server");
  EXPECT_FALSE(kit.modal);

  press("ag.abandon.oracle-edge");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  EXPECT_EQ(kit.modal->ok, "Give up");
  confirmModal();
  EXPECT_EQ(view->msg, "The update was given up on.");
  EXPECT_EQ(lastWrite()["body"], nullptr);
  EXPECT_EQ(machine("oracle-edge")["update"]["state"], "failed");

  later(11000);
  const json done = machine("home-server");
  EXPECT_EQ(done["order"], nullptr);
  EXPECT_EQ(done["update"]["state"], "done");
  EXPECT_EQ(agentsPeriod(*view->data), std::chrono::milliseconds(20000));

  // The reload waits out its period, counted from the last load.
  const int before = console().pending;
  view->tick(console());
  EXPECT_EQ(console().pending, before);
  view->list.at -= std::chrono::seconds(21);
  view->tick(console());
  view->tick(console());  // a second host's tick in the same frame sends nothing more
  EXPECT_EQ(console().pending, before + 1);
  ASSERT_TRUE(idle());
}

TEST_F(agentsPeerTest, ATokenIsShownOnceAndLeavesNoTrace) {
  const std::string dir = (std::filesystem::path(::testing::TempDir()) / "ag-trace").string();
  std::filesystem::create_directories(dir);
  ::setenv("QM_TRACE", dir.c_str(), 1);
  ASSERT_TRUE(enableTrace());
  tr.begin(traceClock::now(), true);

  // An empty id goes to the server, whose refusal shows.
  press("ag.add");
  ASSERT_TRUE(kit.modal);
  EXPECT_TRUE(kit.modal->input);
  EXPECT_EQ(kit.modal->hint, "Machine id");
  EXPECT_EQ(kit.modal->ok, "Make the token");
  confirmModal();
  EXPECT_TRUE(view->bad);
  EXPECT_EQ(view->msg, "The machine id is 1 to 32 lower-case letters, digits, - or _.");
  EXPECT_TRUE(view->token.empty());

  press("ag.add");
  kit.setValue("modal.input", "  lab-box ");
  confirmModal();
  EXPECT_EQ(view->msg, "The token was made.");
  EXPECT_FALSE(view->bad);
  EXPECT_EQ(lastWrite()["body"], (json{{"id", "lab-box"}, {"name", "lab-box"}}));
  EXPECT_EQ(view->tokenID, "lab-box");
  const std::string first = view->token;
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(machine("lab-box")["seen_secs"], -1);
  kit.scroll("gp.ag").y = 100000;  // the token block at the foot
  frame();
  shot("console/ops/agents-token");
  EXPECT_EQ(agentReport(first), 200);

  press("ag.saved");
  EXPECT_TRUE(view->token.empty());
  EXPECT_TRUE(view->tokenID.empty());
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("ag.saved"), 0u);

  // A new token for a listed machine asks first, and ends the old one.
  view->load(console());
  ASSERT_TRUE(idle());
  press("ag.token.lab-box");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text,
            "Make a new token for \"lab-box\"?\n\nThe old token stops working at once: the agent on the machine needs "
            "the new one.");
  EXPECT_EQ(kit.modal->kind, "danger");
  confirmModal();
  const std::string second = view->token;
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  EXPECT_EQ(agentReport(first), 401);
  EXPECT_EQ(agentReport(second), 200);
  press("ag.saved");
  // A listed machine without a name is asked for by its id.
  view->enroll(console(), "spare-box", "");
  ASSERT_TRUE(idle());
  EXPECT_EQ(lastWrite()["body"], (json{{"id", "spare-box"}, {"name", "spare-box"}}));
  const std::string third = view->token;
  ASSERT_FALSE(third.empty());
  press("ag.saved");

  const std::string report = tr.finish(dir, traceClock::now(), traceWall::now());
  std::vector<std::filesystem::path> files;
  for (const std::string& root : {dir, stateDir()})
    if (std::filesystem::exists(root))
      for (const auto& f : std::filesystem::recursive_directory_iterator(root))
        if (f.is_regular_file()) files.push_back(f.path());
  ASSERT_FALSE(files.empty());  // the trace report at least
  for (const std::string& token : {first, second, third}) {
    EXPECT_EQ(report.find(token), std::string::npos);
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(text.find(token), std::string::npos) << f;
    }
    EXPECT_EQ(ctl_->Get("/__peer/requests")->body.find(token), std::string::npos);
    EXPECT_EQ(ctl_->Get("/__peer/admin/writes")->body.find(token), std::string::npos);
  }
}

// Whether a text laid out by the drawing is exactly text, or holds part.
bool drawnAs(const std::string& text) {
  for (const auto& [k, v] : kit.wrap)
    if (k.s == text) return true;
  return false;
}
bool wrapHolds(const std::string& part) {
  for (const auto& [k, v] : kit.wrap)
    if (k.s.find(part) != std::string::npos) return true;
  return false;
}

TEST_F(agentsPeerTest, ATokenIsHiddenUnderTheSwitchAndLeavesTheWrapCacheWithItself) {
  console().hide = true;
  view->enroll(console(), "lab-box", "");
  ASSERT_TRUE(idle());
  const std::string token = view->token;
  ASSERT_FALSE(token.empty());
  kit.wrap.clear();
  kit.scroll("gp.ag").y = 100000;  // the token block at the foot
  frame();
  shot("console/ops/agents-token-hidden");
  EXPECT_FALSE(wrapHolds(token));
  EXPECT_TRUE(drawnAs("[hidden]"));
  EXPECT_TRUE(wrapHolds("The token of the agent \"lab-box\". It is shown ONCE: save it now, and put it on the "
                        "machine in the agent's token file (one line, nothing else). If it is lost, make a new one."));

  // With the switch off it shows, and "I have saved it" takes it out of the cache.
  console().hide = false;
  frame();
  EXPECT_TRUE(drawnAs(token));
  // A new token in its place takes the old one out of the cache too.
  view->enroll(console(), "lab-box", "");
  ASSERT_TRUE(idle());
  EXPECT_FALSE(wrapHolds(token));
  const std::string next = view->token;
  ASSERT_NE(next, token);
  EXPECT_TRUE(drawnAs(next));
  press("ag.saved");
  EXPECT_TRUE(view->token.empty());
  EXPECT_FALSE(wrapHolds(next));
}

TEST_F(agentsPeerTest, AFailedLoadShowsItsErrorAndKeepsTheLastList) {
  ctl_->Post("/__peer/script",
             json{{"path", "/api/admin/agents"},
                  {"method", "GET"},
                  {"answer", {{"status", 409}, {"body", {{"error", "busy"}, {"message", "The list is busy."}}}}}}
                 .dump(),
             "application/json");
  view->load(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(view->err, "The list is busy.");
  ASSERT_TRUE(view->data);
  EXPECT_FALSE((*view->data)["machines"].empty());
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("ag.add"), 0u);  // only the error shows
  // A failed load is asked again on the list's period, not later.
  const int before = console().pending;
  view->list.at -= std::chrono::seconds(21);
  view->tick(console());
  EXPECT_EQ(console().pending, before + 1);
  ASSERT_TRUE(idle());
  EXPECT_EQ(view->err, "");
}

// The token block says to save the token now and writes it nowhere: the
// console keeps a token in memory only, so nothing lands in its state
// directory.
TEST_F(agentsPeerTest, ATokenIsShownOnceAndWrittenNowhere) {
  std::filesystem::remove_all(stateDir());
  view->enroll(console(), "lab-box", "");
  ASSERT_TRUE(idle());
  ASSERT_FALSE(view->token.empty());
  kit.scroll("gp.ag").y = 100000;
  frame();
  EXPECT_TRUE(drewText("The token of the agent \"lab-box\". It is shown ONCE: save it now, and put it on the machine in "
                       "the agent's token file (one line, nothing else). If it is lost, make a new one."));
  EXPECT_FALSE(drewText("Save to a file"));
  // The window's own drawing, from its title on, is clear of collisions.
  const auto notes = drawn();
  auto title = std::find_if(notes.begin(), notes.end(), [](const layoutNote& n) { return n.what == "Machine agents"; });
  ASSERT_NE(title, notes.end());
  EXPECT_EQ(layoutFaults(std::vector<layoutNote>(title, notes.end())), std::vector<std::string>{});
  shot("console/ops/agents-token");
  EXPECT_FALSE(std::filesystem::exists(stateDir()) && !std::filesystem::is_empty(stateDir()));
}

}  // namespace
}  // namespace qm::desk
