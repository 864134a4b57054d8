// Two of the core pair's windows against the local peer, opened as their
// tool buttons open them once the General services page has loaded the
// pair's record. The repair tools as the two-factor super administrator:
// the machine list built once with the pair's machines first and no
// repeats; a diagnosis sent at once and its answer; repairs only after
// their question, with the values of the click; the agent's refusal and a
// value of the wrong form refused with their messages.
// The tunnel hubs: waiting for the pair to be set up; set up through
// their question and shown after the reloads. Without two-factor sign-in
// both windows' writes are refused and nothing changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "internal/desk/console/fleet/fleet_testing.h"
#include "internal/desk/console/fleet/scaling.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

constexpr const char* kRepair = "/api/admin/machines/repair";
constexpr const char* kPeerKey = "gwZcZ8YaAkfnrv97OhegKoag05Ni+Bo6LfpaEs5KtRk=";  // in core-a's tunnel file

class pairWindowTest : public testing::fleetPeerTest {
 protected:
  // Signs in (mira: her password alone) and opens the General services page.
  void open(bool sigrid = true) {
    if (sigrid) {
      asSigrid();
    } else {
      roomInStep();
      auto in = client_.LoginWith(ctx(), "mira", "staff keys open doors", "", nullptr);
      ASSERT_TRUE(in) << in.error().text();
      g.sess = {url(), in->Token, "mira"};
      g.setScene(newAdminScene(g));
      ASSERT_TRUE(idle());
    }
    console().openTab(tabScaling);
    ASSERT_TRUE(idle());
    tab().openPage(console(), "general");
    ASSERT_TRUE(idle());
    ASSERT_TRUE(tab().core.data) << tab().core.err;
  }
  repairView& repair() { return tab().core.repair; }
  json rec() { return *tab().core.data; }
  // The windows as the pair's "Repair tools..." and "Tunnel hubs..." open them.
  void openRepair() {
    console().gpop = adminPop{"core.repair", "Diagnose and repair a machine", [](adminScene& s, pane& p) {
                                scalingTab& t = *s.scaling;
                                if (!t.core.data) return p.dim("Loading...");
                                t.drawRepairTools(s, p, t.core.data->value("nodes", json::array()));
                              }};
    frame();
    ASSERT_TRUE(idle());
  }
  void openHubs() {
    console().gpop = adminPop{"core.hubs", "Tunnel hubs", [](adminScene& s, pane& p) {
                                scalingTab& t = *s.scaling;
                                if (!t.core.data) return p.dim("Loading...");
                                t.drawTunnelHubs(s, p, *t.core.data);
                                p.status(t.core.msg, t.core.bad);
                              }};
    frame();
  }
  void press(const std::string& note) {
    pressIn("gp." + console().gpop->key, note);
    ASSERT_TRUE(idle());
  }
  // Answers the open question (kind "danger" always) with OK or Cancel.
  void answer(bool ok) {
    ASSERT_TRUE(kit.modal);
    EXPECT_EQ(kit.modal->kind, "danger");
    kit.modal->finish(ok);
    ASSERT_TRUE(idle());
  }
  // How many requests of method and path the peer has seen.
  int asked(const std::string& method, const std::string& path) {
    auto r = ctl_->Get("/__peer/requests");
    int n = 0;
    if (!r) return -1;
    for (const json& q : json::parse(r->body, nullptr, false))
      if (q.value("path", "") == path && q.value("method", "") == method) ++n;
    return n;
  }
};

using repairPeerTest = pairWindowTest;

TEST_F(repairPeerTest, TheMachineListIsBuiltOnceWithThePairFirst) {
  open();
  // The agent list holds a core machine's agent too: it is listed once, as the pair's.
  httplib::Headers auth = {{"Authorization", "Bearer " + g.sess.Token}};
  auto enrolled = ctl_->Post("/api/admin/agents/enroll", auth, json{{"id", "ag-core-b"}, {"name", "Core B"}}.dump(),
                             "application/json");
  ASSERT_TRUE(enrolled && enrolled->status == 200) << (enrolled ? enrolled->body : "");
  const int lists = asked("GET", "/api/admin/agents");
  openRepair();
  std::vector<std::pair<std::string, std::string>> got;
  for (const opt& o : repair().machines) got.emplace_back(o.v, o.t);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"ag-core-a", "core-a"},
                                                                   {"ag-core-b", "core-b"},
                                                                   {"home-server", "Home server"},
                                                                   {"oracle-edge", "Oracle edge"},
                                                                   {"spare-box", "Spare box"}}));
  // Closed and opened again, and after reloads of the record: not asked again.
  console().gpop.reset();
  tab().core.load(console());
  ASSERT_TRUE(idle());
  openRepair();
  frame();
  EXPECT_EQ(asked("GET", "/api/admin/agents"), lists + 1);
  EXPECT_EQ(repair().machines.size(), 5u);
  EXPECT_EQ(kit.choice("rp.machine"), "ag-core-a");  // the first is the default
}

TEST_F(repairPeerTest, OrdersTheirQuestionsAndAnswers) {
  open();
  openRepair();
  const std::size_t writes0 = writes().size();

  // The diagnosis goes at once, without a question.
  pressIn("gp.core.repair", "rp.diagnose");
  EXPECT_TRUE(repair().busy);
  EXPECT_FALSE(kit.modal);
  ASSERT_TRUE(idle());
  EXPECT_EQ(asked("POST", kRepair), 1);
  EXPECT_FALSE(repair().busy);
  ASSERT_TRUE(repair().err.empty()) << repair().err;
  EXPECT_EQ(repair().title, "Diagnosis on core-a");
  EXPECT_EQ(repair().lines, (std::vector<std::string>{"agent: answers", "database: primary, FENCED (read-only)",
                                                      "sql_hosts: 10.0.1.10", "tunnel_peers: 2",
                                                      "updater: not installed"}));

  // The agent refuses with its reason; the last answer goes, no heading shows.
  kit.setChoice("rp.machine", "ag-core-b");
  press("rp.unfence");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Lift it");
  EXPECT_TRUE(kit.modal->text.starts_with("Lift the read-only fence of core-b's database?\n\n")) << kit.modal->text;
  answer(true);
  EXPECT_EQ(repair().err, "core-b: its database is a replica; there is no fence to lift.");
  EXPECT_TRUE(repair().lines.empty());

  // Cancel sends nothing.
  kit.setValue("rp.hosts", "10.0.1.10");
  press("rp.point");
  answer(false);
  EXPECT_EQ(asked("POST", kRepair), 2);

  // A value of the wrong form is refused by the server with its reason.
  kit.setChoice("rp.machine", "ag-core-a");
  kit.setValue("rp.pub", kPeerKey);
  kit.setValue("rp.endpoint", "203.0.113.9");
  kit.setValue("rp.allowed", "10.77.0.4/32");
  press("rp.peer");
  answer(true);
  EXPECT_EQ(repair().err, "The address and port are an IPv4 address, a colon and a port from 1 to 65535.");
  EXPECT_EQ(writes().size(), writes0 + 1);  // the diagnosis only

  // The peer changed: the question shows the short key; the values are those of the click.
  kit.setValue("rp.endpoint", " 203.0.113.9:51820 ");
  press("rp.peer");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Change it");
  EXPECT_EQ(kit.modal->text,
            "Change the tunnel peer gwZcZ8Ya... on core-a?\n\nIts address becomes 203.0.113.9:51820 and it may carry "
            "10.77.0.4/32. The old settings are kept in a file beside the new ones.");
  kit.setValue("rp.allowed", "typed after the click");
  answer(true);
  ASSERT_TRUE(repair().err.empty()) << repair().err;
  EXPECT_EQ(repair().title, "Change the tunnel peer on core-a");
  EXPECT_EQ(repair().lines, (std::vector<std::string>{"allowed: 10.77.0.4/32", "endpoint: 203.0.113.9:51820",
                                                      "file: kept the old file as its copy 1", "peer: gwZcZ8Ya..."}));
  ASSERT_EQ(writes().size(), writes0 + 2);
  EXPECT_EQ(writes().back()["path"], kRepair);
  EXPECT_EQ(writes().back()["body"], (json{{"agent", "ag-core-a"},
                                           {"action", "wg_peer_set"},
                                           {"pubkey", kPeerKey},
                                           {"endpoint", "203.0.113.9:51820"},
                                           {"allowed", "10.77.0.4/32"}}));
  EXPECT_EQ(kit.value("rp.pub"), kPeerKey);  // the boxes keep what was typed
  EXPECT_EQ(kit.value("rp.allowed"), "typed after the click");
  kit.scroll("gp.core.repair").y = 100000;  // down to the answer
  frame();
  frame();
  shot("console/fleet/repair");

  // The updater with an empty hold: sent empty, the agent takes 15.
  press("rp.updater");
  EXPECT_EQ(kit.modal->ok, "Install it");
  answer(true);
  EXPECT_EQ(writes().back()["body"], (json{{"agent", "ag-core-a"},
                                           {"action", "updater_setup"},
                                           {"ntfy_url", ""},
                                           {"hold_minutes", ""}}));
  EXPECT_EQ(repair().title, "Install the independent updater on core-a");
}

TEST_F(repairPeerTest, HubsWaitForThePairToBeSetUp) {
  open();
  ASSERT_NE(rec().value("set_up", true), true);
  openHubs();
  press("core.hubs.setup");
  EXPECT_FALSE(kit.modal);  // disabled
  EXPECT_EQ(asked("POST", "/api/admin/corepair/hubs"), 0);
}

TEST_F(repairPeerTest, WithoutTwoFactorNoOrderIsAskedOrSent) {
  open(false);
  openRepair();
  ASSERT_FALSE(repair().machines.empty());
  press("rp.diagnose");  // greyed, as every order here
  EXPECT_FALSE(kit.modal);
  EXPECT_TRUE(repair().lines.empty());
  kit.setChoice("rp.machine", "ag-core-b");
  kit.setValue("rp.hosts", "10.0.1.10");
  press("rp.point");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(kit.value("rp.hosts"), "10.0.1.10");
  EXPECT_EQ(asked("POST", kRepair), 0);
  EXPECT_TRUE(writes().empty());
}

// The pair set up, its hubs not yet: the fixtures with that record.
class hubsPeerTest : public pairWindowTest {
 protected:
  void tunePeer(qm::peer::PeerOptions& o) override {
    namespace fs = std::filesystem;
    const fs::path copy = dir_ / "fixtures";
    fs::create_directories(copy);
    fs::copy(QM_PEER_FIXTURES, copy, fs::copy_options::recursive);
    std::ifstream in(copy / "corepair.json");
    json pair = json::parse(in);
    in.close();
    pair["set_up"] = true;
    std::ofstream(copy / "corepair.json") << pair.dump();
    o.fixtures = copy.string();
  }
};

TEST_F(hubsPeerTest, SetUpThroughTheQuestionAndShownAfterTheReloads) {
  open();
  openHubs();
  shot("console/fleet/hubs-before");
  press("core.hubs.setup");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Do it");
  EXPECT_TRUE(kit.modal->text.starts_with("Give each core machine a tunnel hub of its own?\n\nNo public address"));
  answer(true);
  EXPECT_FALSE(tab().core.bad);
  EXPECT_EQ(tab().core.msg, "The hubs are being set up: watch the job below.");
  ASSERT_EQ(writes().size(), 1u);
  EXPECT_EQ(writes().back()["path"], "/api/admin/corepair/hubs");
  // The reload after it shows the job, which holds the button back.
  ASSERT_TRUE(tab().core.jobActive());
  EXPECT_EQ(tab().core.job()["kind"], "hubs");
  press("core.hubs.setup");
  EXPECT_FALSE(kit.modal);

  // The job moves on with the record's reloads; at its end both hubs stand.
  for (int i = 0; i < 3 && tab().core.jobActive(); ++i) {
    tab().core.load(console());
    ASSERT_TRUE(idle());
  }
  EXPECT_FALSE(tab().core.jobActive());
  EXPECT_EQ(rec()["hubs"], true);
  EXPECT_EQ(rec()["nodes"][1]["hub_addr"], "10.77.0.4");
  frame();
  shot("console/fleet/hubs");
  // "Check the hubs again..." asks the same question.
  press("core.hubs.setup");
  ASSERT_TRUE(kit.modal);
  EXPECT_TRUE(kit.modal->text.starts_with("Give each core machine a tunnel hub of its own?"));
  answer(false);
  EXPECT_EQ(writes().size(), 1u);
}

TEST_F(hubsPeerTest, WithoutTwoFactorTheSetUpIsGreyed) {
  open(false);
  openHubs();
  press("core.hubs.setup");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(asked("POST", "/api/admin/corepair/hubs"), 0);
  tab().core.load(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(rec()["hubs"], false);
  EXPECT_TRUE(rec()["job"].empty());
  EXPECT_TRUE(writes().empty());
}

}  // namespace
}  // namespace qm::desk
