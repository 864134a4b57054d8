// The balancer window and the hot standby against the local peer as the
// two-factor super administrator: no balancer, then one made; the door
// changed, the health check refused at a 0 and by the peer's range, then
// saved; a machine drained; the take-out turned off after a question and on
// at once, a machine put back; the window busy until the report is read
// again; the balancer removed. The hot standby switched on and synced. Then
// without two-factor every write refused, and a world moderator's forged
// orders refused.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/desk/console/fleet/fleet_testing.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

constexpr const char* kLBReport = "/api/admin/lb";
constexpr const char* kLBNoTwoFactor = "Turn on two-factor sign-in before you change anything here.";

class lbPeerTest : public testing::fleetPeerTest {
 protected:
  // As the pair's tool button opens the window.
  void openLB() {
    core().loadLB(console());
    console().gpop = adminPop{"core.lb", "Load balancer (the front door)",
                              [](adminScene& s, pane& p) { s.scaling->drawLB(s, p); }};
    ASSERT_TRUE(idle());
  }
  // The hot standby section in a window of its own, with the pair's status line.
  void openHot() {
    core().load(console());
    console().gpop = adminPop{"core.hot", "Hot standby", [](adminScene& s, pane& p) {
                                const json rec = s.scaling->core.data.value_or(json::object());
                                s.scaling->drawHotStandby(s, p, rec.value("hot_standby", json::object()));
                                p.status(s.scaling->core.msg, s.scaling->core.bad);
                              }};
    ASSERT_TRUE(idle());
  }
  void press(const std::string& note) {
    pressIn("gp." + console().gpop->key, note);
    ASSERT_TRUE(idle());
  }
  const json& lb() { return *core().lb; }
  void lastWrite(const char* path, const json& body) {
    const json w = writes();
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.back()["path"], path);
    EXPECT_EQ(w.back()["body"], body);
  }
};

TEST_F(lbPeerTest, TheBalancerIsMadeChangedDrainedAndRemoved) {
  open();
  // Before the first read: the heading, the paragraph, the button and the status line only.
  console().gpop = adminPop{"core.lb", "Load balancer (the front door)",
                            [](adminScene& s, pane& p) { s.scaling->drawLB(s, p); }};
  kit.noted.clear();
  frame();
  EXPECT_GT(kit.noted["lb.look"].w, 0);
  EXPECT_EQ(kit.noted.count("lb.door"), 0u);
  EXPECT_EQ(asked(kLBReport), 0);  // read only when asked

  openLB();
  ASSERT_TRUE(core().lb) << core().lbErr;
  EXPECT_EQ(lb()["id"], "");
  EXPECT_EQ(kit.value("lb.interval"), "10001");
  EXPECT_EQ(kit.value("lb.timeout"), "3000");
  EXPECT_EQ(kit.value("lb.retries"), "1");
  // With no balancer the door and its button still show, above the making.
  EXPECT_GT(kit.noted["lb.door"].w, 0);
  EXPECT_GT(kit.noted["lb.create"].w, 0);
  EXPECT_EQ(kit.noted.count("lb.tune"), 0u);
  shot("console/fleet/lb-none");

  // The window does not poll.
  const int reads = asked(kLBReport);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(asked(kLBReport), reads);

  // Declined, nothing; confirmed, it is made and found still being made.
  press("lb.create");
  answer(false);
  EXPECT_TRUE(writes().empty());
  press("lb.create");
  EXPECT_TRUE(answer().starts_with("Make the production network load balancer (the front door)?\n\nIt gets"));
  EXPECT_EQ(core().lbMsg, "The production balancer is being made. Look at it again in a minute.");
  EXPECT_FALSE(core().lbBad);
  lastWrite("/api/admin/lb/create", {{"production", true}});
  EXPECT_EQ(lb()["state"], "CREATING");
  EXPECT_EQ(asked(kLBReport), reads + 1);  // read again after the order
  kit.setValue("lb.interval", "20000");  // typed: the boxes are filled only once
  press("lb.look");
  EXPECT_EQ(lb()["state"], "ACTIVE");
  EXPECT_EQ(kit.value("lb.interval"), "20000");

  // The door: "do you lead?" now, so the button sends on.
  ASSERT_EQ(lb()["serve_door"], false);
  press("lb.door");
  EXPECT_TRUE(answer().starts_with("Change what the balancer's health door answers?\n\nOn: both machines"));
  EXPECT_EQ(core().lbMsg, "The health door was changed.");
  lastWrite("/api/admin/lb/serve", {{"on", true}});
  EXPECT_EQ(lb()["serve_door"], true);
  EXPECT_EQ(lb()["health"]["b"], "OFFLINE");  // the fixture's machine that is out

  // The health check: a 0 in any box is refused here, nothing sent; a
  // negative number is the peer's to refuse; then saved.
  const std::size_t before = writes().size();
  for (const char* box : {"lb.interval", "lb.timeout", "lb.retries"})
    for (const char* bad : {"0", "", "abc"}) {
      kit.setValue("lb.interval", "5000");
      kit.setValue("lb.timeout", "2000");
      kit.setValue("lb.retries", "2");
      kit.setValue(box, bad);
      core().lbMsg.clear();
      press("lb.tune");
      EXPECT_EQ(core().lbMsg, "Every box is a whole number.") << box << "=" << bad;
      EXPECT_TRUE(core().lbBad);
    }
  EXPECT_EQ(writes().size(), before);
  kit.setValue("lb.interval", "-5");
  kit.setValue("lb.timeout", "2000");
  kit.setValue("lb.retries", "2");
  const int readsNow = asked(kLBReport);
  press("lb.tune");
  EXPECT_EQ(core().lbMsg, "Ask each machine every 500 to 60000 ms.");
  EXPECT_TRUE(core().lbBad);
  EXPECT_EQ(writes().size(), before);
  EXPECT_EQ(asked(kLBReport), readsNow);  // a refusal reads nothing again
  kit.setValue("lb.interval", " 5000 ");
  press("lb.tune");
  EXPECT_EQ(core().lbMsg, "Saved: 5000 ms, 2000 ms, 2 tries.");
  EXPECT_FALSE(core().lbBad);
  lastWrite("/api/admin/lb/tune", {{"interval_ms", 5000}, {"timeout_ms", 2000}, {"retries", 2}});
  EXPECT_EQ(lb()["health_check"]["interval_ms"], 5000);

  // Draining, at once and both ways.
  press("lb.drain.core-a");
  EXPECT_EQ(core().lbMsg, "core-a takes no new connections.");
  lastWrite("/api/admin/lb/drain", {{"role", "a"}, {"drain", true}});
  EXPECT_EQ(lb()["health"]["a"], "DRAINING");
  shot("console/fleet/lb");
  press("lb.undrain.core-a");
  EXPECT_EQ(core().lbMsg, "core-a takes connections again.");
  lastWrite("/api/admin/lb/drain", {{"role", "a"}, {"drain", false}});
  EXPECT_EQ(lb()["health"]["a"], "OK");

  // The machine out is put back at once.
  press("lb.putback.core-b");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(core().lbMsg, "core-b is back in the balancer.");
  lastWrite("/api/admin/lb/putback", {{"role", "b"}});
  EXPECT_TRUE(lb()["take_out"]["out"].empty());

  // Removed after its question; the making comes back.
  press("lb.remove");
  EXPECT_TRUE(answer().starts_with("Remove the balancer?\n\nIf the names login., play. and rules."));
  EXPECT_EQ(core().lbMsg, "The balancer was removed.");
  lastWrite("/api/admin/lb/delete", json::object());
  EXPECT_EQ(lb()["id"], "");
  kit.noted.clear();
  frame();
  EXPECT_GT(kit.noted["lb.create"].w, 0);

  // A failed read empties the report and shows why.
  script({{"path", kLBReport},
          {"method", "GET"},
          {"answer", {{"status", 503}, {"body", {{"error", "down"}, {"message", "The provider does not answer."}}}}}});
  press("lb.look");
  EXPECT_FALSE(core().lb);
  EXPECT_EQ(core().lbErr, "The provider does not answer.");
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("lb.door"), 0u);
  press("lb.look");
  EXPECT_TRUE(core().lb);
  EXPECT_TRUE(core().lbErr.empty());
}

TEST_F(lbPeerTest, TheTakeOutIsTurnedOffAfterAQuestionAndOnAtOnce) {
  open();
  openLB();
  press("lb.create");
  answer();
  ASSERT_EQ(lb()["take_out"]["enabled"], true);

  const std::size_t before = writes().size();
  press("lb.takeout.off");
  EXPECT_TRUE(answer(false).starts_with("Turn off taking a failed machine out of the balancer at once?\n\n"));
  EXPECT_EQ(writes().size(), before);
  press("lb.takeout.off");
  answer();
  EXPECT_EQ(core().lbMsg, "Taking a failed machine out at once is off.");
  lastWrite("/api/admin/lb/takeout", {{"enabled", false}});
  EXPECT_EQ(lb()["take_out"]["enabled"], false);

  // On at once; the window stays busy until the report is read again.
  script({{"path", kLBReport}, {"method", "GET"}, {"answer", "stall"}, {"delay_ms", 400}});
  const int reads = asked(kLBReport);
  pressIn("gp.core.lb", "lb.takeout.on");
  EXPECT_FALSE(kit.modal);
  EXPECT_TRUE(core().lbBusy);
  ASSERT_TRUE(drainUntil([&] {
    frame();
    return asked(kLBReport) > reads;
  }));
  EXPECT_EQ(core().lbMsg, "Taking a failed machine out at once is on.");  // the order is answered
  EXPECT_TRUE(core().lbBusy);                                           // the read is not
  EXPECT_EQ(lb()["take_out"]["enabled"], false);
  kit.noted.clear();
  frame();
  pressIn("gp.core.lb", "lb.look");  // disabled: nothing more is read
  ASSERT_TRUE(idle());
  EXPECT_FALSE(core().lbBusy);
  EXPECT_EQ(asked(kLBReport), reads + 1);
  EXPECT_EQ(lb()["take_out"]["enabled"], true);
  lastWrite("/api/admin/lb/takeout", {{"enabled", true}});
}

TEST_F(lbPeerTest, TheHotStandbyIsSwitchedOnAndSynced) {
  open();
  openHot();
  ASSERT_TRUE(core().data) << core().err;
  EXPECT_EQ((*core().data)["hot_standby"]["on"], false);
  EXPECT_GT(kit.noted["hot.on"].w, 0);
  const rect section{180, 170, 1230, 140};
  EXPECT_GT(pixels(section, colBad), 0);  // the OFF line

  press("hot.on");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(core().msg, "The hot standby is on.");
  EXPECT_FALSE(core().bad);
  lastWrite("/api/admin/corepair/hot", {{"on", true}});
  // The reload after the switch: on, no sync yet, and no way off.
  const json hot = (*core().data)["hot_standby"];
  EXPECT_EQ(hot["on"], true);
  EXPECT_EQ(hot["last_ok_ms"], 0);
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("hot.on"), 0u);

  // The next reload brings the first sync.
  core().load(console());
  ASSERT_TRUE(idle());
  EXPECT_GT((*core().data)["hot_standby"]["last_ok_ms"], 0);
  EXPECT_EQ((*core().data)["hot_standby"]["node"], "core-b");
  shot("console/fleet/hot-standby");
  EXPECT_EQ(pixels(section, colBad), 0);
  EXPECT_GT(pixels(section, colGood), 0);
}

TEST_F(lbPeerTest, WithoutTwoFactorEveryWriteIsRefusedAndNothingChanges) {
  open();
  openLB();
  ASSERT_EQ(ctl_->Post("/__peer/account", json{{"username", "sigrid"}, {"set", {{"two_factor", false}}}}.dump(),
                       "application/json")
                ->status,
            200);
  press("lb.create");
  answer();
  EXPECT_EQ(core().lbMsg, kLBNoTwoFactor);
  EXPECT_TRUE(core().lbBad);
  press("lb.door");
  answer();
  EXPECT_EQ(core().lbMsg, kLBNoTwoFactor);
  for (const char* op : {"drain", "tune", "takeout", "putback", "delete"}) {
    core().lbMsg.clear();
    tab().lbPost(console(), std::string(kLBReport) + "/" + op, json{{"role", "b"}, {"enabled", false}}, "done");
    ASSERT_TRUE(idle());
    EXPECT_EQ(core().lbMsg, kLBNoTwoFactor) << op;
  }
  openHot();
  press("hot.on");
  EXPECT_EQ(core().msg, kLBNoTwoFactor);
  EXPECT_TRUE(core().bad);

  EXPECT_TRUE(writes().empty());
  openLB();  // reads still work: nothing changed
  EXPECT_EQ(lb()["id"], "");
  EXPECT_EQ(lb()["serve_door"], false);
  EXPECT_EQ(lb()["take_out"]["out"].size(), 1u);
  core().load(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ((*core().data)["hot_standby"]["on"], false);
}

TEST_F(lbPeerTest, AWorldModeratorsForgedOrdersAreRefused) {
  open("moss", testing::kMossPassword, testing::kMossSecret);  // a two-factor moderator of w1
  openLB();
  EXPECT_FALSE(core().lb);
  EXPECT_EQ(core().lbErr, "This needs full staff rights.");
  for (const char* op : {"create", "serve", "drain", "takeout"}) {
    core().lbMsg.clear();
    tab().lbPost(console(), std::string(kLBReport) + "/" + op,
                 json{{"production", true}, {"on", true}, {"role", "a"}, {"drain", true}, {"enabled", false}}, "done");
    ASSERT_TRUE(idle());
    EXPECT_EQ(core().lbMsg, "This needs full staff rights.") << op;
    EXPECT_TRUE(core().lbBad);
  }
  tab().hotPost(console(), true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(core().msg, "This needs full staff rights.");
  EXPECT_TRUE(writes().empty());
}

// On a small desktop the Scaling tab's windows say what a press answered
// right under the control pressed, in view and clear of other text, however
// far down the window it lies; closing the window takes it away.
TEST_F(lbPeerTest, AnAnswerStandsUnderItsControlInView) {
  smallWindow();
  open();
  struct step {
    const char* what;
    std::function<void()> press;
    const char* control;
    std::string said;
    RGBA colour;
    std::function<void()> leave;
  };
  const std::vector<step> steps = {
      {"a trigger typed wrong in a category window",
       [&] {
         tab().openPage(console(), "general");
         tab().openCategory(console(), "general");
         ASSERT_TRUE(idle());
         kit.setValue("sc.percent", "abc");
         pressIn("sc.pop.general", "sc.savetrigger");
         ASSERT_TRUE(idle());
       },
       "sc.savetrigger", "The percent is a whole number from 1 to 100.", colBad,
       [&] {
         tab().open.clear();
         frame();
       }},
      {"the balancer's health door changed",
       [&] {
         openLB();
         press("lb.door");
         answer();
       },
       "lb.door", "The health door was changed.", colGood, [&] { console().closePop(); }},
      {"a machine's price that is no number, above its components",
       [&] {
         tab().openPage(console(), "world");
         ASSERT_TRUE(idle());
         tab().pop = "machine";
         console().prov->ov.sel = "m-world-4";
         frame();
         kit.setValue("pv.price", "abc");
         pressIn("sc.pop.machine", "mw.setprice");
         ASSERT_TRUE(idle());
       },
       "mw.setprice", "Type the price as a number of dollars a month, for example 24.50.", colBad,
       [&] {
         tab().pop.clear();
         frame();
       }},
  };
  for (const step& st : steps) {
    SCOPED_TRACE(st.what);
    st.press();
    kit.noted.clear();
    frame();
    const rect c = kit.noted[st.control];
    ASSERT_GT(c.w, 0);
    const rect m = drawnInView(st.said);
    ASSERT_GT(m.w, 0) << "not in view";
    EXPECT_GE(m.y, c.y + c.h);
    EXPECT_LT(m.y, c.y + c.h + 60);
    EXPECT_TRUE(testing::textShown(screen, st.said, 14, st.colour, {0, c.y, double(g.w), c.h + 80}));
    EXPECT_EQ(layoutProblems(), std::vector<std::string>{});
    shot(("console/fleet/answer-under-its-control-" + std::to_string(&st - steps.data() + 1)).c_str());
    st.leave();
    EXPECT_EQ(drawnInView(st.said).w, 0) << "still shown after the window closed";
  }
}

}  // namespace
}  // namespace qm::desk
