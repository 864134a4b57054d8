#include "peer_testing.h"

namespace qm::peer {
namespace {

class WorldEnds : public SigridPeerTest {
 protected:
  void SetUp() override {
    SigridPeerTest::SetUp();
    // The sign-in spent this step's code.
    advance(30000);
  }
  std::string sigridCode() { return totpAt(*unbase32(kSigridSecret), peer_->nowMs() / 30000); }
  Reply verify(const std::string& world, const json& body, const std::string& token) {
    return post("/api/admin/worlds/" + world + "/reset/verify", body, token);
  }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    auto r = call("GET", "/api/admin/worlds", nullptr, sigrid);
    EXPECT_EQ(r.status, 200) << r.raw;
    for (const json& w : r.body["worlds"]) out.push_back(w["id"]);
    return out;
  }
  bool listed(const std::string& id) {
    auto l = ids();
    return std::find(l.begin(), l.end(), id) != l.end();
  }
};

TEST_F(WorldEnds, EndInformationSaysWhatMayBeDone) {
  json w1 = call("GET", "/api/admin/worlds/w1/reset", nullptr, sigrid).body;
  EXPECT_EQ(w1["can_reset"], true);
  EXPECT_EQ(w1["can_retire"], true);
  EXPECT_EQ(w1["can_remove"], false);
  EXPECT_EQ(w1["online_now"], 37);
  EXPECT_EQ(w1["active_7d"], 188);
  EXPECT_EQ(w1["items_not_reported"], false);
  json w6 = call("GET", "/api/admin/worlds/w6/reset", nullptr, sigrid).body;
  EXPECT_EQ(w6["can_reset"], false);
  EXPECT_EQ(w6["can_remove"], true);
  EXPECT_EQ(w6["can_retire"], false);
  EXPECT_FALSE(w6.contains("online_now"));
  EXPECT_EQ(w6["items_not_reported"], true);
  EXPECT_EQ(w6["machine"], (json{{"label", ""}, {"ip", "203.0.113.6"}}));
}

// A ticket comes from the account's own code, once per code; it is good for
// one request of its world and action, and spent by any attempt.
TEST_F(WorldEnds, TicketsAreOneUseAndBoundToWorldAndAction) {
  const std::string code = sigridCode();
  auto first = verify("w1", {{"code", code}}, sigrid);
  ASSERT_EQ(first.status, 200) << first.raw;
  const std::string resetTicket = first.body["ticket"];
  EXPECT_EQ(verify("w1", {{"code", code}, {"action", "retire"}}, sigrid).body["error"], "invalid_code");
  EXPECT_EQ(verify("w1", {{"code", "000000"}, {"action", "bogus"}}, sigrid).status, 400);

  // A recovery code works once.
  auto rec = verify("w1", {{"code", " S1GR-D0NE "}, {"action", "retire"}}, sigrid);
  ASSERT_EQ(rec.status, 200) << rec.raw;
  EXPECT_EQ(verify("w1", {{"code", "s1gr-d0ne"}, {"action", "retire"}}, sigrid).status, 400);
  const std::string retireTicket = rec.body["ticket"];

  const json retire = {{"confirm", "w1"}, {"reason", "merged"}};
  auto with = [](json b, const std::string& t) {
    b["ticket"] = t;
    return b;
  };
  // The reset's ticket does not retire, and is gone after the try.
  EXPECT_EQ(post("/api/admin/worlds/w1/retire", with(retire, resetTicket), sigrid).body["error"], "bad_ticket");
  EXPECT_EQ(post("/api/admin/worlds/w1/reset", {{"ticket", resetTicket}, {"reason", "wipe"}}, sigrid).status, 403);
  // A wrong typed id spends the ticket too.
  auto wrongId = post("/api/admin/worlds/w1/retire", with({{"confirm", "w2"}, {"reason", "merged"}}, retireTicket), sigrid);
  EXPECT_EQ(wrongId.body["error"], "confirm_mismatch");
  EXPECT_EQ(post("/api/admin/worlds/w1/retire", with(retire, retireTicket), sigrid).body["error"], "bad_ticket");
  EXPECT_TRUE(listed("w1"));
  // Only the checks went through, and their record keeps no code.
  json writes = call("GET", "/__peer/admin/writes").body;
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1]["body"], (json{{"code", "(redacted)"}, {"action", "retire"}}));

  advance(30000);
  auto again = verify("w1", {{"code", sigridCode()}, {"action", "retire"}}, sigrid);
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(post("/api/admin/worlds/w1/retire", with({{"confirm", " w1 "}, {"reason", " ab "}}, again.body["ticket"]),
                 sigrid)
                .body["error"],
            "reason_needed");
  advance(30000);
  again = verify("w1", {{"code", sigridCode()}, {"action", "retire"}}, sigrid);
  auto done = post("/api/admin/worlds/w1/retire", with({{"confirm", " w1 "}, {"reason", "äöü"}}, again.body["ticket"]), sigrid);
  ASSERT_EQ(done.status, 200) << done.raw;
  EXPECT_EQ(done.body["problems"], json::array());
  EXPECT_FALSE(listed("w1"));
  EXPECT_EQ(call("GET", "/api/admin/worlds/w1", nullptr, sigrid).status, 404);
}

TEST_F(WorldEnds, RemovingAServerNeedsTheItemsAcceptedAndReportsProblems) {
  auto t = verify("w6", {{"code", sigridCode()}, {"action", "remove"}}, sigrid);
  ASSERT_EQ(t.status, 200);
  json body = {{"ticket", t.body["ticket"]}, {"confirm", "w6"}, {"reason", "done with it"}};
  EXPECT_EQ(post("/api/admin/worlds/w6/remove-server", body, sigrid).body["error"], "items_not_accepted");
  advance(30000);
  t = verify("w6", {{"code", sigridCode()}, {"action", "remove"}}, sigrid);
  body["ticket"] = t.body["ticket"];
  body["accept_item_loss"] = true;
  auto done = post("/api/admin/worlds/w6/remove-server", body, sigrid);
  ASSERT_EQ(done.status, 200) << done.raw;
  EXPECT_EQ(done.body["problems"].size(), 2u);
  EXPECT_FALSE(listed("w6"));
  // A world not made here is not removed, and an offline one not reset.
  advance(30000);
  t = verify("w1", {{"code", sigridCode()}, {"action", "remove"}}, sigrid);
  EXPECT_EQ(post("/api/admin/worlds/w1/remove-server", {{"ticket", t.body["ticket"]}, {"confirm", "w1"}, {"reason", "gone"}}, sigrid)
                .status,
            409);
  EXPECT_TRUE(listed("w1"));
}

// The world's own staff read the end information but end nothing, and their
// tries leave the world and sigrid's codes as they were.
TEST_F(WorldEnds, OnlyASuperAdminEndsAWorld) {
  ASSERT_EQ(post("/__peer/admin/world-role", {{"username", "grace"}, {"world", "w1"}, {"level", 2}}).status, 200);
  const std::string grace = tokenOf("grace", kGracePassword, kGraceSecret);
  const std::string moss = tokenOf("moss", kMossPassword, kMossSecret);
  advance(30000);
  for (const std::string* who : {&grace, &moss}) {
    EXPECT_EQ(call("GET", "/api/admin/worlds/w1/reset", nullptr, *who).status, 200);
    EXPECT_EQ(verify("w1", {{"code", "k7m2-x9qa"}}, *who).status, 403);
    for (const char* path : {"reset", "remove-server", "retire"})
      EXPECT_EQ(post(std::string("/api/admin/worlds/w1/") + path,
                     {{"ticket", "forged"}, {"confirm", "w1"}, {"reason", "forged"}}, *who)
                    .status,
                403)
          << path;
  }
  EXPECT_TRUE(call("GET", "/__peer/admin/writes").body.empty());
  EXPECT_TRUE(listed("w1"));
  // grace's recovery code was not spent by the refused check.
  EXPECT_EQ(login("grace", kGracePassword, {{"code", "k7m2-x9qa"}}).status, 200);
}

}  // namespace
}  // namespace qm::peer
