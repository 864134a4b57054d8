// The staff pages of deletions, e-mail bounces, staff mail and test
// accounts: each refused write is refused for what a real server checks and
// changes nothing.
#include "peer_testing.h"

namespace qm::peer {
namespace {

class AdminRecords : public PeerTest {};

TEST_F(AdminRecords, RefusedWritesChangeNothing) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  std::string moss = tokenOf("moss", kMossPassword, kMossSecret);
  const json before = {
      {"deletions", call("GET", "/api/admin/deletions", nullptr, sigrid).body},
      {"bounces", call("GET", "/api/admin/email-bounces?view=suppressed", nullptr, sigrid).body},
      {"mail", call("GET", "/api/admin/users/1001/mail", nullptr, sigrid).body},
      {"tests", call("GET", "/api/admin/test-accounts", nullptr, sigrid).body},
  };
  struct Case {
    const char* path;
    json body;
    std::string token;
    int status;
    const char* error;
  };
  for (const auto& c : std::vector<Case>{
           {"/api/admin/users/1004/cancel-deletion", {{"reason", " abcd  "}}, sigrid, 400, "bad_reason"},
           {"/api/admin/users/1001/cancel-deletion", {{"reason", "no deletion here"}}, sigrid, 409, "no_deletion"},
           {"/api/admin/users/1004/cancel-deletion", {{"reason", "a moderator"}}, moss, 403, "forbidden"},
           {"/api/admin/email-bounces/b-0990/reenrol", {{"reason", "already back"}}, sigrid, 409, "not_suppressed"},
           {"/api/admin/email-bounces/a-0101/reenrol", {{"reason", "only current lists"}}, sigrid, 404, "no_entry"},
           {"/api/admin/email-bounces/b-1001/reenrol", {{"reason", "abcd"}}, sigrid, 400, "bad_reason"},
           {"/api/admin/users/1001/mail", {{"title", "  "}}, sigrid, 400, "bad_title"},
           {"/api/admin/users/1001/mail", {{"title", "Hi"}, {"reward", {{"items", {{"no_such_item", 1}}}}}}, sigrid, 400, "bad_reward"},
           {"/api/admin/users/1001/mail", {{"title", "Hi"}, {"reward", {{"items", {{"vision_orb", 1001}}}}}}, sigrid, 400, "bad_reward"},
           {"/api/admin/users/1001/mail", {{"title", "Hi"}, {"reward", {{"qmc", 0}}}}, sigrid, 400, "bad_reward"},
           {"/api/admin/users/1001/mail", {{"title", "Hi"}, {"reward", {{"gold", 5}}}}, sigrid, 400, "bad_reward"},
           {"/api/admin/test-accounts", {{"username", "a b"}}, sigrid, 400, "bad_username"},
           {"/api/admin/test-accounts", {{"username", "ada"}}, sigrid, 409, "username_taken"},
           {"/api/admin/test-accounts/1001/switch", json::object(), sigrid, 404, "not_found"},
       }) {
    SCOPED_TRACE(c.path);
    auto r = call("POST", c.path, c.body, c.token);
    EXPECT_EQ(r.status, c.status) << r.raw;
    EXPECT_EQ(r.body.value("error", ""), c.error);
  }
  EXPECT_EQ(call("GET", "/api/admin/deletions", nullptr, sigrid).body, before["deletions"]);
  EXPECT_EQ(call("GET", "/api/admin/email-bounces?view=suppressed", nullptr, sigrid).body, before["bounces"]);
  EXPECT_EQ(call("GET", "/api/admin/users/1001/mail", nullptr, sigrid).body, before["mail"]);
  EXPECT_EQ(call("GET", "/api/admin/test-accounts", nullptr, sigrid).body, before["tests"]);
  EXPECT_EQ(call("GET", "/api/admin/email-bounces?view=other", nullptr, sigrid).status, 400);
  EXPECT_EQ(call("GET", "/api/admin/email-bounces?view=suppressed&archive=none", nullptr, sigrid).status, 404);
}

// A staff mail reaches the player's mailbox and the account's log.
TEST_F(AdminRecords, StaffMailIsDeliveredAndLogged) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  auto sent = call("POST", "/api/admin/users/1003/mail",
                   {{"title", "Thanks"}, {"text", ""}, {"reward", {{"items", {{"vision_orb", 2}}}}}}, sigrid);
  ASSERT_EQ(sent.status, 200) << sent.raw;
  auto list = call("GET", "/api/admin/users/1003/mail", nullptr, sigrid).body;
  ASSERT_EQ(list["mails"].size(), 2u);
  EXPECT_EQ(list["mails"][0]["item_names"], json::array({"2 x Vision Orb"}));
  EXPECT_EQ(list["mails"][0]["read_at"], 0);
  EXPECT_EQ(list["unclaimed"], 1);
  auto log = call("GET", "/api/admin/logs?account=1003&kind=account.staff_mail", nullptr, sigrid);
  ASSERT_EQ(log.status, 200) << log.raw;
  ASSERT_EQ(log.body["entries"].size(), 1u) << log.raw;
}

// Another owner's test account cannot be switched into or deleted, only
// removed; its sessions end with it.
TEST_F(AdminRecords, TestAccountsBelongToTheirOwner) {
  ASSERT_EQ(post("/__peer/admin/test-accounts").status, 200);
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  auto all = call("GET", "/api/admin/test-accounts/all", nullptr, sigrid).body["accounts"];
  ASSERT_EQ(all.size(), 2u);
  std::string orphan, scout;
  for (auto& e : all) (e["attached"] == true ? scout : orphan) = std::to_string(e["id"].get<std::uint64_t>());
  EXPECT_EQ(call("POST", "/api/admin/test-accounts/" + orphan + "/switch", json::object(), sigrid).status, 404);
  EXPECT_EQ(call("POST", "/api/admin/test-accounts/" + orphan + "/delete", json::object(), sigrid).status, 404);
  auto sw = call("POST", "/api/admin/test-accounts/" + scout + "/switch", json::object(), sigrid);
  ASSERT_EQ(sw.status, 200);
  const std::string token = sw.body["token"];
  EXPECT_EQ(call("GET", "/api/me", nullptr, token).status, 200);
  EXPECT_EQ(call("POST", "/api/admin/test-accounts/" + scout + "/remove", json::object(), sigrid).status, 200);
  EXPECT_EQ(call("GET", "/api/me", nullptr, token).status, 401);
  auto owner = call("GET", "/api/admin/users/1013/test-accounts", nullptr, sigrid).body;
  EXPECT_EQ(owner["own"], true);
  EXPECT_TRUE(owner["accounts"].empty());
}

}  // namespace
}  // namespace qm::peer
