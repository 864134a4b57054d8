// Planned worlds against the local peer: the form's defaults and its marks,
// a plan saved, changed and launched, a plan deleted, and a plan whose
// machine is being built offering only to carry the build on.
#include <gtest/gtest.h>

#include "internal/desk/console/worlds/rules.h"
#include "internal/desk/console/worlds/sched.h"
#include "internal/desk/console/worlds/worlds_testing.h"
#include "internal/desk/kit/jsonx.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class schedTest : public testing::worldsPeerTest {
 protected:
  schedState& sch() { return *worlds().sch; }
  void press(const std::string& note) { pressIn("w.det", note); }
  void shotAs(const std::string& name) { shot(("console/worlds/" + name).c_str()); }
  void newForm() {
    asSigrid();
    pressIn("w.list", "w.schedule");
    ASSERT_TRUE(worlds().sch);
    ASSERT_EQ(sch().form, "new");
  }
};

TEST_F(schedTest, NewFormStartsStandardAndMarksEveryWrongInputAtOnce) {
  newForm();
  EXPECT_EQ(kit.value("sc.max"), "5000");
  EXPECT_EQ(kit.value("sc.initial"), "100");
  EXPECT_EQ(kit.choice("sc.speed"), "1");
  EXPECT_FALSE(sch().dt.set);
  EXPECT_TRUE(sch().access->phases.empty());
  shotAs("sched-form");
  press("sc.save");
  EXPECT_EQ(sch().fieldEr, (std::map<std::string, std::string>{{"sc.id", "Give the world an id."},
                                                                {"sc.name", "Give the world a name."},
                                                                {"opens_at_ms", "Set the date and time the world opens."}}));
  EXPECT_EQ(sch().msg, "Check the settings marked in red.");
  kit.setValue("sc.initial", "0");
  press("sc.save");
  EXPECT_EQ(sch().fieldEr["sc.initial"], "The players expected at the start is a whole number, 1 or more.");
  shotAs("sched-errors");

  // A past date and a stage without hours: only the stage's message shows.
  kit.setValue("sc.id", "autumn");
  kit.setValue("sc.name", "Autumn");
  kit.setValue("sc.initial", "100");
  sch().dt.set = true;
  sch().dt.t = utcNow() - std::chrono::hours(1);
  sch().access->addStage();
  kit.setValue("sc.acc.h0", "0");
  press("sc.save");
  EXPECT_EQ(sch().fieldEr, (std::map<std::string, std::string>{
                               {"opens_at_ms", "Every stage needs its hours: a whole number, 1 or more."}}));
  EXPECT_TRUE(writes().empty());

  // Cancelling a new form only closes it.
  press("sc.cancel");
  EXPECT_TRUE(sch().form.empty());
  EXPECT_TRUE(worlds().sel.empty());
}

// A world opened while the planned-world form is open (its card, or the tab
// read again) shows that world: the form closes.
TEST_F(schedTest, OpeningAWorldClosesThePlanForm) {
  newForm();
  kit.noted.clear();
  frame();
  ASSERT_TRUE(kit.noted.count("sc.save")) << "the form is drawn";
  pressIn("w.list", "w.card.w1");
  ASSERT_TRUE(idle());
  EXPECT_TRUE(sch().form.empty());
  EXPECT_EQ(worlds().sel, "w1");
  kit.noted.clear();
  frame();
  EXPECT_FALSE(kit.noted.count("sc.save")) << "the form is no longer drawn";
  shotAs("sched-closed-by-a-card");
}

TEST_F(schedTest, PlanSavedChangedAndLaunched) {
  newForm();
  kit.setValue("sc.id", "autumn-cup");
  kit.setValue("sc.name", "Autumn Cup");
  kit.setChoice("sc.speed", "2");
  sch().dt.set = true;
  sch().dt.t = std::chrono::floor<std::chrono::hours>(utcNow()) + std::chrono::hours(72);
  const std::int64_t at = std::int64_t(sch().dt.t.time_since_epoch().count()) * 1000;
  press("sc.save");
  ASSERT_TRUE(idle());
  json w = writes();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0]["path"], "/api/admin/scheduled");
  EXPECT_EQ(w[0]["body"], (json{{"world_id", "autumn-cup"},
                                {"name", "Autumn Cup"},
                                {"max_players", 5000},
                                {"initial_players", 100},
                                {"speed", 2},
                                {"opens_at_ms", at},
                                {"premium_min", 0},
                                {"access_schedule", ""}}));
  EXPECT_TRUE(sch().form.empty());
  EXPECT_EQ(worlds().sel, "autumn-cup");
  ASSERT_TRUE(worlds().detail);
  EXPECT_TRUE(worlds().isScheduled("autumn-cup"));
  shotAs("sched-page");
  expectDrawn({"Autumn Cup", "scheduled", "Who may join: open to all players.",
               "autumn-cup - player limit 5,000 - 100 expected at the start - speed 2x",
               "Its rule book is the standard one.", "Launch this world", "Rules...", "Change the plan...",
               "Delete this plan..."});

  // A change has no id input, sends no id and posts to the plan's address.
  press("sc.change");
  ASSERT_EQ(sch().form, "edit");
  EXPECT_EQ(kit.value("sc.initial"), "100");
  EXPECT_EQ(kit.choice("sc.speed"), "2");
  EXPECT_EQ(std::int64_t(sch().dt.t.time_since_epoch().count()) * 1000, at);
  EXPECT_EQ(kit.noted.count("sc.id"), 0u);
  kit.setValue("sc.max", "3000");
  press("sc.save");
  ASSERT_TRUE(idle());
  w = writes();
  EXPECT_EQ(w.back()["path"], "/api/admin/scheduled/autumn-cup");
  EXPECT_FALSE(w.back()["body"].contains("world_id"));
  EXPECT_EQ(worlds().world()["cap"], 3000);

  // Cancelling a change returns to the plan's page.
  press("sc.change");
  press("sc.cancel");
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().sel, "autumn-cup");

  press("sc.launch");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "good");
  EXPECT_EQ(kit.modal->text.substr(0, 24), "Launch \"Autumn Cup\"?\n\nTh");
  EXPECT_NE(kit.modal->text.find("The world stays CLOSED until " + dtText(utcTime(std::chrono::seconds(at / 1000))) +
                                 ", then it opens"),
            std::string::npos);
  confirmModal();
  EXPECT_EQ(writes().back()["path"], "/api/admin/scheduled/autumn-cup/start-build");
  EXPECT_EQ(console().tab, tabNewWorld);

  // Being built: only carrying the build on, and no change or delete.
  console().openTab(tabWorlds);
  openWorld("autumn-cup");
  kit.noted.clear();
  frame();
  EXPECT_GT(kit.noted["sc.launch"].w, 0);
  EXPECT_EQ(kit.noted.count("sc.change"), 0u);
  EXPECT_EQ(kit.noted.count("sc.delete"), 0u);
}

TEST_F(schedTest, PlanDeletedByItsEscapedId) {
  asSigrid();
  openWorld("spring cup");
  press("sc.delete");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  confirmModal();
  EXPECT_EQ(writes().back()["path"], "/api/admin/scheduled/spring cup/delete");  // as the peer decoded it
  EXPECT_TRUE(worlds().sel.empty());
  EXPECT_FALSE(worlds().isScheduled("spring cup"));
}

TEST_F(schedTest, APlansRulesOpenWithItsRuleBookRead) {
  asSigrid();
  openWorld("spring cup");
  press("sc.rules");
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().panel, "rules");
  const auto& views = ruleBookOf(worlds()).views;
  ASSERT_TRUE(views.contains("spring cup"));
  EXPECT_FALSE(views.at("spring cup").contains("error")) << views.at("spring cup").dump();
}

// "Schedule a world" pressed again while the first form's id check is on
// its way: the new form is a fresh one, and the old check's reply goes
// nowhere.
TEST_F(schedTest, TheIdCheckOfAFormScheduledAgainGoesNowhere) {
  auto at = std::chrono::steady_clock::now();
  checkClock = [&at] { return at; };
  struct restore {
    ~restore() {
      checkClock = [] { return std::chrono::steady_clock::now(); };
    }
  } restored;
  newForm();
  const char* path = "/api/admin/world-options/check";
  auto r = ctl_->Post("/__peer/script", json{{"path", path}, {"answer", "stall"}, {"delay_ms", 2000}}.dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  kit.setValue("sc.id", "autumn");
  kit.setValue("sc.name", "Autumn");
  frame();
  at += std::chrono::milliseconds(500);
  frame();
  ASSERT_TRUE(drainUntil([&] { return requestsTo("GET", path).size() == 1; }));
  std::weak_ptr<schedState> old = worlds().sch;
  ASSERT_FALSE(old.lock()->ids.idRes);

  pressIn("w.list", "w.schedule");
  ASSERT_TRUE(old.expired());  // replaced before the reply came
  // The reply comes without frames between, so that little reuses the old
  // form's memory first: a write into it shows under the sanitizer.
  ASSERT_TRUE(drainUntil([&] { return console().pending == 0; }));
  frame();
  EXPECT_EQ(sch().form, "new");
  EXPECT_FALSE(sch().ids.idRes);
  EXPECT_EQ(requestsTo("GET", path).size(), 1u);
}

TEST_F(schedTest, OnlyASuperAdminPlansWorlds) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  std::string refused;
  console().call("POST", "/api/admin/scheduled/spring%20cup/delete", std::nullopt,
                 [&](adminReply r) { refused = r ? "" : adminError(r.error()); });
  ASSERT_TRUE(idle());
  EXPECT_EQ(refused, "This needs full staff rights.");
}

}  // namespace
}  // namespace qm::desk
