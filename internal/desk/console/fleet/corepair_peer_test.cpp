// The core pair block, its "Maintenance" and "Failover settings" windows
// against the local peer as the two-factor super administrator: the pair
// set up through its question and its job followed to "Done.", a job given
// up; the switch and the grow held back by a problem, the grow from 50 GB
// and the peer's refusal of a shrink; the failover settings saved and
// refused; typed boxes kept across reloads; each tool button's window; an
// older load that does not undo a newer record; and the refusals without
// two-factor and for a world moderator.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "internal/desk/console/fleet/fleet_testing.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kCore = "/api/admin/corepair";

class corePairPeerTest : public testing::fleetPeerTest {
 protected:
  void open(const char* login = "sigrid", const char* password = testing::kSigridPassword,
            const char* secret = testing::kSigridSecret) {
    fleetPeerTest::open(login, password, secret);
    tab().openPage(console(), "general");
    ASSERT_TRUE(idle());
  }
  json rec() { return core().data ? *core().data : json(); }
  void press(const std::string& note) {
    pressIn(console().gpop ? "gp." + console().gpop->key : "sc.page.general", note);
    ASSERT_TRUE(idle());
  }
  // Answers the open question; returns its text ("" when none is open).
  std::string answer(bool ok) {
    if (!kit.modal) return "";
    EXPECT_EQ(kit.modal->kind, "danger");
    const std::string text = kit.modal->text;
    kit.modal->finish(ok);
    EXPECT_TRUE(idle());
    return text;
  }
  // Lays keys over the peer's record, then loads it.
  void setOnPeer(const json& set) {
    auto r = ctl_->Post("/__peer/admin/corepair", json{{"set", set}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200);
    core().load(console());
    ASSERT_TRUE(idle());
  }
  // The pair's poll, due now.
  void poll() {
    core().loads.p.at -= 30s;
    frame();
    ASSERT_TRUE(idle());
  }
  // Draws a frame and tells whether the button noted so was drawn.
  bool drawn(const std::string& note) {
    kit.noted.clear();
    frame();
    return kit.noted[note].w > 0;
  }
  // How many pixels of the button noted so are red, as an enabled
  // "danger" button's face is (a disabled one is grey).
  int reddish(const std::string& note) {
    kit.noted.clear();
    frame();
    const rect r = kit.noted[note];
    int n = 0;
    for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y)
      for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x) {
        const RGBA c = screen.at(x, y);
        if (c.r > c.g + 40 && c.r > c.b + 40) ++n;
      }
    return n;
  }
  // The body of the last request to path the peer saw, accepted or not.
  json lastBody(const std::string& path) {
    auto r = ctl_->Get("/__peer/requests");
    json out;
    if (!r) return out;
    for (const json& q : json::parse(r->body, nullptr, false))
      if (q.value("path", "") == path) out = q.value("body", json());
    return out;
  }
  // The page's picture scrolled down to the pair block.
  void pageShot(const char* name) {
    kit.scroll("sc.page.general").y = 330;
    frame();
    shot(name);
  }
  void openTool(const std::string& key) {
    console().gpop.reset();
    press("core.tool." + key);
    ASSERT_TRUE(console().gpop);
  }
};

TEST_F(corePairPeerTest, ThePairIsSetUpItsJobFollowedAndAJobGivenUp) {
  open();
  ASSERT_TRUE(core().data) << core().err;
  EXPECT_EQ(kit.value("sc.growgb"), "150");
  EXPECT_EQ(kit.value("sc.dropsecs"), "120");
  EXPECT_EQ(kit.choice("sc.fomode"), "alert");
  // Not set up: no summary and no tool button.
  EXPECT_FALSE(drawn("core.tool.maint"));
  EXPECT_TRUE(drawn("core.setup"));
  pageShot("console/fleet/pair-unset");

  // Cancelled: nothing is sent.
  const std::size_t before = writes().size();
  press("core.setup");
  EXPECT_EQ(answer(false).rfind("Set up the replica?\n\nThe standby's database is made a live copy", 0), 0u);
  EXPECT_EQ(writes().size(), before);

  press("core.setup");
  answer(true);
  ASSERT_EQ(writes().size(), before + 1);
  EXPECT_EQ(writes().back()["path"], "/api/admin/corepair/setup");
  EXPECT_EQ(core().msg, "The order was taken: the job starts now. Its trail is below.");
  EXPECT_FALSE(core().bad);
  ASSERT_TRUE(core().jobActive());
  EXPECT_EQ(core().loads.p.period, 3s);  // polled every 3 s during the job
  // While the job goes on the set-up and the repair hold back.
  press("core.setup");
  EXPECT_FALSE(kit.modal);
  pageShot("console/fleet/pair-job");

  for (int i = 0; i < 10 && core().jobActive(); ++i) poll();
  ASSERT_FALSE(core().jobActive());
  const json trail = core().job()["trail"];
  EXPECT_EQ(trail.back()["text"], "Done.");
  EXPECT_EQ(rec()["set_up"], true);
  EXPECT_EQ(rec()["replica"]["mode"], "synchronous");
  EXPECT_EQ(core().loads.p.period, 15s);
  EXPECT_FALSE(drawn("core.setup"));
  EXPECT_TRUE(drawn("core.tool.logs"));
  pageShot("console/fleet/pair");

  // A switch started, then given up.
  openTool("maint");
  press("core.switch");
  EXPECT_EQ(answer(true).rfind("Switch the traffic to core-b?", 0), 0u);
  ASSERT_TRUE(core().jobActive());
  EXPECT_EQ(core().job()["kind"], "switch");
  console().gpop.reset();
  press("core.abandon");
  EXPECT_EQ(answer(true).rfind("Give up on this job?", 0), 0u);
  EXPECT_FALSE(core().jobActive());
  EXPECT_EQ(core().job()["error"], "given up by sigrid");
  EXPECT_EQ(writes().back()["path"], "/api/admin/corepair/abandon");
  // Nothing was switched.
  EXPECT_EQ(rec()["nodes"][0]["primary"], true);
}

TEST_F(corePairPeerTest, AProblemHoldsBackTheSwitchAndTheGrowWhichStartsAt50GB) {
  open();
  setOnPeer({{"set_up", true}, {"problems", {"core-b is 2 GB behind."}}});
  openTool("maint");
  EXPECT_EQ(console().gpop->title, "Maintenance: switch, grow, rebuild, repair the record");
  frame();
  shot("console/fleet/maintenance");
  EXPECT_GT(reddish("core.rebuild"), 200);
  EXPECT_EQ(reddish("core.switch"), 0);
  EXPECT_EQ(reddish("core.grow"), 0);
  press("core.switch");
  EXPECT_FALSE(kit.modal);
  press("core.grow");
  EXPECT_FALSE(kit.modal);
  press("core.rebuild");  // the rebuild does not wait for the problems
  EXPECT_EQ(answer(false).rfind("Rebuild core-b?\n\nIts agent and programs", 0), 0u);

  setOnPeer({{"problems", json::array()}});
  const std::size_t before = writes().size();
  kit.setValue("sc.growgb", "49");
  press("core.grow");
  EXPECT_FALSE(kit.modal);
  kit.setValue("sc.growgb", " 50 ");
  kit.checks["sc.growstandby"] = true;
  press("core.grow");
  EXPECT_EQ(answer(true).rfind("Grow the standby's disk to 50 GB?", 0), 0u);
  EXPECT_EQ(lastBody("/api/admin/corepair/grow"), json({{"gb", 50}, {"standby_only", true}}));
  // The peer keeps a disk from shrinking; nothing changed.
  EXPECT_EQ(core().msg, "A disk only grows: core-b has 100 GB already.");
  EXPECT_TRUE(core().bad);
  EXPECT_EQ(writes().size(), before);

  // The added disk space is the SQL budget's and the overall Max's to allow.
  kit.setValue("sc.growgb", "150");
  kit.checks["sc.growstandby"] = false;
  press("core.grow");
  answer(true);
  EXPECT_EQ(core().msg, "The fleet's projected cost plus the grown disks is over the overall Max.");
  EXPECT_TRUE(core().bad);
  EXPECT_EQ(writes().size(), before);
  setMax(400);

  press("core.grow");
  EXPECT_EQ(answer(true).rfind("Grow both disks to 150 GB?", 0), 0u);
  ASSERT_EQ(writes().size(), before + 2);  // the Max, then the grow
  EXPECT_EQ(writes().back()["body"], json({{"gb", 150}, {"standby_only", false}}));
  EXPECT_EQ(core().job()["kind"], "grow");
  // The window follows the record: during the job the grow holds back.
  press("core.grow");
  EXPECT_FALSE(kit.modal);
  console().gpop.reset();  // no tab is polled under a window
  for (int i = 0; i < 10 && core().jobActive(); ++i) poll();
  EXPECT_EQ(core().job()["trail"].back()["text"], "Done.");
  const json grown = rec();
  for (const json& n : grown["nodes"]) EXPECT_EQ(n["disk_gb"], 150) << n;

  // A switch the peer refuses shows its words; the window opened after
  // replaces this one.
  setOnPeer({{"problems", {"core-b is 2 GB behind."}}});
  tab().corePost(console(), "/api/admin/corepair/switch", json::object(), [](scalingTab&, const json&) {});
  ASSERT_TRUE(idle());
  EXPECT_EQ(core().msg, "The pair is not ready: core-b is 2 GB behind.");
  openTool("failover");
  EXPECT_EQ(console().gpop->key, "core.failover");
}

TEST_F(corePairPeerTest, FailoverSettingsAreSavedOrRefusedAndTypedBoxesStay) {
  // The mode the server holds is the drop-down's first choice.
  const json fo = {{"settings", {{"mode", "off"}, {"min_outage_secs", 90}, {"cooldown_mins", 60}, {"max_per_day", 2}}},
                   {"watch", "watching"},
                   {"oci", true},
                   {"watch_note", "core-a answered in 14 ms."},
                   {"watch_age_secs", 3},
                   {"vote", "agrees"},
                   {"log", {{{"at", 1772600000000}, {"kind", "alert"}, {"text", "core-a did not answer for 95 s."}}}}};
  ASSERT_EQ(ctl_->Post("/__peer/admin/corepair", json{{"set", {{"set_up", true}, {"failover", fo}}}}.dump(),
                       "application/json")
                ->status,
            200);
  open();
  EXPECT_EQ(kit.choice("sc.fomode"), "off");
  openTool("failover");
  EXPECT_EQ(kit.value("sc.fomin"), "90");
  EXPECT_EQ(kit.value("sc.focool"), "60");
  EXPECT_EQ(kit.value("sc.fomax"), "2");
  frame();
  shot("console/fleet/failover");

  // Saved without a question.
  kit.setChoice("sc.fomode", "auto");
  kit.setValue("sc.fomin", "120 ");
  const std::size_t before = writes().size();
  press("core.fosave");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(core().msg, "Saved.");
  ASSERT_EQ(writes().size(), before + 1);
  EXPECT_EQ(writes().back()["body"],
            json({{"mode", "auto"}, {"min_outage_secs", 120}, {"cooldown_mins", 60}, {"max_per_day", 2}}));
  EXPECT_EQ(rec()["failover"]["settings"]["mode"], "auto");

  // A 0 is sent as typed; the peer refuses it and nothing changes.
  kit.setValue("sc.fomax", "0");
  press("core.fosave");
  EXPECT_EQ(core().msg, "At most 1 to 10 failovers a day.");
  EXPECT_TRUE(core().bad);
  EXPECT_EQ(writes().size(), before + 1);
  // An empty box is sent as 0 too.
  kit.setValue("sc.fomax", "");
  press("core.fosave");
  EXPECT_EQ(lastBody("/api/admin/corepair/failover")["max_per_day"], 0);

  kit.setValue("sc.dropsecs", "300");
  press("core.dropsave");
  EXPECT_EQ(core().msg, "Saved.");
  EXPECT_EQ(writes().back()["body"], json({{"drop_secs", 300}}));
  EXPECT_EQ(rec()["drop_secs"], 300);

  // Typed values outlive the reloads.
  kit.setValue("sc.growgb", "275");
  for (int i = 0; i < 3; ++i) {
    core().load(console());
    ASSERT_TRUE(idle());
  }
  EXPECT_EQ(kit.value("sc.growgb"), "275");
  EXPECT_EQ(kit.value("sc.fomax"), "");
  EXPECT_EQ(kit.choice("sc.fomode"), "auto");
}

TEST_F(corePairPeerTest, EachToolButtonOpensItsWindow) {
  open();
  setOnPeer({{"set_up", true}});
  const std::vector<std::array<const char*, 3>> tools = {
      {"maint", "core.maint", "Maintenance: switch, grow, rebuild, repair the record"},
      {"failover", "core.failover", "Failover settings"},
      {"ready", "core.ready", "Failover readiness"},
      {"lease", "core.lease", "Writer lease"},
      {"hubs", "core.hubs", "Tunnel hubs"},
      {"lb", "core.lb", "Load balancer (the front door)"},
      {"repair", "core.repair", "Diagnose and repair a machine"},
      {"hwkeys", "core.hwkeys", "Hardware keys"},
      {"logs", "core.logs", "Machine logs and incident package"},
  };
  for (const auto& [note, key, title] : tools) {
    openTool(note);
    EXPECT_EQ(console().gpop->key, key) << note;
    EXPECT_EQ(console().gpop->title, title) << note;
  }
}

TEST_F(corePairPeerTest, AnOlderLoadHeldBackDoesNotUndoANewerRecord) {
  open();
  setOnPeer({{"set_up", true}});
  ASSERT_EQ(rec()["drop_secs"], 120);
  script({{"path", kCore}, {"method", "GET"}, {"answer", "late"}, {"delay_ms", 1500}});
  const int loads = asked(kCore), built = lateBuilt();
  core().load(console());
  // The peer has answered it from the old record, and holds the answer back.
  ASSERT_TRUE(drainUntil([&] { return lateBuilt() > built; }));
  openTool("failover");
  kit.setValue("sc.dropsecs", "600");
  pressIn("gp.core.failover", "core.dropsave");
  ASSERT_TRUE(drainUntil([&] { return !core().busy && asked(kCore) > loads + 1; }));
  ASSERT_TRUE(idle());  // the old answer has come too
  EXPECT_EQ(rec()["drop_secs"], 600);
  EXPECT_TRUE(core().err.empty());
}

TEST_F(corePairPeerTest, WithoutTwoFactorAWriteIsRefusedAndNothingChanges) {
  open();
  ASSERT_EQ(ctl_->Post("/__peer/account", json{{"username", "sigrid"}, {"set", {{"two_factor", false}}}}.dump(),
                       "application/json")
                ->status,
            200);
  const std::size_t before = writes().size();
  press("core.setup");
  answer(true);
  EXPECT_EQ(core().msg, "Turn on two-factor sign-in before you change anything here.");
  EXPECT_TRUE(core().bad);
  EXPECT_FALSE(core().busy);
  core().load(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(rec()["set_up"], false);
  EXPECT_TRUE(core().job().empty());
  EXPECT_EQ(writes().size(), before);
}

TEST_F(corePairPeerTest, AWorldModeratorsForgedSwitchIsRefused) {
  open("moss", testing::kMossPassword, testing::kMossSecret);
  EXPECT_EQ(core().err, "This needs full staff rights.");
  const std::size_t before = writes().size();
  tab().corePost(console(), "/api/admin/corepair/switch", json::object(),
                 [](scalingTab& t, const json&) { t.core.msg = "taken"; });
  ASSERT_TRUE(idle());
  EXPECT_EQ(core().msg, "This needs full staff rights.");
  EXPECT_TRUE(core().bad);
  EXPECT_EQ(writes().size(), before);
}

}  // namespace
}  // namespace qm::desk
