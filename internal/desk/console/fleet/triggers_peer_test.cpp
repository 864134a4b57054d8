// A category window against the local peer as the two-factor super
// administrator: one estimate per new set of machine values, a late
// answer to older values dropped; the trigger
// saved and a whole-number box typed wrong refused; a machine started
// after a question that names the saved machine; a storage budget saved;
// the database facts; and a super administrator without two-factor who
// reads but whose save is refused, nothing changed.
#include <gtest/gtest.h>

#include "internal/desk/console/fleet/fleet_testing.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class triggerPeerTest : public testing::fleetPeerTest {
 protected:
  void open() {
    as("sigrid", testing::kSigridPassword, testing::kSigridSecret);
    console().openTab(tabScaling);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(tab().loaded);
  }
  void window(const std::string& key) {
    tab().openPage(console(), key == "sql" || key == "monitor" ? "general" : key);
    tab().openCategory(console(), key);
    ASSERT_TRUE(idle());
  }
  void press(const std::string& note) {
    pressIn("sc.pop." + tab().open, note);
    ASSERT_TRUE(idle());
  }
  // The accepted writes to path.
  std::vector<json> writesTo(const std::string& path) {
    std::vector<json> out;
    for (const json& w : writes())
      if (w.value("path", "") == path) out.push_back(w);
    return out;
  }
  json config(const std::string& key) { return tab().category(key).value("config", json::object()); }
};

TEST_F(triggerPeerTest, OneEstimatePerNewSetOfValues) {
  open();
  window("general");
  EXPECT_EQ(kit.value("sc.shape"), "VM.Standard.E4.Flex");
  EXPECT_TRUE(kit.checks["sc.ignore"]);
  ASSERT_EQ(writesTo("/api/admin/spin/estimate").size(), 1u);  // the saved machine's price
  ASSERT_TRUE(tab().est);
  EXPECT_EQ(tab().est->value("usd", 0.0), 36.5);
  for (int i = 0; i < 5; ++i) frame();
  ASSERT_TRUE(idle());
  EXPECT_EQ(writesTo("/api/admin/spin/estimate").size(), 1u);  // an idle window asks nothing

  kit.setValue("sc.ocpus", "4");
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().est->value("usd", 0.0), 73);
  kit.setValue("sc.ocpus", "2");  // back to the first set: asked again
  ASSERT_TRUE(idle());
  auto asked = writesTo("/api/admin/spin/estimate");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked.back()["body"], json({{"shape", "VM.Standard.E4.Flex"}, {"ocpus", 2}, {"ram_gb", 16},
                                        {"disk_gb", 50}, {"free", false}}));
  // An unknown machine type has no price.
  kit.setValue("sc.shape", "VM.Unknown.Flex");
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().est->value("known", true), false);
  kit.setValue("sc.shape", "VM.Standard.E4.Flex");
  ASSERT_TRUE(idle());
  // An answer to older values that arrives after the newest is dropped.
  auto rule = ctl_->Post("/__peer/script",
                         json({{"path", "/api/admin/spin/estimate"}, {"method", "POST"}, {"answer", "late"},
                               {"delay_ms", 700}, {"times", 1}})
                             .dump(),
                         "application/json");
  ASSERT_TRUE(rule && rule->status == 200);
  kit.setValue("sc.ocpus", "4");
  frame();
  kit.setValue("sc.ocpus", "1");
  ASSERT_TRUE(idle());
  EXPECT_EQ(writesTo("/api/admin/spin/estimate").size(), 7u);
  EXPECT_EQ(tab().est->value("usd", 0.0), 18.25);
  kit.setValue("sc.ocpus", "2");
  ASSERT_TRUE(idle());
  shot("console/fleet/category-general");
  kit.scroll("sc.pop.general").y = 700;  // the default machine, its price and the budget
  frame();
  shot("console/fleet/category-general-machine");
}

TEST_F(triggerPeerTest, TheTriggerIsSavedWholeAndABoxTypedWrongGoesAsZero) {
  open();
  window("general");
  kit.setValue("sc.percent", "70");
  kit.setValue("sc.minutes", "12");
  kit.setValue("sc.budget", "$ 120");
  kit.setValue("sc.cost", "");
  kit.setChoice("sc.action", "deploy");
  press("sc.savetrigger");
  EXPECT_EQ(tab().msg, "Saved.");
  EXPECT_FALSE(tab().bad);
  auto saved = writesTo("/api/admin/spin/config");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["body"].size(), 20u);
  EXPECT_EQ(saved[0]["body"]["type"], "general");
  EXPECT_EQ(saved[0]["body"]["action"], "deploy");
  // The record is loaded again and the window keeps what was typed.
  EXPECT_EQ(config("general")["percent"], 70);
  EXPECT_EQ(config("general")["set_by"], "sigrid");
  EXPECT_EQ(tab().category("general")["budget_usd"], 120.0);
  EXPECT_EQ(kit.value("sc.budget"), "$ 120");

  // The peer refuses a percent out of range; its words show, nothing changes.
  kit.setValue("sc.percent", "101");
  press("sc.savetrigger");
  EXPECT_TRUE(tab().bad);
  EXPECT_EQ(tab().msg, "The percent is a whole number from 1 to 100.");
  EXPECT_EQ(writesTo("/api/admin/spin/config").size(), 1u);
  EXPECT_FALSE(tab().busy);

  tab().open.clear();
  window("sql");
  EXPECT_EQ(kit.value("sc.gmax"), "500");
  // A box that does not read goes out as 0, which the server takes as no limit.
  kit.setValue("sc.percent", "85");
  kit.setValue("sc.minutes", "10");
  kit.setValue("sc.gmax", "5O");
  press("sc.savetrigger");
  EXPECT_EQ(tab().msg, "Saved.");
  EXPECT_FALSE(tab().bad);
  EXPECT_FALSE(tab().busy);
  ASSERT_EQ(writesTo("/api/admin/spin/config").size(), 2u);
  EXPECT_EQ(writesTo("/api/admin/spin/config")[1]["body"]["max_disk_gb"], 0);
  EXPECT_EQ(config("sql")["max_disk_gb"], 0);
}

TEST_F(triggerPeerTest, AMachineIsStartedAfterAQuestionNamingTheSavedMachine) {
  open();
  kit.setValue("sc.max", "400");
  pressIn("scaling", "sc.setmax");
  ASSERT_TRUE(idle());
  window("general");
  kit.setValue("sc.budget", "100");
  press("sc.savetrigger");
  ASSERT_EQ(tab().msg, "Saved.");
  // Unsaved boxes do not change what is started.
  kit.setValue("sc.shape", "VM.Standard.A1.Flex");
  kit.setValue("sc.ocpus", "4");
  press("sc.startnow");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Start it");
  EXPECT_EQ(kit.modal->kind, "danger");
  EXPECT_NE(kit.modal->text.find("Start a machine for General services now?\n\nSize: VM.Standard.E4.Flex, 2 core(s), "
                                 "16 GB memory, 50 GB disk.\nPackage: General services 2026.02.\nPrice: $36.50 a "
                                 "month (Oracle's published prices).\nThe category costs $18.00 now; its budget is "
                                 "$100.00."),
            std::string::npos)
      << kit.modal->text;
  EXPECT_TRUE(writesTo("/api/admin/spin/now").empty());
  confirmModal();
  EXPECT_FALSE(tab().bad) << tab().msg;
  EXPECT_EQ(tab().msg, "A machine is being started. It appears in the list when it is up; the other spin-ups wait "
                       "until it reports.");
  ASSERT_EQ(writesTo("/api/admin/spin/now").size(), 1u);
  EXPECT_EQ(writesTo("/api/admin/spin/now")[0]["body"], json({{"type", "general"}}));
  console().prov->ov.load(console());
  ASSERT_TRUE(idle());
  bool started = false;
  for (const json& m : (*console().prov->ov.data)["machines"])
    if (m.value("auto", false) && m.value("class", "") == "General Services Machine") started = true;
  EXPECT_TRUE(started);

  // A second start while the first settles is refused in the server's words.
  press("sc.startnow");
  confirmModal();
  EXPECT_TRUE(tab().bad);
  EXPECT_EQ(tab().msg, "A spin-up of this category is still settling: wait until it reports.");
  EXPECT_EQ(writesTo("/api/admin/spin/now").size(), 1u);

  // Without a package nothing can be started by hand.
  tab().open.clear();
  window("sql");
  kit.noted.clear();
  frame();
  const rect r = kit.noted["sc.startnow"];
  frame(int(r.x + r.w / 2), int(r.y + r.h / 2));
  EXPECT_FALSE(kit.modal);
}

TEST_F(triggerPeerTest, AStorageBudgetIsSavedAndOneThatDoesNotReadIsSavedAsNone) {
  open();
  window("storage");
  EXPECT_EQ(kit.value("sc.budget"), "5");
  kit.wrap.clear();
  shot("console/fleet/storage");
  for (const char* text : {"Standard $0.0255 per GB a month, Infrequent Access $0.0100 (the first 20 GB are free)",
                           "$0.45 a month", "40.0 of 200 GB", "$0.77/mo", "50.0 of 50 GB", "$0.40/mo"})
    EXPECT_TRUE(laidOut(text)) << text;
  kit.setValue("sc.budget", "ten");
  press("sc.savebudget");
  EXPECT_FALSE(tab().bad) << tab().msg;
  EXPECT_EQ(tab().msg, "Saved.");
  ASSERT_EQ(writesTo("/api/admin/scaling/budget").size(), 1u);
  EXPECT_EQ(writesTo("/api/admin/scaling/budget")[0]["body"], json({{"category", "storage"}, {"usd", 0}}));
  EXPECT_EQ(tab().category("storage")["budget_usd"], 0);
  EXPECT_NE(budgetText(tab().category("storage")).find("no budget set (each store keeps its own)"), std::string::npos);

  kit.setValue("sc.budget", "$12.50");
  press("sc.savebudget");
  EXPECT_FALSE(tab().bad) << tab().msg;
  ASSERT_EQ(writesTo("/api/admin/scaling/budget").size(), 2u);
  EXPECT_EQ(writesTo("/api/admin/scaling/budget")[1]["body"], json({{"category", "storage"}, {"usd", 12.5}}));
  EXPECT_EQ(tab().category("storage")["budget_usd"], 12.5);  // the reply's record, at once
}

TEST_F(triggerPeerTest, TheDatabaseFactsOfTheSQLWindow) {
  open();
  tab().openPage(console(), "general");
  ASSERT_TRUE(idle());
  pressIn("sc.page.general", "sc.folded.sql");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(console().gpop);
  shot("console/fleet/sql-facts");
  const sqlFacts f = sqlFactsOf(console().prov->ov.machine("m-sql-1"));
  ASSERT_EQ(f.rows.size(), 5u);
  EXPECT_EQ(f.rows[1].second, "47% used of 200 GB (about 106.0 GB free)");
  EXPECT_EQ(f.rows[2].second, "50 MB a day over the last week; the disk would be full in about 2018 days at that rate");
}

TEST_F(triggerPeerTest, WithoutTwoFactorTheWindowReadsAndTheSaveIsGreyed) {
  // mira signs in with her password alone.
  roomInStep();
  auto in = client_.LoginWith(ctx(), "mira", "staff keys open doors", "", nullptr);
  ASSERT_TRUE(in) << in.error().text();
  g.sess = {url(), in->Token, "mira"};
  g.setScene(newAdminScene(g));
  ASSERT_TRUE(idle());
  console().openTab(tabScaling);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(tab().err.empty()) << tab().err;
  window("general");
  EXPECT_EQ(kit.value("sc.percent"), "80");
  kit.setValue("sc.percent", "65");
  press("sc.savetrigger");  // greyed: the window says why at its top
  EXPECT_EQ(tab().msg, "");
  EXPECT_EQ(kit.value("sc.percent"), "65");
  EXPECT_GT(drawnInView("Turn on two-factor sign-in before you change anything here.").w, 0);
  EXPECT_TRUE(writes().empty());
  tab().load(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(config("general")["percent"], 80);
}

}  // namespace
}  // namespace qm::desk
