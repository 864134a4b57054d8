// An account's books as staff read them: paging by cursor under filters,
// the rights they need, and the hold and membership refusals that change
// nothing.
#include "peer_testing.h"

namespace qm::peer {
namespace {

class AdminBooks : public PeerTest {};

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
    EXPECT_EQ(static_cast<std::int64_t>(ids.size()), total);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  }
  // The chain: each entry names its predecessor's hash.
  auto all = call("GET", u + "billing-log?limit=50", nullptr, sigrid).body["entries"];
  ASSERT_EQ(all.size(), 6u);
  for (std::size_t i = 0; i + 1 < all.size(); ++i) EXPECT_EQ(all[i]["prev"], all[i + 1]["hash"]);
  EXPECT_EQ(all.back()["prev"], "");
  for (const char* bad : {"from=2026-13-01", "to=yesterday", "from=2026-1-01"})
    EXPECT_EQ(call("GET", u + "qmc-log?" + std::string(bad), nullptr, sigrid).status, 400) << bad;
  EXPECT_EQ(call("GET", "/api/admin/billing-entry/" + std::string(all[0]["id"]), nullptr, sigrid).status, 200);
  for (const char* bad : {"/api/admin/billing-entry/I-3", "/api/admin/item-entry/999999", "/api/admin/qmc-entry/B-1"})
    EXPECT_EQ(call("GET", bad, nullptr, sigrid).status, 404) << bad;
}

TEST_F(AdminBooks, ModeratorsReadNoBooksAndRefusalsChangeNothing) {
  std::string moss = tokenOf("moss", kMossPassword, kMossSecret);
  for (const char* path : {"/api/admin/users/1001/item-log", "/api/admin/item-entry/I-1", "/api/admin/users/1001/audit"})
    EXPECT_EQ(call("GET", path, nullptr, moss).status, 403) << path;

  std::string sigrid = tokenOf("sigrid", kSigridPassword, kSigridSecret);
  const std::string u = "/api/admin/users/1001/";
  auto count = [&] { return call("GET", u + "billing-log", nullptr, sigrid).body["total"].get<std::int64_t>(); };
  const std::int64_t before = count();
  for (const json& body : {json{{"on", true}, {"reason", " abcd "}}, json{{"on", "yes"}, {"reason", "long enough"}},
                           json{{"reason", "long enough"}}}) {
    EXPECT_EQ(post(u + "hold", body, sigrid).status, 400) << body.dump();
  }
  EXPECT_EQ(count(), before);
  EXPECT_FALSE(call("GET", u + "billing-log", nullptr, sigrid).body["on_hold"]);
  for (const json& body : {json{{"mode", "permanent"}, {"months", 3}}, json{{"mode", "months"}, {"months", 13}},
                           json{{"mode", "months"}, {"months", 0}}, json{{"mode", "forever"}}}) {
    EXPECT_EQ(post(u + "membership", body, sigrid).status, 400) << body.dump();
  }
  EXPECT_FALSE(call("GET", "/api/admin/users/1001", nullptr, sigrid).body["user"]["membership"]["active"]);
}

}  // namespace
}  // namespace qm::peer
