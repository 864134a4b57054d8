// An account's books as staff read them: paging by cursor under filters,
// the rights they need, and the hold and membership refusals that change
// nothing; the billing writes that pay someone pay them; and every billing
// write refuses a field it does not know.
#include "peer_testing.h"

namespace qm::peer {
namespace {

// Calls the staff billing routes of the peer and checks both the replies and what they leave
// behind. The tests sign in as sigrid, who has the rights, and use moss to show the refusal for
// lack of them. Balances are read back through qmcOf, so a payment counts only when the account's
// own book shows it. Expected figures, such as the six billing entries of account 1001, follow the
// seeded data and have to move with it.
class AdminBooks : public PeerTest {
 protected:
  // The QMC an account holds, as its book sums it up.
  std::int64_t qmcOf(const std::string& token, std::uint64_t account) {
    // The summary covers the whole account whatever the page, so a page of one entry is enough.
    auto r = call("GET", "/api/admin/users/" + std::to_string(account) + "/qmc-log?limit=1", nullptr, token);
    return r.body["summary"]["total"].get<std::int64_t>();
  }
};

TEST_F(AdminBooks, PagesFollowTheCursorUnderTheFilters) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  const std::string u = "/api/admin/users/1001/";
  // Every page under every filter: each entry once, newest first, and the
  // last page without a cursor.
  for (const char* filter : {"", "&kind=use", "&kind=acquire&world=w1", "&from=2000-01-01&to=2100-01-01"}) {
    SCOPED_TRACE(filter);
    std::vector<std::string> ids;
    std::uint64_t before = 0;
    std::int64_t total = -1;
    // The cap ends the walk even if the cursor never reaches 0. At 7 entries a page it covers 70;
    // a longer book would fail the size check below.
    for (int page = 0; page < 10; ++page) {
      auto r = call("GET", u + "item-log?limit=7" + std::string(filter) + (before ? "&before=" + std::to_string(before) : ""),
                    nullptr, sigrid);
      ASSERT_EQ(r.status, 200) << r.raw;
      if (total < 0) total = r.body["total"];
      EXPECT_EQ(r.body["total"], total);  // the whole match, whatever the page
      for (auto& e : r.body["entries"]) ids.push_back(e["id"]);
      before = r.body["next"];
      if (!before) break;
    }
    // As many ids as the total, and no id twice, together show that paging neither skips nor
    // repeats an entry.
    EXPECT_EQ(static_cast<std::int64_t>(ids.size()), total);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  }
  // The chain: each entry names its predecessor's hash.
  auto all = call("GET", u + "billing-log?limit=50", nullptr, sigrid).body["entries"];
  // Pages run newest first, so an entry's predecessor is the next one in the list. The limit of 50
  // brings the whole book, down to its first entry, in one page.
  ASSERT_EQ(all.size(), 6u);
  for (std::size_t i = 0; i + 1 < all.size(); ++i) EXPECT_EQ(all[i]["prev"], all[i + 1]["hash"]);
  EXPECT_EQ(all.back()["prev"], "");
  for (const char* bad : {"from=2026-13-01", "to=yesterday", "from=2026-1-01"})
    EXPECT_EQ(call("GET", u + "qmc-log?" + std::string(bad), nullptr, sigrid).status, 400) << bad;
  EXPECT_EQ(call("GET", "/api/admin/billing-entry/" + std::string(all[0]["id"]), nullptr, sigrid).status, 200);
  // An item id under the billing area, a number no entry has, and a prefixed id where the QMC book
  // takes bare numbers all end in a 404.
  for (const char* bad : {"/api/admin/billing-entry/I-3", "/api/admin/item-entry/999999", "/api/admin/qmc-entry/B-1"})
    EXPECT_EQ(call("GET", bad, nullptr, sigrid).status, 404) << bad;
}

TEST_F(AdminBooks, ModeratorsReadNoBooksAndRefusalsChangeNothing) {
  std::string moss = tokenOf("moss", kMossPassword, kMossSecret);
  for (const char* path : {"/api/admin/users/1001/item-log", "/api/admin/item-entry/I-1", "/api/admin/users/1001/audit"})
    EXPECT_EQ(call("GET", path, nullptr, moss).status, 403) << path;

  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  const std::string u = "/api/admin/users/1001/";
  // The total is counted before paging, so it would grow with any entry a refused hold had
  // written.
  auto count = [&] { return call("GET", u + "billing-log", nullptr, sigrid).body["total"].get<std::int64_t>(); };
  const std::int64_t before = count();
  // The first reason has four characters once trimmed, the second body sends text for the flag,
  // and the third leaves the flag out.
  for (const json& body : {json{{"on", true}, {"reason", " abcd "}}, json{{"on", "yes"}, {"reason", "long enough"}},
                           json{{"reason", "long enough"}}}) {
    EXPECT_EQ(post(u + "hold", body, sigrid).status, 400) << body.dump();
  }
  EXPECT_EQ(count(), before);
  EXPECT_FALSE(call("GET", u + "billing-log", nullptr, sigrid).body["on_hold"]);
  // A permanent grant takes no months, 13 and 0 lie just outside 1 to 12, and "forever" is not a
  // mode.
  for (const json& body : {json{{"mode", "permanent"}, {"months", 3}}, json{{"mode", "months"}, {"months", 13}},
                           json{{"mode", "months"}, {"months", 0}}, json{{"mode", "forever"}}}) {
    EXPECT_EQ(post(u + "membership", body, sigrid).status, 400) << body.dump();
  }
  // The account has no membership of its own, so an active one here would come from a refused
  // grant.
  EXPECT_FALSE(call("GET", "/api/admin/users/1001", nullptr, sigrid).body["user"]["membership"]["active"]);
}

TEST_F(AdminBooks, ReleasingAReferralPaysBothSides) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  // Read before the release, so the test rests on the change of 500 and not on the seeded
  // balances.
  const std::int64_t nomad = qmcOf(sigrid, 1009), mira = qmcOf(sigrid, 1003);
  auto r = post("/api/admin/referrals/1009/decide", {{"action", "release"}, {"note", "checked"}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(qmcOf(sigrid, 1009), nomad + 500);
  EXPECT_EQ(qmcOf(sigrid, 1003), mira + 500);
  // Once: a second release is refused and pays nothing.
  EXPECT_EQ(post("/api/admin/referrals/1009/decide", {{"action", "release"}, {"note", ""}}, sigrid).status, 409);
  EXPECT_EQ(qmcOf(sigrid, 1009), nomad + 500);
}

TEST_F(AdminBooks, PayNowPaysEveryMemberAndLogsEachPayment) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  auto doc = [&] { return call("GET", "/api/admin/premium/member-rewards", nullptr, sigrid).body; };
  // Makes 1001 a member, so that there is someone to pay. It comes before the log size and the
  // balances are read, so only the effects of pay_now are compared.
  ASSERT_EQ(post("/api/admin/users/1001/membership", {{"mode", "months"}, {"months", 1}}, sigrid).status, 200);
  const std::size_t logged = doc()["log"].size();
  std::map<std::uint64_t, std::int64_t> before;
  for (std::uint64_t id : {1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009}) before[id] = qmcOf(sigrid, id);
  auto r = post("/api/admin/premium/member-deals", {{"op", "pay_now"}, {"id", "d3"}}, sigrid);  // 1000 QMC
  ASSERT_EQ(r.status, 200) << r.raw;
  const json after = doc();
  json deal;
  for (const json& d : after["deals"])
    if (d["id"] == "d3") deal = d;
  ASSERT_TRUE(deal["done"]);
  const json log = after["log"];
  ASSERT_GT(log.size(), logged);  // ada among them
  EXPECT_EQ(deal["paid"], log.size() - logged);
  // New payments are appended, so the entries from logged on belong to this deal.
  for (std::size_t i = logged; i < log.size(); ++i) {
    SCOPED_TRACE(log[i].dump());
    EXPECT_EQ(log[i]["what"], "deal Winter feast");
    const std::uint64_t id = log[i]["account"];
    // The deal may pay accounts outside the nine read above, whose earlier balance is not known.
    // For the nine, the sum fits only if each was paid once.
    if (before.contains(id)) EXPECT_EQ(qmcOf(sigrid, id), before[id] + log[i]["qmc"].get<std::int64_t>());
    // "cut" has to be true exactly when a member got less than the whole deal: under 1000 QMC or
    // no banner.
    EXPECT_EQ(log[i]["qmc"].get<std::int64_t>() < 1000 || log[i]["items"].value("golden_banner", 0) < 1, log[i]["cut"]);
  }
}

TEST_F(AdminBooks, TheReportsPdfChecksItsDates) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  const std::string u = "/api/admin/users/1001/premium-report.pdf";
  // The last query has a good start and a bad end, so it passes only if both dates are checked.
  for (const char* bad : {"?from=2026-13-01", "?to=yesterday", "?from=2026-01-01&to=2026-1-5"}) {
    auto r = call("GET", u + bad, nullptr, sigrid);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body.value("error", ""), "bad_date") << bad;
  }
  EXPECT_EQ(call("GET", u + "?from=2026-01-01&to=2026-02-01", nullptr, sigrid).status, 200);
  EXPECT_EQ(call("GET", u, nullptr, sigrid).status, 200);
  // For an unknown account accountBooks passes the request on without reading the dates, so the
  // answer is 404 and not 400.
  EXPECT_EQ(call("GET", "/api/admin/users/999999/premium-report.pdf?from=x", nullptr, sigrid).status, 404);
}

// A field the route does not know, or one of another kind, is refused as
// "bad_request" before anything changes, on every billing write.
TEST_F(AdminBooks, EveryBillingWriteRefusesAFieldItDoesNotKnow) {
  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  struct Case {
    const char* path;
    json body;
    const char* field;
  };
  // Rows are of two sorts: a field the route does not take, or a known one with a value of the
  // wrong kind, such as the text "3" for refund_limit. The hold row would be accepted without its
  // "until", so the extra field alone has to stop it.
  const Case cases[] = {
      {"/api/admin/billing/settings", {{"refund_limit", 3}, {"refund_window_days", 30}, {"phone_sales", "all"}, {"extra", 1}}, "extra"},
      {"/api/admin/billing/settings", {{"refund_limit", "3"}, {"refund_window_days", 30}, {"phone_sales", "all"}}, "refund_limit"},
      {"/api/admin/billing/xsolla", {{"clear", true}, {"why", "x"}}, "why"},
      {"/api/admin/billing/xsolla", {{"merchant_id", 5}}, "merchant_id"},
      {"/api/admin/billing/processors/xsolla/test", {{"now", true}}, "now"},
      {"/api/admin/billing/switch", {{"client", "pc"}, {"processor", "xsolla"}, {"off", "yes"}}, "off"},
      {"/api/admin/premium/free-months", {{"enabled", true}, {"day_minutes", 30}, {"month_days", 20}, {"cap_months", 3}, {"bonus", 1}}, "bonus"},
      {"/api/admin/premium/member-rewards", {{"enabled", 1}, {"levels", json::object()}}, "enabled"},
      {"/api/admin/premium/member-deals", {{"op", "pay_now"}, {"id", "d3"}, {"twice", true}}, "twice"},
      {"/api/admin/premium/member-deals", {{"op", "pay_now"}, {"id", 3}}, "id"},
      {"/api/admin/referrals/threshold", {{"n", "5"}}, "n"},
      {"/api/admin/referrals/1009/decide", {{"action", "release"}, {"note", "x"}, {"qmc", 900}}, "qmc"},
      {"/api/admin/review-list/decide", {{"kind", "device"}, {"value", "a1b2c3d4e5f6a7b8c9d0"}, {"status", 2}}, "status"},
      {"/api/admin/reviewers", {{"username", "store_review"}, {"password", "a long password here"}, {"role", "admin"}}, "role"},
      {"/api/admin/email-templates", {{"game_name", "Q"}, {"colour", "red"}}, "colour"},
      {"/api/admin/email-templates/preview", {{"kind", "welcome"}, {"settings", "all"}}, "settings"},
      {"/api/admin/users/1001/hold", {{"on", true}, {"reason", "long enough"}, {"until", 5}}, "until"},
      {"/api/admin/users/1001/membership", {{"mode", "months"}, {"months", "3"}}, "months"},
      {"/api/admin/users/1001/membership/remove", {{"all", true}}, "all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.body.dump());
    auto r = post(c.path, c.body, sigrid);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_EQ(r.body.value("error", ""), "bad_request");
    EXPECT_EQ(r.body.value("field", ""), c.field);
  }
  // The table holds refusals only, so the list of writes has to be empty, and the hold row must
  // not have put the account on hold.
  EXPECT_EQ(call("GET", "/__peer/admin/writes").body, json::array());
  EXPECT_FALSE(call("GET", "/api/admin/users/1001/billing-log", nullptr, sigrid).body["on_hold"]);
}

}  // namespace
}  // namespace qm::peer
