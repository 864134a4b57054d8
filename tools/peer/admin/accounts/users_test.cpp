#include "peer_testing.h"

namespace qm::peer {
namespace {

class AdminAccounts : public PeerTest {};

std::vector<std::string> namesOf(const json& reply) {
  std::vector<std::string> out;
  for (auto& u : reply["users"]) out.push_back(u.value("username", ""));
  return out;
}

// Each filter and sort over the fixture accounts; a value no drop-down
// offers is refused.
TEST_F(AdminAccounts, SearchFiltersAndSorts) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  struct Case {
    const char* query;
    std::vector<std::string> names;  // empty: check only the total
    std::int64_t total;
  };
  for (const auto& c : std::vector<Case>{
           {"", {}, 15},
           {"?role=staff", {"moss", "sigrid", "mira"}, 3},
           {"?role=super_admin&sort=name", {"mira", "sigrid"}, 2},
           {"?role=server_admin&sort=oldest", {"mira", "sigrid"}, 2},
           {"?role=server_moderator", {"moss", "mira"}, 2},
           {"?banned=yes", {}, 0},  // the held account is on a billing hold, not banned
           {"?role=none&banned=no", {}, 12},
           {"?world=w2", {"mira"}, 1},
           {"?premium=yes", {}, 0},
           {"?two_factor=yes&sort=name", {"grace", "hana", "moss", "sigrid"}, 4},
           // ada holds a session from the fixtures, and hers is the only join
           // date the fixtures give: the newest joined.
           {"?online=yes", {"ada", "sigrid"}, 2},
           {"?q=GRA", {"grace"}, 1},
           {"?q=1013", {"sigrid"}, 1},
           {"?limit=2&offset=14", {}, 15},
       }) {
    SCOPED_TRACE(c.query);
    auto r = call("GET", std::string("/api/admin/users") + c.query, nullptr, sigrid);
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["total"], c.total);
    if (!c.names.empty()) { EXPECT_EQ(namesOf(r.body), c.names); }
  }
  EXPECT_EQ(call("GET", "/api/admin/users?limit=2&offset=14", nullptr, sigrid).body["users"].size(), 1u);
  auto row = call("GET", "/api/admin/users?q=mira", nullptr, sigrid).body["users"][0];
  EXPECT_EQ(row["roles"], (json{{"w1", "server_admin"}, {"w2", "server_moderator"}}));
  EXPECT_EQ(call("GET", "/api/admin/users", nullptr, sigrid).body["world_names"]["w1"], "Aldermoor");
  for (const char* bad : {"?role=owner", "?sort=random", "?online=no", "?banned=1"}) {
    auto r = call("GET", std::string("/api/admin/users") + bad, nullptr, sigrid);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body.value("error", ""), "bad_filter") << bad;
  }
}

// The patterned accounts fill the book to a count, newest joined first.
TEST_F(AdminAccounts, FillMakesAPatternedBook) {
  ASSERT_EQ(post("/__peer/admin/fill-accounts", {{"count", 120}}).status, 200);
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  auto r = call("GET", "/api/admin/users?offset=100&limit=50", nullptr, sigrid);
  EXPECT_EQ(r.body["total"], 120);
  EXPECT_EQ(r.body["users"].size(), 20u);
  auto first = call("GET", "/api/admin/users?limit=1", nullptr, sigrid).body["users"][0];
  EXPECT_EQ(first["username"], "player105");
  // Every third account made, and ada, who plays there.
  EXPECT_EQ(call("GET", "/api/admin/users?world=w1&role=none", nullptr, sigrid).body["total"], 36);
}

}  // namespace
}  // namespace qm::peer

namespace qm::peer {
namespace {

// The level, the lock and the balance: refused writes change nothing.
TEST_F(AdminAccounts, PremiumLevelLockAndBalance) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  const std::string u = "/api/admin/users/1001/";
  struct Case {
    const char* suffix;
    json body;
    int status;
    std::int64_t qmc, level;  // after the call
  };
  for (const auto& c : std::vector<Case>{
           {"premium-level", {{"level", 11}}, 400, 250, 0},
           {"premium-level", {{"level", 4}}, 200, 250, 4},
           {"premium-lock", {{"locked", true}}, 200, 250, 4},
           {"premium-level", {{"level", 2}}, 409, 250, 4},
           {"premium-lock", {{"locked", false}}, 200, 250, 4},
           {"qmc", {{"add", -251}, {"reason", "too much"}}, 400, 250, 4},
           {"qmc", {{"set", 1000000000001}, {"reason", "too much"}}, 400, 250, 4},
           {"qmc", {{"set", 10}, {"reason", "ab"}}, 400, 250, 4},
           {"qmc", {{"set", 10}, {"add", 5}, {"reason", "both of them"}}, 400, 250, 4},
           {"qmc", {{"add", -250}, {"reason", "all of it"}}, 200, 0, 4},
           {"qmc", {{"set", 1000000000000}, {"reason", "the top"}}, 200, 1000000000000, 4},
       }) {
    SCOPED_TRACE(std::string(c.suffix) + " " + c.body.dump());
    auto r = post(u + c.suffix, c.body, sigrid);
    EXPECT_EQ(r.status, c.status) << r.raw;
    auto prof = call("GET", "/api/admin/users/1001", nullptr, sigrid).body["user"];
    EXPECT_EQ(prof["premium_global"]["qmc"], c.qmc);
    EXPECT_EQ(prof["premium_global"]["premium_level"], c.level);
  }
  auto log = call("GET", u + "qmc-log?limit=10", nullptr, sigrid).body["entries"];
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["text"], "the top");
  EXPECT_EQ(log[1]["amount"], -250);
}

}  // namespace
}  // namespace qm::peer

namespace qm::peer {
namespace {

TEST_F(AdminAccounts, PremiumPerWorld) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  const std::string u = "/api/admin/users/1001/";
  auto premiumIn = [&](const char* w) {
    json list = call("GET", u + "worlds", nullptr, sigrid).body["worlds"];
    for (auto& one : list)
      if (one["world"] == w) return one["premium"].get<bool>();
    return false;
  };
  EXPECT_EQ(post(u + "premium", {{"world", "nowhere"}, {"enabled", true}}, sigrid).status, 404);
  EXPECT_EQ(post(u + "premium", {{"world", "w3"}, {"enabled", "yes"}}, sigrid).status, 400);
  EXPECT_FALSE(premiumIn("w3"));
  EXPECT_EQ(post(u + "premium", {{"world", "w3"}, {"enabled", true}}, sigrid).status, 200);
  EXPECT_TRUE(premiumIn("w3"));
  EXPECT_FALSE(premiumIn("w1"));
}

}  // namespace
}  // namespace qm::peer

namespace qm::peer {
namespace {

// A ban is its own state: it ends the sessions, refuses sign-in and the old
// token, lands on the notes with any reason; refused actions change nothing.
TEST_F(AdminAccounts, ModerationRules) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  std::string ada = tokenOf("ada", kAdaPassword);
  EXPECT_EQ(post("/api/admin/users/1013/ban", {{"banned", true}, {"reason", ""}}, sigrid).status, 409);
  auto ban = post("/api/admin/users/1001/ban", {{"banned", true}, {"reason", ""}}, sigrid);
  ASSERT_EQ(ban.status, 200) << ban.raw;
  EXPECT_GE(ban.body["sessions_ended"].get<int>(), 1);
  EXPECT_EQ(call("GET", "/api/me", nullptr, ada).status, 401);
  EXPECT_EQ(login("ada", kAdaPassword).body.value("error", ""), "account_banned");
  auto prof = call("GET", "/api/admin/users/1001", nullptr, sigrid).body["user"];
  EXPECT_TRUE(prof["banned"]);
  EXPECT_EQ(prof["ban"]["by"], 1013);
  EXPECT_EQ(call("GET", "/api/admin/users/1001/notes", nullptr, sigrid).body["notes"][0]["kind"], "ban");
  ASSERT_EQ(post("/api/admin/users/1001/ban", {{"banned", false}, {"reason", "appeal"}}, sigrid).status, 200);
  EXPECT_TRUE(login("ada", kAdaPassword).body.contains("token"));

  // Only an unconfirmed account is deleted here, with a reason of 5 bytes.
  ASSERT_EQ(post("/__peer/admin/fill-accounts", {{"count", 20}}).status, 200);
  EXPECT_EQ(post("/api/admin/users/1001/delete-unverified", {{"reason", "a good reason"}}, sigrid).status, 409);
  EXPECT_EQ(post("/api/admin/users/5005/delete-unverified", {{"reason", "  abc "}}, sigrid).status, 400);
  EXPECT_EQ(call("GET", "/api/admin/users/5005", nullptr, sigrid).status, 200);
  EXPECT_EQ(post("/api/admin/users/5005/delete-unverified", {{"reason", "spam!"}}, sigrid).status, 200);
  EXPECT_EQ(call("GET", "/api/admin/users/5005", nullptr, sigrid).status, 404);

  EXPECT_EQ(post("/api/admin/support-access", {{"username", "nobody"}, {"enabled", true}}, sigrid).status, 404);
  EXPECT_EQ(post("/api/admin/support-access", {{"username", "ada"}, {"enabled", true}}, sigrid).status, 200);
  EXPECT_TRUE(call("GET", "/api/admin/users/1001", nullptr, sigrid).body["user"]["support_access"]);
  EXPECT_EQ(post("/api/admin/users/1001/sessions/revoke", json::object(), sigrid).status, 400);
  auto unknown = post("/api/admin/users/1001/sessions/revoke", {{"session", "no-such-session"}}, sigrid);
  EXPECT_EQ(unknown.status, 404) << unknown.raw;
  EXPECT_EQ(unknown.body.value("error", ""), "not_found");
  EXPECT_EQ(post("/api/admin/users/1001/sessions/revoke", {{"all", true}}, sigrid).body["revoked"], 1);
}

// The ban's question promises that the account's devices and addresses go on
// the review list: each one is listed once, an entry already there gains the
// account, and the sessions it ends leave the last login as it was.
TEST_F(AdminAccounts, ABanPutsTheDevicesAndAddressesOnTheReviewList) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  auto list = [&] { return call("GET", "/api/admin/review-list?limit=200", nullptr, sigrid).body; };
  auto entry = [](const json& l, const std::string& value) {
    for (const json& e : l["entries"])
      if (e["value"] == value) return e;
    return json();
  };
  const json before = list();
  ASSERT_EQ(before["size"], 3);
  EXPECT_EQ(before["recent_total"], 2) << "the fixture's two uses of the last days";
  const json prof = call("GET", "/api/admin/users/1001", nullptr, sigrid).body["user"];
  const std::int64_t login = prof["last_login"].get<std::int64_t>();
  ASSERT_GT(login, 0);

  ASSERT_EQ(post("/api/admin/users/1001/ban", {{"banned", true}, {"reason", "bots"}}, sigrid).status, 200);
  const json after = list();
  EXPECT_EQ(after["size"], 6) << after.dump();
  for (const char* v : {"9f3ac1d27be04a55", "b7e2"}) {
    const json e = entry(after, v);
    ASSERT_TRUE(e.is_object()) << v;
    EXPECT_EQ(e["kind"], "device");
    EXPECT_EQ(e["status"], "pending");
    EXPECT_FALSE(e["recent"]) << "not used since the ban";
    EXPECT_EQ(e["sources"], json::array({{{"name", "ada"}, {"account", 1001}}}));
  }
  EXPECT_EQ(entry(after, "203.0.113.7")["kind"], "address");
  // Listed before for a deleted account and already judged: ada is added, the
  // decision stays.
  const json old = entry(after, "198.51.100.23");
  EXPECT_EQ(old["status"], "block");
  EXPECT_EQ(old["sources"].size(), 2u);
  auto detail = call("GET", "/api/admin/review-list/activity?kind=device&value=b7e2", nullptr, sigrid).body;
  ASSERT_EQ(detail["accounts"].size(), 1u);
  EXPECT_EQ(detail["accounts"][0]["events"], 12);
  EXPECT_TRUE(detail["accounts"][0]["banned"]);

  const json banned = call("GET", "/api/admin/users/1001", nullptr, sigrid).body["user"];
  EXPECT_TRUE(banned["sessions"].empty());
  EXPECT_EQ(banned["last_login"], login) << "ending the sessions does not undo the sign-in";
  EXPECT_EQ(prof["presence"]["active_now"].size(), 2u);
  EXPECT_TRUE(banned["presence"]["active_now"].empty()) << "logged out of every world too";
  EXPECT_EQ(banned["presence"]["worlds"], prof["presence"]["worlds"]) << "her time there stays";
  EXPECT_GE(banned["last_seen"].get<std::int64_t>(), login);

  // Banned again later: nothing is listed twice.
  ASSERT_EQ(post("/api/admin/users/1001/ban", {{"banned", false}, {"reason", ""}}, sigrid).status, 200);
  ASSERT_EQ(post("/api/admin/users/1001/ban", {{"banned", true}, {"reason", "again"}}, sigrid).status, 200);
  const json again = list();
  EXPECT_EQ(again["size"], 6);
  EXPECT_EQ(entry(again, "198.51.100.23")["sources"].size(), 2u);
}

// A note holds 2000 characters, counted as characters.
TEST_F(AdminAccounts, ANoteHoldsTwoThousandCharacters) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  std::string accents;
  for (int i = 0; i < 2000; ++i) accents += "\xc3\xa9";  // é: two bytes, one character
  const struct {
    std::string text;
    int status;
  } cases[] = {{std::string(2000, 'x'), 200}, {accents, 200}, {std::string(2001, 'x'), 400}, {accents + "e", 400}};
  for (const auto& c : cases)
    EXPECT_EQ(post("/api/admin/users/1001/notes", {{"kind", "note"}, {"text", c.text}}, sigrid).status, c.status)
        << c.text.size() << " bytes";
}

// What the profile says agrees with the account's books: its billing log is
// newest first, and the terms it accepted are the versions its legal
// documents name.
TEST_F(AdminAccounts, TheProfileAndTheBooksAgree) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  const json prof = call("GET", "/api/admin/users/1001", nullptr, sigrid).body["user"];
  const json log = call("GET", "/api/admin/users/1001/billing-log?limit=100", nullptr, sigrid).body["entries"];
  ASSERT_GE(log.size(), 6u);
  for (std::size_t i = 1; i < log.size(); ++i)
    EXPECT_GE(log[i - 1]["at"].get<std::int64_t>(), log[i]["at"].get<std::int64_t>()) << log[i].dump();
  int accepted = 0;
  for (const json& e : log)
    if (e["kind"] == "acceptance")
      for (const json& d : prof["legal"]["docs"]) {
        EXPECT_EQ(e["details"]["version"], d["accepted"]) << d["name"];
        ++accepted;
      }
  EXPECT_EQ(accepted, 3);
}

}  // namespace
}  // namespace qm::peer
