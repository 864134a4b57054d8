// The staff pages of deletions, e-mail bounces, staff mail and test
// accounts, and the field check of every write of the accounts room: each
// refused write is refused for what a real server checks and changes
// nothing.
#include "peer_testing.h"

namespace qm::peer {
namespace {

// Adds nothing to PeerTest; it only gives these tests a suite name of their own.
class AdminRecords : public PeerTest {};

TEST_F(AdminRecords, RefusedWritesChangeNothing) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  std::string moss = tokenOf("moss", kMossPassword, kMossSecret);
  // The four lists are read through the same routes that staff use and compared again after the
  // loop, so a refused write that still changed one of them shows up.
  const json before = {
      {"deletions", call("GET", "/api/admin/deletions", nullptr, sigrid).body},
      {"bounces", call("GET", "/api/admin/email-bounces?view=suppressed", nullptr, sigrid).body},
      {"mail", call("GET", "/api/admin/users/1001/mail", nullptr, sigrid).body},
      {"tests", call("GET", "/api/admin/test-accounts", nullptr, sigrid).body},
  };
  // One refused write: the body sent to the path, who sends it, and the status and error code
  // expected back. The token is part of the case because one of them is sent with another staff
  // member's rights.
  struct Case {
    const char* path;
    json body;
    std::string token;
    int status;
    const char* error;
  };
  // The mail cases sit just outside what badReward accepts: a count of 1001 where 1,000 is the
  // most, a QMC of 0 where 1 is the least, an item no shop lists and a key rewards do not have.
  // The title of two spaces is empty once trimmed. User 1001 exists but is no test account, so
  // switching into it gives the same 404 as an unknown id.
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
    // Every case fails at the same source lines, so the path is added to the message to tell which
    // one it was.
    SCOPED_TRACE(c.path);
    auto r = call("POST", c.path, c.body, c.token);
    // EXPECT lets the remaining cases run after a failure; ASSERT would end the test at the first.
    EXPECT_EQ(r.status, c.status) << r.raw;
    EXPECT_EQ(r.body.value("error", ""), c.error);
  }
  // Compared only after the whole loop, so a difference here says that some case changed the list,
  // not which one.
  EXPECT_EQ(call("GET", "/api/admin/deletions", nullptr, sigrid).body, before["deletions"]);
  EXPECT_EQ(call("GET", "/api/admin/email-bounces?view=suppressed", nullptr, sigrid).body, before["bounces"]);
  EXPECT_EQ(call("GET", "/api/admin/users/1001/mail", nullptr, sigrid).body, before["mail"]);
  EXPECT_EQ(call("GET", "/api/admin/test-accounts", nullptr, sigrid).body, before["tests"]);
  // These two are reads with a bad query: an unknown view is a 400, an archive that does not exist
  // a 404.
  EXPECT_EQ(call("GET", "/api/admin/email-bounces?view=other", nullptr, sigrid).status, 400);
  EXPECT_EQ(call("GET", "/api/admin/email-bounces?view=suppressed&archive=none", nullptr, sigrid).status, 404);
}

// A staff mail reaches the player's mailbox and the account's log.
TEST_F(AdminRecords, StaffMailIsDeliveredAndLogged) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  // The empty text is accepted on purpose of the rules: only the title must not be empty.
  auto sent = call("POST", "/api/admin/users/1003/mail",
                   {{"title", "Thanks"}, {"text", ""}, {"reward", {{"items", {{"vision_orb", 2}}}}}}, sigrid);
  ASSERT_EQ(sent.status, 200) << sent.raw;
  auto list = call("GET", "/api/admin/users/1003/mail", nullptr, sigrid).body;
  // The account has one mail already, so the new one makes two. ASSERT because the next lines
  // index into the list.
  ASSERT_EQ(list["mails"].size(), 2u);
  // The list is sorted newest first, which puts the mail just sent at index 0. The count of 2 and
  // the shop's name for vision_orb make the words.
  EXPECT_EQ(list["mails"][0]["item_names"], json::array({"2 x Vision Orb"}));
  EXPECT_EQ(list["mails"][0]["read_at"], 0);
  // Only the new mail has a reward waiting; the older one adds nothing to this number.
  EXPECT_EQ(list["unclaimed"], 1);
  // The filter on account and kind leaves just the entry that userMail wrote, so a single send
  // must give exactly one.
  auto log = call("GET", "/api/admin/logs?account=1003&kind=account.staff_mail", nullptr, sigrid);
  ASSERT_EQ(log.status, 200) << log.raw;
  ASSERT_EQ(log.body["entries"].size(), 1u) << log.raw;
}

// Another owner's test account cannot be switched into or deleted, only
// removed; its sessions end with it.
TEST_F(AdminRecords, TestAccountsBelongToTheirOwner) {
  // The fixture's test accounts are not there at the start; this control route adds them, and the
  // list below depends on it.
  ASSERT_EQ(post("/__peer/admin/test-accounts").status, 200);
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  auto all = call("GET", "/api/admin/test-accounts/all", nullptr, sigrid).body["accounts"];
  ASSERT_EQ(all.size(), 2u);
  std::string orphan, scout;
  // Sorts the two ids by whether the account still has an owner. They are handed out when the
  // accounts are made, so they are looked up and not written into the test. Were both of one kind,
  // the other string would stay empty and its paths would match no account.
  for (auto& e : all) (e["attached"] == true ? scout : orphan) = std::to_string(e["id"].get<std::uint64_t>());
  // An account of someone else gets the same 404 as one that does not exist, so the reply does not
  // tell the two apart.
  EXPECT_EQ(call("POST", "/api/admin/test-accounts/" + orphan + "/switch", json::object(), sigrid).status, 404);
  EXPECT_EQ(call("POST", "/api/admin/test-accounts/" + orphan + "/delete", json::object(), sigrid).status, 404);
  auto sw = call("POST", "/api/admin/test-accounts/" + scout + "/switch", json::object(), sigrid);
  ASSERT_EQ(sw.status, 200);
  const std::string token = sw.body["token"];
  // Shows that the token works before the removal; without this, the 401 below could come from a
  // token that was never good.
  EXPECT_EQ(call("GET", "/api/me", nullptr, token).status, 200);
  EXPECT_EQ(call("POST", "/api/admin/test-accounts/" + scout + "/remove", json::object(), sigrid).status, 200);
  // dropTest revokes the account's sessions before erasing it, so the token stops working at once.
  EXPECT_EQ(call("GET", "/api/me", nullptr, token).status, 401);
  // 1013 is the id of the asker, hence "own" is true. The removed account was the only one they
  // had, so their list is now empty.
  auto owner = call("GET", "/api/admin/users/1013/test-accounts", nullptr, sigrid).body;
  EXPECT_EQ(owner["own"], true);
  EXPECT_TRUE(owner["accounts"].empty());
}

// Every write of the accounts room reads its body against the fields it
// knows: a field it does not know, or one of another kind, is refused with
// "bad_request" naming it, before anything changes.
TEST_F(AdminRecords, AFieldAWriteDoesNotKnowIsRefused) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  // No status, error or token here: each case is sent by the same staff member and must end in 400
  // "bad_request", and only the field named differs.
  struct Case {
    const char* path;
    json body;
    const char* field;
  };
  // Two sorts of fault are mixed: a key the route does not know, such as "from" in a mail, and a
  // known key of the wrong kind, such as a number for "reason". The body is read before the rest
  // is looked at: 1001 is no test account, yet its switch answers 400 here and not the 404 it
  // gives for an empty body. In the same way a reward of "gold" is stopped by the field check and
  // never reaches badReward.
  for (const auto& c : std::vector<Case>{
           {"/api/admin/users/1006/delete-unverified", {{"reason", 12345}}, "reason"},
           {"/api/admin/users/1006/force-2fa", {{"enabled", true}, {"until", 1}}, "until"},
           {"/api/admin/users/1001/forget-devices", {{"all", true}}, "all"},
           {"/api/admin/users/1001/test-permission", {{"allow", "no"}}, "allow"},
           {"/api/admin/users/1001/sessions/revoke", {{"session", 12}}, "session"},
           {"/api/admin/users/1001/sessions/revoke", {{"all", "yes"}}, "all"},
           {"/api/admin/users/1001/notes", {{"kind", "note"}, {"text", "hello"}, {"pinned", true}}, "pinned"},
           {"/api/admin/users/1001/premium", {{"world", "w1"}, {"enabled", true}, {"days", 3}}, "days"},
           {"/api/admin/users/1001/premium-level", {{"level", 2.5}}, "level"},
           {"/api/admin/users/1001/premium-lock", {{"locked", 1}}, "locked"},
           {"/api/admin/users/1001/qmc", {{"add", 5}, {"reason", "a gift"}, {"note", "x"}}, "note"},
           {"/api/admin/support-access", {{"username", "ada"}, {"enabled", true}, {"hours", 12}}, "hours"},
           {"/api/admin/users/1001/watch/ban-device", {{"reason", "a good reason"}, {"days", 3}}, "days"},
           {"/api/admin/users/1001/vacation/end", {{"reason", "back early"}, {"end_ms", 5}}, "end_ms"},
           {"/api/admin/users/1001/vacation/set-end", {{"reason", "a week more"}, {"end_ms", "soon"}}, "end_ms"},
           {"/api/admin/users/1004/cancel-deletion", {{"reason", json::array({"x"})}}, "reason"},
           {"/api/admin/users/1001/mail", {{"title", "Hi"}, {"from", "the team"}}, "from"},
           {"/api/admin/users/1001/mail", {{"title", "Hi"}, {"reward", "gold"}}, "reward"},
           {"/api/admin/email-bounces/b-1001/reenrol", {{"reason", "fixed now"}, {"quick", true}}, "quick"},
           {"/api/admin/test-accounts", {{"username", "scout_two"}, {"owner", 1001}}, "owner"},
           {"/api/admin/test-accounts/1001/switch", {{"as", "me"}}, "as"},
           {"/api/admin/security/remember-device", {{"days", 7}}, "days"},
           {"/api/admin/watch/cases/11/decide", {{"action", "keep"}, {"note", "noted here"}, {"days", "3"}}, "days"},
           {"/api/admin/watch/bans/lift", {{"tag", 5}}, "tag"},
           {"/api/admin/watch/grants", {{"address", "1.2.3.4"}, {"extra", 1}, {"reason", "family"}, {"until", 3}},
            "until"},
           {"/api/admin/watch/bot", {{"mode", "monitor"}, {"speed", 3}}, "speed"},
           {"/api/admin/watch/settings", {{"pair_count", 1.5}}, "pair_count"},
       }) {
    SCOPED_TRACE(c.path);
    auto r = call("POST", c.path, c.body, sigrid);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body.value("error", ""), "bad_request");
    // The field is compared too, since the right code with the wrong name would mislead whoever
    // filled in the form.
    EXPECT_EQ(r.body.value("field", ""), c.field);
  }
  // After all these refusals the peer's list of writes must still be empty. This has to be read
  // before the successful write below.
  EXPECT_EQ(call("GET", "/__peer/admin/writes").body, json::array());
  // Forgetting the devices takes the empty object it is sent.
  auto forgot = call("POST", "/api/admin/users/1001/forget-devices", json::object(), sigrid);
  ASSERT_EQ(forgot.status, 200) << forgot.raw;
  // The account starts with three trusted devices. That all three are still there to forget also
  // shows that the refused forget-devices case above removed none.
  EXPECT_EQ(forgot.body["forgotten"], 3);
  EXPECT_EQ(call("GET", "/api/admin/users/1001", nullptr, sigrid).body["user"]["trusted_devices"], 0);
}

// Taking the test accounts permission away detaches the owner's test
// accounts: gone from their list, signed out, kept with the former owner's
// name for the super administrators' clean-up.
TEST_F(AdminRecords, RemovingTheTestPermissionDetachesTheTestAccounts) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  // The permission has to be given first, as the player makes the test account through their own
  // route and not through staff.
  ASSERT_EQ(post("/api/admin/users/1001/test-permission", {{"allow", true}}, sigrid).status, 200);
  std::string ada = tokenOf("ada", kAdaPassword);
  auto made = call("POST", "/api/test-accounts", {{"username", "ada_alt"}}, ada);
  ASSERT_EQ(made.status, 200) << made.raw;
  auto mine = call("GET", "/api/test-accounts", nullptr, ada).body;
  ASSERT_EQ(mine["accounts"].size(), 1u) << mine;
  // The player's list spells the key "ID", while the staff lists use "id".
  const std::string id = std::to_string(mine["accounts"][0]["ID"].get<std::uint64_t>());
  auto sw = call("POST", "/api/test-accounts/" + id + "/switch", json::object(), ada);
  ASSERT_EQ(sw.status, 200) << sw.raw;
  // Kept from before the permission is taken away, to find out whether a session already open is
  // ended.
  const std::string played = sw.body["token"];
  // The count is checked at 1 here so that the 0 further down proves a change.
  EXPECT_EQ(call("GET", "/api/admin/users/1001", nullptr, sigrid).body["user"]["test_accounts"], 1);

  auto off = post("/api/admin/users/1001/test-permission", {{"allow", false}}, sigrid);
  ASSERT_EQ(off.status, 200) << off.raw;
  // The reply tells how many accounts were detached, here the one just made.
  EXPECT_EQ(off.body["detached"], 1);
  EXPECT_EQ(call("GET", "/api/me", nullptr, played).status, 401) << "signed out";
  EXPECT_EQ(call("GET", "/api/admin/users/1001", nullptr, sigrid).body["user"]["test_accounts"], 0);
  EXPECT_EQ(call("GET", "/api/admin/users/1001/test-accounts", nullptr, sigrid).body["accounts"], json::array());
  // Stays null unless the name is found. The ASSERT after the loop then stops the test with the
  // whole list printed, before the fields are read.
  json entry;
  const json all = call("GET", "/api/admin/test-accounts/all", nullptr, sigrid).body;
  for (auto& e : all["accounts"])
    if (e["username"] == "ada_alt") entry = e;
  ASSERT_TRUE(entry.is_object()) << all;
  // Detached but not deleted: the account is still in the list of all test accounts, without an
  // owner and with the former owner's name kept as text.
  EXPECT_EQ(entry["attached"], false);
  EXPECT_EQ(entry["former_owner"], "ada");
  // Allowed again, the detached one stays detached.
  ASSERT_EQ(post("/api/admin/users/1001/test-permission", {{"allow", true}}, sigrid).status, 200);
  // An account merely hidden while the permission was off would come back at this point; the empty
  // list shows that the tie to the owner is really gone.
  EXPECT_EQ(call("GET", "/api/admin/users/1001/test-accounts", nullptr, sigrid).body["accounts"], json::array());
}

}  // namespace
}  // namespace qm::peer
