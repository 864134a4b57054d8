// The repair orders and the core machines' hubs: every value of the wrong
// form refused before an agent hears of it; the core agents answering as
// agents do, refusing with their reasons and changing nothing then; any
// other machine left to the machine list; the hubs refused until the pair
// is set up.
#include "peer_testing.h"

namespace qm::peer {
namespace {

constexpr const char* kRepair = "/api/admin/machines/repair";
constexpr const char* kKey = "gwZcZ8YaAkfnrv97OhegKoag05Ni+Bo6LfpaEs5KtRk=";  // in core-a's tunnel file

class AdminFleetRepair : public SigridPeerTest {
 protected:
  Reply order(json body) { return post(kRepair, body, sigrid); }
  json diagnosis(const char* agent) { return order({{"agent", agent}, {"action", "diagnose"}}).body["results"]; }
  json writes() { return call("GET", "/__peer/admin/writes").body; }
};

TEST_F(AdminFleetRepair, ValuesOfTheWrongFormAreRefused) {
  const json peer = {{"agent", "ag-core-a"}, {"action", "wg_peer_set"}, {"pubkey", kKey},
                     {"endpoint", "203.0.113.9:51820"}, {"allowed", "10.77.0.4/32, 10.0.0.69/32"}};
  const json hosts = {{"agent", "ag-core-a"}, {"action", "sql_hosts_set"}, {"hosts", "10.0.1.10"}, {"restart", false}};
  const json updater = {{"agent", "ag-core-a"}, {"action", "updater_setup"}, {"ntfy_url", ""}, {"hold_minutes", ""}};
  struct Case {
    json base;
    const char* key;
    json value;
  };
  for (const Case& c : {
           Case{peer, "pubkey", "gwZcZ8YaAkfnrv97OhegKoag05Ni+Bo6LfpaEs5KtRk"},  // no "="
           Case{peer, "pubkey", ""},
           Case{peer, "pubkey", 44},
           Case{peer, "endpoint", "203.0.113.9"},
           Case{peer, "endpoint", "203.0.113.9:0"},
           Case{peer, "endpoint", "203.0.113.9:65536"},
           Case{peer, "endpoint", "vpn.example:51820"},
           Case{peer, "endpoint", "203.0.113.256:51820"},
           Case{peer, "allowed", ""},
           Case{peer, "allowed", "10.77.0.4"},
           Case{peer, "allowed", "10.77.0.4/33"},
           Case{peer, "allowed", "10.77.0.4/32,,10.0.0.69/32"},
           Case{hosts, "hosts", ""},
           Case{hosts, "hosts", "10.0.0.69;10.0.0.70"},
           Case{hosts, "hosts", "10.0.0.69/32"},
           Case{hosts, "restart", "yes"},
           Case{updater, "ntfy_url", "http://ntfy.example/qm"},
           Case{updater, "ntfy_url", "https://"},
           Case{updater, "ntfy_url", "https://ntfy.example/a b"},
           Case{updater, "hold_minutes", "0"},
           Case{updater, "hold_minutes", "1441"},
           Case{updater, "hold_minutes", "15m"},
           Case{updater, "hold_minutes", 15},
       }) {
    json b = c.base;
    b[c.key] = c.value;
    auto r = order(b);
    EXPECT_EQ(r.status, 400) << b.dump();
    EXPECT_EQ(r.body["field"], c.key) << b.dump();
  }
  EXPECT_EQ(order({{"agent", "ag-core-a"}, {"action", "wipe"}}).status, 400);
  EXPECT_TRUE(writes().empty());
  // Nothing was changed on the machine.
  EXPECT_EQ(diagnosis("ag-core-a")["sql_hosts"], "10.0.1.10");
  EXPECT_EQ(diagnosis("ag-core-a")["updater"], "not installed");

  // The forms as they should be: the edges of the ranges pass.
  for (json b : {peer, hosts, updater}) EXPECT_EQ(order(b).status, 200) << b.dump();
  json edge = updater;
  edge["ntfy_url"] = "https://ntfy.example/qm-alerts";
  edge["hold_minutes"] = "1440";
  EXPECT_EQ(order(edge).status, 200);
  EXPECT_EQ(diagnosis("ag-core-a")["updater"], "installed, hold 1440 min");
}

TEST_F(AdminFleetRepair, TheCoreAgentsCheckTheirOwnConditions) {
  // The standby's database has no fence; the primary's has until it is lifted.
  auto r = order({{"agent", "ag-core-b"}, {"action", "db_unfence"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body["message"], "core-b: its database is a replica; there is no fence to lift.");
  r = order({{"agent", "ag-core-a"}, {"action", "db_unfence"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["machine"], "core-a");
  EXPECT_EQ(r.body["results"]["fence"], "lifted");
  EXPECT_EQ(order({{"agent", "ag-core-a"}, {"action", "db_unfence"}}).status, 409);
  EXPECT_EQ(diagnosis("ag-core-a")["database"], "primary, writable");

  // Only a peer already in the tunnel file is changed.
  r = order({{"agent", "ag-core-b"}, {"action", "wg_peer_set"}, {"pubkey", kKey},
             {"endpoint", "203.0.113.9:51820"}, {"allowed", "10.77.0.4/32"}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body["message"], "core-b: the peer gwZcZ8Ya... is not in its tunnel file; only a peer that is there is changed.");
  // Only addresses that reach the writable database are written.
  r = order({{"agent", "ag-core-b"}, {"action", "sql_hosts_set"}, {"hosts", "10.0.1.11"}, {"restart", true}});
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(diagnosis("ag-core-b")["sql_hosts"], "10.0.1.10");
  r = order({{"agent", "ag-core-b"}, {"action", "sql_hosts_set"}, {"hosts", "10.0.1.11, 10.0.1.10"}, {"restart", true}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["results"]["restarted"], "world, chat, forum, mail");
  EXPECT_EQ(diagnosis("ag-core-b")["sql_hosts"], "10.0.1.11, 10.0.1.10");

  const json w = writes();
  ASSERT_EQ(w.size(), 5u);  // the fence, the hosts and three diagnoses
  EXPECT_EQ(w[0]["body"]["action"], "db_unfence");

  // Another machine's agent is the machine list's: it knows the diagnosis only.
  EXPECT_EQ(order({{"agent", "oracle-edge"}, {"action", "diagnose"}}).status, 200);
  EXPECT_EQ(order({{"agent", "oracle-edge"}, {"action", "db_unfence"}}).status, 400);
  EXPECT_EQ(order({{"agent", "nobody"}, {"action", "diagnose"}}).status, 404);
}

TEST_F(AdminFleetRepair, TheHubsWaitForThePair) {
  auto r = post("/api/admin/corepair/hubs", json::object(), sigrid);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.body["error"], "not_set_up");
  const json rec = call("GET", "/api/admin/corepair", nullptr, sigrid).body;
  EXPECT_EQ(rec["hubs"], false);
  EXPECT_EQ(rec["job"], json::object());
  EXPECT_EQ(rec["nodes"][1]["hub_addr"], "");
  EXPECT_TRUE(writes().empty());
}

}  // namespace
}  // namespace qm::peer
