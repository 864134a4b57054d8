// The Servers tab against the local peer's monitoring: the overview with
// its groups, an instance's hour of history and its pop-ups, the events'
// filter, a late detail, the unset monitoring and an ended session.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "internal/desk/console/ops/ops_testing.h"
#include "internal/desk/console/ops/servers.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class serversPeerTest : public testing::opsPeerTest {
 protected:
  void openServers() {
    asSigrid();
    console().openTab(tabServers);
    ASSERT_TRUE(idle());
  }
  serversTab& tab() { return *console().servers; }
  void pickCard(const std::string& id) {
    pressIn("sv.list", "sv.card." + id);
    EXPECT_EQ(tab().sel, id);
  }
  void scriptBoth(const json& answer, int times) {
    for (const char* p : {"/api/admin/monitor/overview", "/api/admin/monitor/events"})
      script({{"path", p}, {"answer", answer}, {"times", times}});
  }
};

TEST_F(serversPeerTest, TheTabShowsTheInstancesUnderTheirListedRoles) {
  openServers();
  ASSERT_TRUE(tab().overview) << tab().note;
  frame();
  const json& o = *tab().overview;
  // Every instance of a listed role has a card; the ranking service, whose
  // role the list of roles leaves out, has none.
  std::set<std::string> listed;
  for (const json& r : o["roles"]) listed.insert(r["role"].get<std::string>());
  ASSERT_FALSE(listed.contains("rank"));
  for (const json& i : o["instances"]) {
    const std::string id = i["id"];
    EXPECT_EQ(kit.noted.contains("sv.card." + id), listed.contains(i["role"].get<std::string>())) << id;
  }
  EXPECT_FALSE(kit.noted.contains("sv.card.rank-1"));
  EXPECT_TRUE(drewText("Worlds"));
  EXPECT_FALSE(drewText("Ranking services"));
  EXPECT_FALSE(drewText("rank"));
  EXPECT_EQ(layoutProblems(), std::vector<std::string>{});
  EXPECT_FALSE(tab().events.empty());
  EXPECT_TRUE(tab().evNote.empty());
  shot("console/ops/servers");
  // The events at the list's foot.
  kit.scroll("sv.list").y = kit.scroll("sv.list").h;
  frame();
  shot("console/ops/servers-events");
  kit.scroll("sv.list").y = 0;

  // The tab reloads on its 5 s rhythm through the poller, not every frame.
  forgetRequests();
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_TRUE(requestsTo("GET", "/api/admin/monitor/overview").empty());
  tab().ov.at -= std::chrono::seconds(6);
  frame();
  ASSERT_TRUE(idle());
  EXPECT_EQ(requestsTo("GET", "/api/admin/monitor/overview").size(), 1u);
  EXPECT_EQ(requestsTo("GET", "/api/admin/monitor/events").size(), 1u);
}

// A new console's Servers page starts at the 15-minute range, whatever the
// last console showed.
// The card, the Now box and the charts show one instance's figures: the
// login server's failing rate on its card is the point its chart has for
// the same report, and the Now box's is the chart's last.
TEST_F(serversPeerTest, AnInstancesFiguresAreTheOnesItsChartsHave) {
  openServers();
  ASSERT_TRUE(tab().overview) << tab().note;
  json card;
  for (const json& i : (*tab().overview)["instances"])
    if (i["id"] == "login-1") card = i;
  ASSERT_TRUE(card.is_object());
  ASSERT_GT(card["err_rps"].get<double>(), 0);
  EXPECT_TRUE(drewText("Req " + rateFmt(card["rps"].get<double>()) + "/s (" + rateFmt(card["err_rps"].get<double>()) +
                       " failing/s)"));
  pickCard("login-1");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(tab().detail) << tab().detErr;
  const json& d = *tab().detail;
  const json& now = d["instance"];
  const std::vector<double> t = floats(d["series"]["t"]);
  ASSERT_FALSE(t.empty());
  // The report the card was drawn from, among the samples of the hour: the
  // last one before the overview's time less the card's silence (the two
  // were read a moment apart, well inside one report interval).
  const double cardAt = (*tab().overview)["now"].get<double>() - card["silent_s"].get<double>() * 1000;
  const auto after = std::upper_bound(t.begin(), t.end(), cardAt);
  ASSERT_NE(after, t.begin());
  const std::size_t k = static_cast<std::size_t>(after - t.begin()) - 1;
  ASSERT_LT(cardAt - t[k], d["interval_ms"].get<double>());
  for (const char* key : {"cpu", "mem", "rps", "err_rps", "p95_ms"}) {
    const std::vector<double> v = floats(d["series"][key]);
    ASSERT_EQ(v.size(), t.size()) << key;
    EXPECT_DOUBLE_EQ(v.back(), now[key].get<double>()) << key;
    EXPECT_DOUBLE_EQ(v[k], card[key].get<double>()) << key;
  }
}

TEST_F(serversPeerTest, ANewConsoleStartsAtTheDefaultRange) {
  openServers();
  kit.setChoice("sv.range", "3600");
  auto next = newAdminScene(g);
  EXPECT_EQ(kit.choice("sv.range"), "900");
}

TEST_F(serversPeerTest, AnInstanceOverTheLastHourWithItsPopUps) {
  openServers();
  pickCard("node/2");
  ASSERT_TRUE(idle());
  // The id with a "/" reaches the peer as one query value.
  ASSERT_TRUE(tab().detail) << tab().detErr;
  EXPECT_EQ((*tab().detail)["instance"]["id"], "node/2");
  EXPECT_EQ(requestsTo("GET", "/api/admin/monitor/instance").size(), 1u);

  pickCard("w1");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(tab().detail) << tab().detErr;
  const auto& hist = tab().hist;
  frame();
  // The default 15 minutes: from the first sample no older than 900 s.
  ASSERT_FALSE(hist.shownT.empty());
  EXPECT_GE(hist.shownT.front(), hist.shownT.back() - 900'000);
  EXPECT_LT(hist.t[hist.t.size() - hist.shownT.size() - 1], hist.shownT.back() - 900'000);
  kit.setChoice("sv.range", "300");
  frame();
  EXPECT_EQ(hist.shownT.front(), hist.shownT.back() - 300'000);
  kit.setChoice("sv.range", "3600");
  frame();
  EXPECT_EQ(hist.shownT.size(), hist.t.size());
  EXPECT_EQ(hist.shownT.back() - hist.shownT.front(), 3600'000 - 10'000);  // an hour of 10 s reports
  // Each chart draws the hour from its first to its last report, thinned to
  // what its width shows, every line with a value for each time it keeps.
  ASSERT_EQ(hist.charts.size(), 10u);
  for (std::size_t i = 0; i < hist.charts.size(); ++i) {
    ASSERT_GE(hist.chartT[i].size(), 2u);
    EXPECT_EQ(hist.chartT[i].front(), hist.shownT.front());
    EXPECT_EQ(hist.chartT[i].back(), hist.shownT.back());
    EXPECT_LT(hist.chartT[i].size(), hist.shownT.size());
    for (const auto& l : hist.charts[i]) EXPECT_EQ(l.values.size(), hist.chartT[i].size()) << l.name;
  }
  EXPECT_TRUE(kit.noted.contains("sv.numbers"));
  shot("console/ops/instance");

  pressIn("sv.det", "sv.routes");
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->key, "sv.routes");
  // While the pop-up is open the tab is not ticked: no reloads under it.
  forgetRequests();
  tab().ov.at -= std::chrono::seconds(6);
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(requestsTo("GET", "/api/admin/monitor/overview").empty());
  shot("console/ops/instance-routes");
  console().closePop();

  // A server that reports none of its own numbers gets no button for them.
  kit.scroll("sv.list").y = 0;
  pickCard("state-1");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(tab().detail) << tab().detErr;
  kit.noted.clear();
  frame();
  EXPECT_TRUE(kit.noted.contains("sv.routes"));
  EXPECT_FALSE(kit.noted.contains("sv.numbers"));
}

TEST_F(serversPeerTest, TheEventFilterAsksAtOnce) {
  openServers();
  for (const char* kind : {"slow", "capacity", ""}) {
    SCOPED_TRACE(kind);
    forgetRequests();
    kit.setChoice("sv.evkind", kind);
    frame();
    ASSERT_TRUE(idle());
    // At once, without waiting for the 5 s rhythm.
    EXPECT_EQ(requestsTo("GET", "/api/admin/monitor/events").size(), 1u);
    EXPECT_EQ(tab().ev.key, eventsPath(kind));
    EXPECT_FALSE(tab().events.empty());
    for (const json& m : tab().events)
      for (const json& e : m["events"]) {
        if (std::string(kind) == "slow") {
          EXPECT_EQ(e["type"], "slow");
        } else if (std::string(kind) == "capacity") {
          EXPECT_NE(e["type"], "slow");
        }
      }
  }
  // The counts stay the module's whatever the filter; a module without lines
  // of the kind says so.
  kit.setChoice("sv.evkind", "slow");
  frame();
  ASSERT_TRUE(idle());
  bool gatewayEmpty = false;
  for (const json& m : tab().events)
    if (m["role"] == "gateway") gatewayEmpty = m["events"].empty() && m["capacity"] == 2;
  EXPECT_TRUE(gatewayEmpty);
  kit.setChoice("sv.evkind", "");
}

TEST_F(serversPeerTest, ALateDetailForAnotherInstanceIsDropped) {
  openServers();
  script({{"path", "/api/admin/monitor/instance"}, {"answer", "stall"}, {"delay_ms", 1500}, {"times", 1}});
  pickCard("w1");
  frame();
  pickCard("gw-1");
  // Both answers come back; the one for w1 last.
  ASSERT_TRUE(idle());
  ASSERT_EQ(requestsTo("GET", "/api/admin/monitor/instance").size(), 2u);
  ASSERT_TRUE(tab().detail) << tab().detErr;
  EXPECT_EQ((*tab().detail)["instance"]["id"], "gw-1");
  EXPECT_EQ(tab().sel, "gw-1");
}

TEST_F(serversPeerTest, AFailedDetailStaysUntilAnAnswerReplacesIt) {
  openServers();
  script({{"path", "/api/admin/monitor/instance"},
          {"answer", {{"status", 502}, {"body", {{"error", "monitor_down"}, {"message", "The monitoring service did not answer."}}}}}});
  pickCard("w1");
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().detErr, "The monitoring service did not answer.");
  EXPECT_FALSE(tab().detail);
  // Another card: the error stands while its answer is on its way.
  script({{"path", "/api/admin/monitor/instance"}, {"answer", "stall"}, {"delay_ms", 800}, {"times", 1}});
  pickCard("gw-1");
  EXPECT_GT(console().pending, 0);
  EXPECT_EQ(tab().detErr, "The monitoring service did not answer.");
  ASSERT_TRUE(idle());
  EXPECT_TRUE(tab().detErr.empty());
  ASSERT_TRUE(tab().detail);
  EXPECT_EQ((*tab().detail)["instance"]["id"], "gw-1");
}

TEST_F(serversPeerTest, UnsetMonitoringWaitsOrExplains) {
  asSigrid();
  // A refusal with a message shows it with the set-up hint.
  scriptBoth({{"status", 503},
              {"body", {{"error", "monitor_not_configured"}, {"message", "No monitoring service is set up."}}}},
             1);
  console().openTab(tabServers);
  ASSERT_TRUE(idle());
  EXPECT_FALSE(tab().overview);
  EXPECT_EQ(tab().note, "No monitoring service is set up.");
  shot("console/ops/servers-unset");
  // The bare code waits as though the first answer were still coming, and
  // a failed overview clears the numbers it showed before.
  scriptBoth({{"status", 503}, {"body", {{"error", "monitor_not_configured"}}}}, 1);
  tab().load(console());
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().note, "monitor_not_configured");
  EXPECT_EQ(tab().evNote, "monitor_not_configured");
  EXPECT_TRUE(tab().events.empty());
  // The next answer fills the page again.
  tab().load(console());
  ASSERT_TRUE(idle());
  EXPECT_TRUE(tab().overview);
  EXPECT_TRUE(tab().note.empty());
}

TEST_F(serversPeerTest, AnEndedSessionSignsOut) {
  openServers();
  script({{"path", "/api/admin/monitor/overview"},
          {"answer", {{"status", 401}, {"body", {{"error", "unauthorized"}, {"message", "Sign in."}}}}}});
  tab().load(console());
  ASSERT_TRUE(drainUntil([&] { return g.sceneIs("loginScene"); }));
  EXPECT_EQ(login().status, "Your session ended. Please sign in again.");
  EXPECT_TRUE(g.sess.Token.empty());
}

TEST_F(serversPeerTest, AModeratorReadsButTheAreaTakesNoOrders) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  console().openTab(tabServers);
  ASSERT_TRUE(idle());
  EXPECT_TRUE(tab().overview) << tab().note;
  httplib::Client c("127.0.0.1", peer_->port());
  c.set_bearer_token_auth(g.sess.Token);
  auto r = c.Post("/api/admin/monitor/overview", "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_TRUE(writes().empty());
  // Without a session nothing is read.
  httplib::Client anon("127.0.0.1", peer_->port());
  auto a = anon.Get("/api/admin/monitor/overview");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 401);
}

}  // namespace
}  // namespace qm::desk
