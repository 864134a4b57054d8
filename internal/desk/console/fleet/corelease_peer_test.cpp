// The pair's readiness check, the recovery of its record and its writer
// lease against the local peer as the two-factor super administrator, in
// the windows as the pair block's tool buttons open them: readiness with a
// failing check and words the console does not know (never drawn as
// passed), its own busy flag and a failed check keeping the last answer; the
// recovery refused with the two machines it could be, then done with the
// typed id; the lease from off to shadow, on and off, "on" from off and a
// renewal past a third of the lease refused by the peer; and without
// two-factor a switch refused with nothing changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/desk/console/fleet/corelines.h"
#include "internal/desk/console/fleet/fleet_testing.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

constexpr const char* kReadiness = "/api/admin/corepair/readiness";
constexpr const char* kRecover = "/api/admin/corepair/recover";
constexpr const char* kLease = "/api/admin/corepair/lease";

class coreLeasePeerTest : public testing::fleetPeerTest {
 protected:
  // The General services page with the pair's record loaded.
  void open() {
    asSigrid();
    console().openTab(tabScaling);
    ASSERT_TRUE(idle());
    tab().openPage(console(), "general");
    ASSERT_TRUE(idle());
    ASSERT_TRUE(core().data) << core().err;
  }
  void openReadiness() {
    console().gpop = adminPop{"core.ready", "Failover readiness",
                              [](adminScene& s, pane& p) { s.scaling->drawCoreReadiness(s, p); }};
    frame();
  }
  void openLease() {
    console().gpop = adminPop{"core.lease", "Writer lease", [](adminScene& s, pane& p) {
                                coreTab& c = s.scaling->core;
                                if (!c.data) return p.dim("Loading...");
                                s.scaling->drawWriterLease(s, p, *c.data);
                                p.status(c.msg, c.bad);
                              }};
    frame();
  }
  void openMaintenance() {
    console().gpop = adminPop{"core.maint", "Maintenance: switch, grow, rebuild, repair the record",
                              [](adminScene& s, pane& p) {
                                s.scaling->drawRecordRepair(s, p, s.scaling->core.jobActive());
                                p.status(s.scaling->core.msg, s.scaling->core.bad);
                              }};
    frame();
  }
  void press(const std::string& note) {
    pressIn("gp." + console().gpop->key, note);
    ASSERT_TRUE(idle());
  }
  // Answers the open question ("danger", OK label ok); returns its text.
  std::string answer(bool yes, const char* ok) {
    EXPECT_TRUE(kit.modal);
    if (!kit.modal) return "";
    EXPECT_EQ(kit.modal->kind, "danger");
    EXPECT_EQ(kit.modal->ok, ok);
    const std::string text = kit.modal->text;
    kit.modal->finish(yes);
    EXPECT_TRUE(idle());
    return text;
  }
  // The pair's record repaired with the lost edge's id: the pair is set up.
  void repairRecord() {
    openMaintenance();
    kit.setValue("sc.edgeagent2", "  ag-core-a ");
    press("sc.recordrepair");
    answer(true, "Repair it");
    ASSERT_EQ(core().msg, "The pair's record was rebuilt: core-b is the primary, and core-a is its replica again.");
    ASSERT_EQ((*core().data)["set_up"], true);
  }
  json lease() { return (*core().data)["lease"]; }
  int asked(const std::string& path) {
    auto r = ctl_->Get("/__peer/requests");
    int n = 0;
    if (!r) return -1;
    for (const json& q : json::parse(r->body, nullptr, false))
      if (q.value("path", "") == path) ++n;
    return n;
  }
  // How many pixels of the screen are (nearly) of colour c.
  int pixelsOf(RGBA c) {
    const std::vector<std::uint8_t> px = screen.readPixels();
    int n = 0;
    for (std::size_t i = 0; i + 3 < px.size(); i += 4)
      n += testing::near(engine::Color{px[i], px[i + 1], px[i + 2], px[i + 3]}, c, 6);
    return n;
  }
  // A switch of the lease with the boxes as they stand.
  void leaseTo(const char* note, const char* question) {
    press(note);
    const std::string q = answer(true, "Do it");
    EXPECT_TRUE(q.starts_with(question)) << q;
  }
};

TEST_F(coreLeasePeerTest, ReadinessShowsFailuresAndEachStatusWord) {
  open();
  openReadiness();
  const int goodBefore = pixelsOf(colGood), badBefore = pixelsOf(colBad);

  // A check runs on its own flag, not the pair's.
  pressIn("gp.core.ready", "sc.readycheck");
  EXPECT_TRUE(core().readyBusy);
  EXPECT_FALSE(core().busy);
  ASSERT_TRUE(idle());
  EXPECT_FALSE(core().readyBusy);
  ASSERT_TRUE(core().ready) << core().readyErr;
  const json& a = *core().ready;
  EXPECT_EQ(a["fails"], 2);  // the provider's permission, and the replica of a pair not set up
  std::vector<std::string> lines;
  for (const json& c : a["checks"])
    for (const verdict& v : readinessLines(c)) lines.push_back(v.text);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "FAIL  Provider permission: the test order to stop core-b was refused (NotAuthorized)"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "?     Mail: the mail relay was not asked"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "      To fix: Ask again in a minute."), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "      To fix: Nothing to do."), lines.end());  // an "ok" check's
  kit.wrap.clear();
  frame();
  for (const char* line : {"NOT READY: 2 check(s) fail. A takeover would not work as it should.",
                           "?     Mail: the mail relay was not asked", "      To fix: Ask again in a minute."})
    EXPECT_TRUE(laidOut(line)) << line;
  EXPECT_GT(pixelsOf(colBad), badBefore + 200);  // the verdict and the FAIL lines
  EXPECT_GT(pixelsOf(colGood), goodBefore + 50);  // the two passed checks
  shot("console/fleet/readiness");

  // A status word the console does not know reads as passed, in the good
  // colour; "unknown" is dim.
  script({{"path", kReadiness},
          {"method", "GET"},
          {"answer",
           {{"status", 200},
            {"body",
             {{"ready", false},
              {"fails", 0},
              {"checks",
               {{{"label", "Address"}, {"detail", "not asked"}, {"status", "skipped"}},
                {{"label", "Mail"}, {"detail", "no answer"}, {"status", "unknown"}}}}}}}}});
  press("sc.readycheck");
  EXPECT_GT(pixelsOf(colGood), goodBefore + 20);
  std::vector<std::string> words;
  for (const json& c : (*core().ready)["checks"])
    for (const verdict& v : readinessLines(c)) words.push_back(v.text);
  EXPECT_EQ(words, (std::vector<std::string>{"ok   Address: not asked", "?     Mail: no answer"}));

  // While a pair action is under way the check cannot start.
  const int checks = asked(kReadiness);
  core().busy = true;
  press("sc.readycheck");
  EXPECT_EQ(asked(kReadiness), checks);
  core().busy = false;

  // A failed check shows its error above the last answer, which stays.
  script({{"path", kReadiness},
          {"method", "GET"},
          {"answer", {{"status", 503}, {"body", {{"error", "down"}, {"message", "The standby does not answer."}}}}}});
  press("sc.readycheck");
  EXPECT_EQ(core().readyErr, "The standby does not answer.");
  ASSERT_TRUE(core().ready);
  EXPECT_EQ((*core().ready)["checks"].size(), 2u);
  EXPECT_TRUE(writes().empty());  // a check changes nothing
}

TEST_F(coreLeasePeerTest, TheRecoveryIsRefusedUntilTheLostEdgeIsNamed) {
  open();
  openMaintenance();
  // No id: the bare path, refused with the two machines it could be.
  press("sc.recordrepair");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(core().msg,
            "The repair cannot go on: The record does not say which machine was the edge, and more than one could "
            "be.\n\nThe machines it could be (type the agent id above and ask again):\n  core-a  -  agent id "
            "ag-core-a  -  stopped at the provider; its database was the writer\n  core-b  -  agent id ag-core-b  -  "
            "running; its database is the writable one");
  EXPECT_TRUE(core().bad);
  EXPECT_FALSE(core().busy);
  shot("console/fleet/recover-refused");

  // The id travels as one query value; the writable machine is not the lost edge.
  kit.setValue("sc.edgeagent2", "ag x&edge_agent=ag-core-a");
  press("sc.recordrepair");
  EXPECT_FALSE(kit.modal);
  EXPECT_TRUE(core().msg.starts_with("The repair cannot go on: No machine of the pair has the agent id ag "
                                     "x&edge_agent=ag-core-a.\n\n"))
      << core().msg;
  kit.setValue("sc.edgeagent2", "ag-core-b");
  press("sc.recordrepair");
  EXPECT_EQ(core().msg,
            "The repair cannot go on: ag-core-b is the agent of core-b, whose database is the writable one: it is "
            "not the lost edge.");

  // The typed id: the question, declined, sends nothing; agreed, repairs.
  kit.setValue("sc.edgeagent2", " ag-core-a ");
  press("sc.recordrepair");
  EXPECT_EQ(kit.value("sc.edgeagent"), "ag-core-a");
  EXPECT_EQ(answer(false, "Repair it"),
            "Repair the pair's record?\n\nThe record will name core-b as the primary (its database is the writable "
            "one), and core-a (agent ag-core-a) is started again as its replica.\n\nNothing is stopped. The old edge "
            "is started again at the provider, its programs and database are brought up to date from the primary, "
            "and until it has caught up there is no second copy of the database. It takes about ten minutes.");
  EXPECT_TRUE(writes().empty());
  EXPECT_FALSE(core().busy);
  press("sc.recordrepair");
  answer(true, "Repair it");
  EXPECT_EQ(core().msg, "The pair's record was rebuilt: core-b is the primary, and core-a is its replica again.");
  EXPECT_FALSE(core().bad);
  const json w = writes();
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0]["path"], kRecover);
  EXPECT_EQ(w[0]["body"], json({{"edge_agent", "ag-core-a"}}));
  // The record was loaded again: set up, core-b serving.
  const json& d = *core().data;
  EXPECT_EQ(d["set_up"], true);
  EXPECT_EQ(d["nodes"][1]["primary"], true);
  EXPECT_EQ(d["nodes"][0]["primary"], false);

  // Once the record agrees, a second repair has nothing to do.
  press("sc.recordrepair");
  EXPECT_EQ(core().msg, "The repair cannot go on: The pair's record agrees with the machines: there is nothing to repair.");
  EXPECT_EQ(writes().size(), 1u);
}

TEST_F(coreLeasePeerTest, TheLeaseGoesShadowOnAndOff) {
  open();
  EXPECT_EQ(kit.value("sc.lease_ms"), "5000");  // filled once from the record
  EXPECT_EQ(kit.value("sc.lease_iv"), "1000");
  openLease();
  // Not set up: no switch acts.
  for (const char* note : {"sc.leaseshadow", "sc.leaseon", "sc.leaseoff"}) {
    press(note);
    EXPECT_FALSE(kit.modal) << note;
  }
  repairRecord();
  openLease();
  // Off: only shadow is offered.
  for (const char* note : {"sc.leaseon", "sc.leaseoff"}) {
    press(note);
    EXPECT_FALSE(kit.modal) << note;
  }
  const std::size_t before = writes().size();
  leaseTo("sc.leaseshadow", "Switch the writer lease to shadow?\n\nThe three machines start voting");
  EXPECT_EQ(core().msg, "The writer lease is set to shadow.");
  EXPECT_FALSE(core().bad);
  EXPECT_EQ(lease()["mode"], "shadow");
  ASSERT_EQ(writes().size(), before + 1);
  EXPECT_EQ(writes().back()["path"], kLease);
  EXPECT_EQ(writes().back()["body"], json({{"mode", "shadow"}, {"lease_ms", 5000}, {"interval_ms", 1000}}));
  // The first grant: the writable machine holds it; the controller is named by its voter.
  std::vector<std::string> lines;
  const json shadow = lease();
  for (const json& m : shadow["machines"])
    for (const verdict& v : leaseMachineLines(m)) lines.push_back(v.text);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "core-b: writer, epoch 1 held by core-b, holds the lease. Last: renewed the grant (shadow)");
  EXPECT_TRUE(lines[2].starts_with("voter c: voter, epoch 1 held by core-b")) << lines[2];
  shot("console/fleet/lease");

  kit.setValue("sc.lease_ms", " 6000 ");
  kit.setValue("sc.lease_iv", "1500");
  leaseTo("sc.leaseon", "Switch the writer lease ON?\n\n");
  EXPECT_EQ(core().msg, "The writer lease is set to on.");
  EXPECT_EQ(lease()["mode"], "on");
  EXPECT_EQ(lease()["lease_ms"], 6000);
  EXPECT_EQ(writes().back()["body"], json({{"mode", "on"}, {"lease_ms", 6000}, {"interval_ms", 1500}}));

  // The console leaves the ranges to the peer, which refuses and keeps the mode.
  for (const auto& [ms, iv, words] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"6000", "2001", "The grant is renewed at most every third of the lease: 1 to 2000 milliseconds."},
           {"999", "300", "A grant lasts 1000 to 60000 milliseconds."},
           {"6000", "soon", "The grant is renewed at most every third of the lease: 1 to 2000 milliseconds."}}) {
    kit.setValue("sc.lease_ms", ms);
    kit.setValue("sc.lease_iv", iv);
    const std::size_t n = writes().size();
    leaseTo("sc.leaseshadow", "Switch the writer lease to shadow?");
    EXPECT_EQ(core().msg, words) << ms << " " << iv;
    EXPECT_TRUE(core().bad);
    EXPECT_EQ(writes().size(), n);
  }
  tab().core.load(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(lease()["mode"], "on");
  EXPECT_EQ(lease()["lease_ms"], 6000);

  kit.setValue("sc.lease_ms", "6000");
  kit.setValue("sc.lease_iv", "1500");
  leaseTo("sc.leaseoff", "Switch the writer lease off?\n\nThe voters stop voting.");
  EXPECT_EQ(core().msg, "The writer lease is set to off.");
  EXPECT_EQ(lease()["mode"], "off");
  EXPECT_TRUE(lease()["machines"][0]["status"].empty());

  // "On" straight from off, and what is not a lease order, are the peer's to
  // refuse, whatever a console sends.
  const std::size_t n = writes().size();
  for (const auto& [body, words] : std::vector<std::pair<json, const char*>>{
           {{{"mode", "on"}, {"lease_ms", 6000}, {"interval_ms", 1500}},
            "The lease goes on only from shadow mode, once the machines show a healthy pair."},
           {{{"mode", "fast"}, {"lease_ms", 6000}, {"interval_ms", 1500}}, "The lease's mode is off, shadow or on."},
           {{{"mode", "shadow"}, {"lease_ms", "6000"}, {"interval_ms", 1500}},
            "The field \"lease_ms\" must be a whole number."},
           {{{"mode", "shadow"}, {"lease_ms", 600}, {"interval_ms", 150}}, "A grant lasts 1000 to 60000 milliseconds."}}) {
    std::string refused;
    console().callT(std::chrono::seconds(45), "POST", kLease, body,
                    [&refused](adminReply r) { refused = r ? "taken" : adminError(r.error()); });
    ASSERT_TRUE(idle());
    EXPECT_EQ(refused, words) << body.dump();
  }
  EXPECT_EQ(writes().size(), n);
  tab().core.load(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(lease()["mode"], "off");

  // A pair job going on holds every switch.
  leaseTo("sc.leaseshadow", "Switch the writer lease to shadow?");
  (*core().data)["job"] = {{"kind", "switch"}, {"active", true}};
  for (const char* note : {"sc.leaseshadow", "sc.leaseon", "sc.leaseoff"}) {
    press(note);
    EXPECT_FALSE(kit.modal) << note;
  }
}

TEST_F(coreLeasePeerTest, WithoutTwoFactorASwitchIsRefusedAndNothingChanges) {
  open();
  repairRecord();
  ASSERT_EQ(ctl_->Post("/__peer/account", json{{"username", "sigrid"}, {"set", {{"two_factor", false}}}}.dump(),
                       "application/json")
                ->status,
            200);
  const std::size_t before = writes().size();
  openLease();
  leaseTo("sc.leaseshadow", "Switch the writer lease to shadow?");
  EXPECT_EQ(core().msg, "Turn on two-factor sign-in before you change anything here.");
  EXPECT_TRUE(core().bad);
  EXPECT_EQ(writes().size(), before);
  tab().core.load(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(lease()["mode"], "off");
  EXPECT_TRUE(lease()["machines"][1]["status"].empty());
}

}  // namespace
}  // namespace qm::desk
