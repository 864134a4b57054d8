#include <algorithm>

#include "peer_testing.h"

namespace qm::peer {
namespace {

class AdminBook : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    sigrid_ = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  }
  Reply get(const std::string& path, const std::string& who = {}) {
    return call("GET", path, nullptr, who.empty() ? sigrid_ : who);
  }
  std::vector<std::string> ids(const json& rows) {
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(r.value("id", ""));
    return out;
  }
  json find(const std::string& path, const std::string& id) {
    json rows = get(path).body["alerts"];
    for (auto& r : rows)
      if (r["id"] == id) return r;
    return nullptr;
  }
  std::string sigrid_;
};

// The red bar's alerts are open alerts of the book (the waiting bans are
// the worlds' ban books, not book entries): each one the bar names by its
// id is listed open, with the same place and words; resolving it in the
// book takes it off the bar, reopening brings it back, and dismissing a
// ledger alert resolves its entry.
TEST_F(AdminBook, TheBarsAlertsAreOpenInTheBookAndLeaveTheBarWithIt) {
  auto bar = [&] { return get("/api/admin/alerts").body["alerts"]; };
  json open = get("/api/admin/alert-book?limit=100&status=open").body["alerts"];
  auto inBook = [&](const std::string& id) -> json {
    for (auto& a : open)
      if (a["id"] == id) return a;
    return nullptr;
  };
  const json first = bar();
  int named = 0;
  for (auto& a : first) {
    if (a["kind"] == "ban_waiting") {
      EXPECT_FALSE(a.contains("id"));
      continue;
    }
    ++named;
    const json b = inBook(a.value("id", ""));
    ASSERT_TRUE(b.is_object()) << a.dump() << " is not open in the book";
    if (a.contains("world_name")) EXPECT_EQ(b["world_name"], a["world_name"]) << a.dump();
    if (a.contains("username")) EXPECT_EQ(b["username"], a["username"]) << a.dump();
    if (a.contains("detail") && a["kind"] != "capacity")
      EXPECT_NE(b.value("detail", "").find(a.value("detail", "")), std::string::npos) << a.dump();
  }
  EXPECT_EQ(named, 9);
  // The figures staff see: the bar counts its 10 (the nine and the waiting
  // bans), the book 12 open in all: the nine and three events that are not
  // high priority, which only the book lists.
  EXPECT_EQ(first.size(), 10u);
  EXPECT_EQ(get("/api/admin/alert-book?limit=100&status=open").body["open"], 12);
  std::vector<std::string> onlyInBook;
  for (auto& b : open)
    if (std::none_of(first.begin(), first.end(), [&](const json& a) { return a.value("id", "") == b["id"]; })) {
      onlyInBook.push_back(b["id"]);
      EXPECT_EQ(b["source"], "event") << b.dump();
    }
  EXPECT_EQ(onlyInBook, (std::vector<std::string>{"al-120", "al-118", "al-117"}));
  // The book's al-116 speaks of machine m3, as the bar does.
  EXPECT_NE(inBook("al-116").value("detail", "").find("m3"), std::string::npos);

  auto has = [](const json& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const json& a) { return a.value("id", "") == id; });
  };
  ASSERT_EQ(post("/api/admin/alert-book/al-125/resolve", {{"note", "restored by hand"}}, sigrid_).status, 200);
  EXPECT_FALSE(has(bar(), "al-125"));
  EXPECT_EQ(bar().size(), first.size() - 1);
  ASSERT_EQ(post("/api/admin/alert-book/al-125/reopen", {{"note", ""}}, sigrid_).status, 200);
  EXPECT_TRUE(has(bar(), "al-125"));

  ASSERT_EQ(call("POST", "/api/admin/ledger-alerts/lg-8/dismiss", nullptr, sigrid_).status, 200);
  EXPECT_FALSE(has(bar(), "al-126"));
  const json d = find("/api/admin/alert-book?limit=100", "al-126");
  EXPECT_EQ(d["status"], "resolved");
  EXPECT_EQ(d["resolved_by_name"], "sigrid");
}

TEST_F(AdminBook, AlertBookFiltersSearchesAndPages) {
  auto open = get("/api/admin/alert-book?limit=100&status=open");
  ASSERT_EQ(open.status, 200) << open.raw;
  // Newest first; the 44 alerts folded into the storm stay out of the lists.
  EXPECT_EQ(ids(open.body["alerts"]), (std::vector<std::string>{"al-120", "al-119", "al-118", "al-117", "al-116", "al-130",
                                                                 "al-129", "al-128", "al-127", "al-126", "al-125", "al-124"}));
  EXPECT_EQ(open.body["open"], 12);
  EXPECT_EQ(open.body["resolved"], 122);
  EXPECT_EQ(open.body["next"], "");
  EXPECT_FALSE(open.body["alerts"][0].contains("peer"));

  // Both states: 127 alerts in two pages, the second begins after the mark.
  auto first = get("/api/admin/alert-book?limit=100");
  ASSERT_EQ(first.body["alerts"].size(), 100u);
  std::string mark = first.body["next"];
  EXPECT_EQ(mark, first.body["alerts"][99]["id"]);
  auto second = get("/api/admin/alert-book?before=" + mark + "&limit=100");
  ASSERT_EQ(second.body["alerts"].size(), 34u);
  EXPECT_EQ(second.body["next"], "");
  EXPECT_EQ(second.body["alerts"].back()["id"], "h-120");  // the oldest

  EXPECT_EQ(ids(get("/api/admin/alert-book?source=live").body["alerts"]),
            (std::vector<std::string>{"al-119", "al-116", "al-130", "al-129", "al-124", "al-100"}));
  // The search looks at the id, title, detail, player and world, in any case.
  EXPECT_EQ(ids(get("/api/admin/alert-book?q=BRIGHTFEN").body["alerts"]),
            (std::vector<std::string>{"al-117", "al-129", "al-101"}));
  // The storm's own list, whatever the status filter says.
  auto storm = get("/api/admin/alert-book?rollup=al-118&status=resolved&limit=100");
  ASSERT_EQ(storm.body["alerts"].size(), 44u);
  EXPECT_EQ(storm.body["alerts"][0]["id"], "fs-1");

  struct Bad {
    const char* query;
    int status;
    const char* code;
  };
  for (auto b : {Bad{"status=closed", 400, "bad_status"}, Bad{"source=x", 400, "bad_source"},
                 Bad{"before=nope", 400, "bad_before"}, Bad{"rollup=al-120", 404, "no_storm"},
                 Bad{"limit=101", 400, "bad_limit"}}) {
    auto r = get(std::string("/api/admin/alert-book?") + b.query);
    EXPECT_EQ(r.status, b.status) << b.query;
    EXPECT_EQ(r.body.value("error", ""), b.code) << b.query;
  }
}

TEST_F(AdminBook, ActionsAreRecordedUnderTheAuthorsName) {
  const std::string list = "/api/admin/alert-book?limit=100";
  EXPECT_EQ(post("/api/admin/alert-book/al-120/comment", {{"text", "   "}}, sigrid_).status, 400);
  auto c = post("/api/admin/alert-book/al-120/comment", {{"text", " Looking. "}}, sigrid_);
  ASSERT_EQ(c.status, 200) << c.raw;
  json a = find(list, "al-120");
  ASSERT_EQ(a["comments"].size(), 1u);
  EXPECT_EQ(a["comments"][0]["by_name"], "sigrid");
  EXPECT_EQ(a["comments"][0]["text"], "Looking.");

  ASSERT_EQ(post("/api/admin/alert-book/al-120/resolve", {{"note", " moved on "}}, sigrid_).status, 200);
  a = find(list, "al-120");
  EXPECT_EQ(a["status"], "resolved");
  EXPECT_EQ(a["resolved_by_name"], "sigrid");
  EXPECT_EQ(a["note"], "moved on");
  EXPECT_EQ(find("/api/admin/alert-book?status=open", "al-120"), nullptr);
  EXPECT_EQ(post("/api/admin/alert-book/al-120/resolve", {{"note", ""}}, sigrid_).status, 409);

  ASSERT_EQ(post("/api/admin/alert-book/al-120/reopen", {{"note", ""}}, sigrid_).status, 200);
  a = find(list, "al-120");
  EXPECT_EQ(a["status"], "open");
  EXPECT_FALSE(a.contains("resolved_by_name"));
  EXPECT_EQ(a["comments"].back()["text"], "Reopened.");
  EXPECT_EQ(post("/api/admin/alert-book/al-120/reopen", {{"note", ""}}, sigrid_).status, 409);

  EXPECT_EQ(post("/api/admin/alert-book/al-999/resolve", {{"note", ""}}, sigrid_).status, 404);
  EXPECT_EQ(post("/api/admin/alert-book/al-120/delete", {{"note", ""}}, sigrid_).status, 404);
  EXPECT_EQ(post("/api/admin/alert-book/al-120/resolve", {{"note", 5}}, sigrid_).status, 400);
  // An id goes in the path as one escaped segment.
  EXPECT_EQ(post("/api/admin/alert-book/al%2D116/comment", {{"text", "x"}}, sigrid_).status, 200);
  EXPECT_EQ(call("GET", "/__peer/admin/writes").body.size(), 4u);  // the accepted ones
}

// Each write knows only its own fields: another one, or one of another
// kind, is refused before the alert or the alert list changes.
TEST_F(AdminBook, AWriteWithAFieldItDoesNotKnowChangesNothing) {
  struct Case {
    const char* path;
    json body;
    const char* field;
  };
  for (const auto& c : {
           Case{"/api/admin/alert-book/al-120/comment", {{"text", "x"}, {"note", "y"}}, "note"},
           Case{"/api/admin/alert-book/al-120/comment", {{"text", 3}}, "text"},
           Case{"/api/admin/alert-book/al-120/resolve", {{"text", "x"}}, "text"},
           Case{"/api/admin/alert-book/al-120/resolve", {{"note", json::array()}}, "note"},
           Case{"/api/admin/alert-book/al-120/reopen", {{"note", ""}, {"status", "open"}}, "status"},
           Case{"/api/admin/ledger-alerts/lg-8/dismiss", {{"why", "done"}}, "why"},
       }) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body.dump());
    auto r = post(c.path, c.body, sigrid_);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body.value("error", ""), "bad_request");
    EXPECT_EQ(r.body.value("field", ""), c.field);
  }
  EXPECT_EQ(call("GET", "/__peer/admin/writes").body, json::array());
  json a = find("/api/admin/alert-book?limit=100", "al-120");
  EXPECT_EQ(a["status"], "open");
  EXPECT_TRUE(a.value("comments", json::array()).empty());
  EXPECT_NE(get("/api/admin/alerts").body["alerts"].dump().find("\"lg-8\""), std::string::npos);
  // The same writes with only their own fields are taken.
  EXPECT_EQ(post("/api/admin/alert-book/al-120/comment", {{"text", "x"}}, sigrid_).status, 200);
  EXPECT_EQ(post("/api/admin/ledger-alerts/lg-8/dismiss", nullptr, sigrid_).status, 200);
}

TEST_F(AdminBook, TheAlertBookNeedsFullRightsAndWritesTwoFactor) {
  std::string moss = tokenOf("moss", kMossPassword, kMossSecret);
  std::string mira = tokenOf("mira", "staff keys open doors");
  auto refused = get("/api/admin/alert-book", moss);
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.body["error"], "forbidden");
  EXPECT_EQ(get("/api/admin/alert-book", mira).status, 200);
  EXPECT_EQ(post("/api/admin/alert-book/al-120/resolve", {{"note", ""}}, mira).status, 403);
  EXPECT_EQ(post("/api/admin/alert-book/al-120/resolve", {{"note", ""}}, moss).status, 403);
  EXPECT_EQ(find("/api/admin/alert-book", "al-120")["status"], "open");
}

TEST_F(AdminBook, LogsFilterByKindFieldBoundsAndOrderInPagesOf50) {
  auto first = get("/api/admin/logs?account=1001");
  ASSERT_EQ(first.status, 200) << first.raw;
  // Ada's 4 entries and 60 chat lines: 50, then 14, newest first.
  ASSERT_EQ(first.body["entries"].size(), 50u);
  EXPECT_EQ(first.body["next"], 50);
  EXPECT_EQ(first.body["entries"][0]["kind"], "account.login");
  EXPECT_FALSE(first.body["entries"][0].contains("peer"));
  auto rest = get("/api/admin/logs?account=1001&cursor=50");
  EXPECT_EQ(rest.body["entries"].size(), 14u);
  EXPECT_EQ(rest.body["next"], 0);
  EXPECT_EQ(get("/api/admin/logs?account=1001&order=oldest").body["entries"][0]["kind"], "combat.attack");

  auto count = [&](const std::string& q) { return get("/api/admin/logs?" + q).body["entries"].size(); };
  EXPECT_EQ(count("account=1001&kind=account.*"), 2u);
  EXPECT_EQ(count("account=1001&kind=account.login"), 1u);
  EXPECT_EQ(count("account=1001&kind=account"), 0u);
  EXPECT_EQ(count("account=1001&source=login"), 2u);
  EXPECT_EQ(count("account=1001&world=w1&kind=chat.*&limit=100"), 60u);
  auto ip = get("/api/admin/logs?account=1001&field=ip:203.0.113.7").body["entries"];
  ASSERT_EQ(ip.size(), 1u);
  EXPECT_EQ(ip[0]["fields"][0]["confidential"], true);

  // The bounds hold each end: an entry at the bound is in.
  std::string at = first.body["entries"][0]["time"];
  EXPECT_EQ(count("account=1001&kind=account.login&from=" + at + "&to=" + at), 1u);
  EXPECT_EQ(count("account=1001&kind=account.login&from=2020-01-01T00:00:00Z&to=2020-01-01T23:59:59.999Z"), 0u);

  for (const char* q : {"account=1001&field=ip", "account=1001&from=2024-03-05", "account=1001&order=up",
                        "account=1001&to=2024-03-05T00:00:00+01:00", "account=1001&cursor=-1"})
    EXPECT_EQ(get(std::string("/api/admin/logs?") + q).status, 400) << q;
}

TEST_F(AdminBook, LogsNeedTheRightOfTheirAccountOrWorld) {
  std::string moss = tokenOf("moss", kMossPassword, kMossSecret);  // a moderator of w1
  EXPECT_EQ(get("/api/admin/logs?world=w1", moss).status, 200);
  EXPECT_EQ(get("/api/admin/logs?world=w2", moss).status, 403);
  EXPECT_EQ(get("/api/admin/logs?account=1001", moss).status, 403);
  EXPECT_EQ(get("/api/admin/logs?account=1001&world=w1", moss).status, 403);
  EXPECT_EQ(get("/api/admin/logs", moss).status, 403);
  EXPECT_EQ(get("/api/admin/logs/x").status, 404);
}

}  // namespace
}  // namespace qm::peer
