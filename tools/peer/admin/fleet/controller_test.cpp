// The controller, the standby and the tunnel as the peer serves them: full
// staff rights, two-factor for changes, refusals that change nothing, and
// the states a console walks through.
#include "peer_testing.h"

namespace qm::peer {
namespace {

// Drives the peer's controller, standby and tunnel routes over HTTP and checks the answers and the
// peer's log of admin writes. The tests act as sigrid unless another token is passed, and they
// build on state in order: room under the Max, then a controller, then a standby or a tunnel. A
// refusal is checked twice over, by its status or error and by the record or the write log staying
// as it was. Some state moves on with reads, so an added or dropped read can change what a later
// line sees.
class AdminController : public SigridPeerTest {
 protected:
  // A wrong status is reported but does not stop the test, since gtest's ASSERT macros cannot be
  // used in a function that returns a value. The caller then goes on with whatever body came back.
  json get(const std::string& path) {
    auto r = call("GET", path, nullptr, sigrid);
    EXPECT_EQ(r.status, 200) << path << r.raw;
    return r.body;
  }
  json writes() { return call("GET", "/__peer/admin/writes").body; }
};

TEST_F(AdminController, RightsAndTwoFactorGuardEveryRouteAndARefusalChangesNothing) {
  const std::string moss = tokenOf("moss", kMossPassword, kMossSecret);
  // Logs in without a second factor, so mira's refusals below come from that and not from missing
  // rights.
  const std::string mira = tokenOf("mira", "staff keys open doors");
  for (const char* path : {"/api/admin/controller/tunnel", "/api/admin/standby"})
    EXPECT_EQ(call("GET", path, nullptr, moss).status, 403) << path;
  for (const char* path : {"/api/admin/controller/create", "/api/admin/standby/create",
                           "/api/admin/controller/tunnel/setup", "/api/admin/controller/tunnel/peer"}) {
    // The body is empty on purpose: the guard's refusal must come before any complaint about
    // missing fields.
    EXPECT_EQ(post(path, json::object(), moss).status, 403) << path;
    EXPECT_EQ(post(path, json::object(), mira).body["error"], "two_factor_required") << path;
  }
  // The standby waits for a controller; the tunnel needs one.
  EXPECT_EQ(post("/api/admin/standby/create", json::object(), sigrid).status, 409);
  EXPECT_EQ(post("/api/admin/controller/tunnel/setup", json::object(), sigrid).status, 409);
  EXPECT_TRUE(writes().empty());
  const json sb = get("/api/admin/standby");
  EXPECT_FALSE(sb["ready"]);
  // The one blocker is the missing controller; the next test finds the standby ready once it is
  // made.
  EXPECT_EQ(sb["blockers"], 1);
  EXPECT_TRUE(get("/api/admin/controller")["controller"].empty());
}

TEST_F(AdminController, TheControllerIsMadeReportsAndGoesAndTheStandbyFollows) {
  // Both cost money: without room under the overall Max nothing is made.
  for (const json& max : {json(0), json(100)}) {
    // Setting the Max is itself a logged write, even when the create after it is refused.
    ASSERT_EQ(post("/api/admin/spin/max", {{"max_usd", max}}, sigrid).status, 200);
    auto refused = post("/api/admin/controller/create", json::object(), sigrid);
    EXPECT_EQ(refused.status, 409) << max;
    EXPECT_EQ(refused.body["error"], max == 0 ? "no_max" : "over_max") << max;  // the fixture's fleet is over $100
  }
  EXPECT_TRUE(get("/api/admin/controller")["controller"].empty());
  ASSERT_EQ(post("/api/admin/spin/max", {{"max_usd", 400}}, sigrid).status, 200);
  auto r = post("/api/admin/controller/create", json::object(), sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["controller"]["made_by"], "sigrid");
  // This refers into r.body, so it must not be used after r is assigned the standby's answer
  // below.
  const json& recent = r.body["status"]["recent"];
  ASSERT_FALSE(recent.empty());
  EXPECT_TRUE(recent[0]["open"] && recent[0]["interrupted"]);
  EXPECT_EQ(r.body["status"]["open"].size(), 1u);
  EXPECT_EQ(post("/api/admin/controller/create", json::object(), sigrid).status, 409);  // one controller

  auto c = call("GET", "/api/admin/machines/console?key=m-ctl-1", nullptr, sigrid);
  EXPECT_NE(c.body["text"].get<std::string>().find("watching"), std::string::npos);
  const json sb = get("/api/admin/standby");
  ASSERT_TRUE(sb["ready"]);
  // Being ready does not cover the money: the same standby is refused once the Max is back at 0.
  ASSERT_EQ(post("/api/admin/spin/max", {{"max_usd", 0}}, sigrid).status, 200);
  EXPECT_EQ(post("/api/admin/standby/create", json::object(), sigrid).body["error"], "no_max");
  EXPECT_TRUE(get("/api/admin/standby")["machine"].empty());
  ASSERT_EQ(post("/api/admin/spin/max", {{"max_usd", 400}}, sigrid).status, 200);
  r = post("/api/admin/standby/create", json::object(), sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["machine"]["made_by"], "sigrid");
  EXPECT_EQ(post("/api/admin/standby/create", json::object(), sigrid).status, 409);

  ASSERT_EQ(post("/api/admin/machines/remove", {{"key", "m-sb-1"}}, sigrid).status, 200);
  ASSERT_EQ(post("/api/admin/machines/remove", {{"key", "m-ctl-1"}}, sigrid).status, 200);
  EXPECT_TRUE(get("/api/admin/controller")["controller"].empty());
  EXPECT_TRUE(get("/api/admin/standby")["machine"].empty());
  // The five refused creates add nothing: two for the Max, a second controller, the standby
  // without a Max and a second standby.
  EXPECT_EQ(writes().size(), 9u);  // five of the Max, the two machines and their removals
}

TEST_F(AdminController, TheTunnelIsBusyForTwoReadsAndTakesOnlyRealDeviceKeys) {
  ASSERT_EQ(post("/api/admin/spin/max", {{"max_usd", 400}}, sigrid).status, 200);
  ASSERT_EQ(post("/api/admin/controller/create", json::object(), sigrid).status, 200);
  EXPECT_TRUE(get("/api/admin/controller/tunnel")["public_key"].get<std::string>().empty());
  ASSERT_EQ(post("/api/admin/controller/tunnel/setup", json::object(), sigrid).status, 200);
  // The key is bad too, yet the answer is 409 and not 400: a busy tunnel is refused before the key
  // is judged.
  EXPECT_EQ(post("/api/admin/controller/tunnel/peer", {{"name", "Phone"}, {"public_key", "x"}}, sigrid).status, 409);
  // Only these reads move the set-up on, not the refused post above: the first two answer busy and
  // the third finds the key made.
  EXPECT_TRUE(get("/api/admin/controller/tunnel")["busy"]);
  EXPECT_TRUE(get("/api/admin/controller/tunnel")["busy"]);
  json t = get("/api/admin/controller/tunnel");
  EXPECT_FALSE(t["busy"]);
  EXPECT_FALSE(t["public_key"].get<std::string>().empty());

  const std::string good = "gN65BnvqsCYHkx1tW3fDIsw6gcJSnQq4Djf3gnLr7ng=";
  // In turn: the padding is missing, the last character sets spare bits that must be zero, one
  // character too few is hidden by extra padding, and "-" is outside the standard base64 alphabet.
  for (const char* bad : {"gN65BnvqsCYHkx1tW3fDIsw6gcJSnQq4Djf3gnLr7ng", "gN65BnvqsCYHkx1tW3fDIsw6gcJSnQq4Djf3gnLr7nh=",
                          "gN65BnvqsCYHkx1tW3fDIsw6gcJSnQq4Djf3gnLr7n==", "gN65Bnvq-CYHkx1tW3fDIsw6gcJSnQq4Djf3gnLr7ng="}) {
    auto r = post("/api/admin/controller/tunnel/peer", {{"name", "Phone"}, {"public_key", bad}}, sigrid);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body["error"], "bad_key") << bad;
  }
  EXPECT_TRUE(get("/api/admin/controller/tunnel")["peers"].empty());
  ASSERT_EQ(post("/api/admin/controller/tunnel/peer", {{"name", "Phone"}, {"public_key", good}}, sigrid).status, 200);
  // Name and key are both repeated, so this does not show which of them the refusal rests on.
  EXPECT_EQ(post("/api/admin/controller/tunnel/peer", {{"name", "Phone"}, {"public_key", good}}, sigrid).status, 409);
  t = get("/api/admin/controller/tunnel");
  ASSERT_EQ(t["peers"].size(), 1u);
  EXPECT_EQ(t["peers"][0]["added_by"], "sigrid");
  // The peer was given only the public key, so the config must not claim to hold the private one.
  EXPECT_EQ(t["peers"][0]["config"].get<std::string>().find("PrivateKey"), std::string::npos);
  EXPECT_EQ(post("/api/admin/controller/tunnel/peer/remove", {{"name", "Tablet"}}, sigrid).status, 404);
  ASSERT_EQ(post("/api/admin/controller/tunnel/peer/remove", {{"name", "Phone"}}, sigrid).status, 200);
  EXPECT_TRUE(get("/api/admin/controller/tunnel")["peers"].empty());
}

}  // namespace
}  // namespace qm::peer
