// The multi-account watch: refused writes change nothing, decisions act on
// the case's own tags and holds, a device banned from a profile is a ban
// like the others, and only full staff rights reach it.
#include "peer_testing.h"

namespace qm::peer {
namespace {

class AdminWatch : public SigridPeerTest {
 protected:
  void SetUp() override {
    SigridPeerTest::SetUp();
    moss = tokenOf("moss", kMossPassword, kMossSecret);
  }
  json state() {
    return {{"cases", call("GET", "/api/admin/watch/cases?state=all", nullptr, sigrid).body},
            {"bans", call("GET", "/api/admin/watch/bans", nullptr, sigrid).body},
            {"grants", call("GET", "/api/admin/watch/grants", nullptr, sigrid).body},
            {"bot", call("GET", "/api/admin/watch/bot", nullptr, sigrid).body},
            {"settings", call("GET", "/api/admin/watch/settings", nullptr, sigrid).body}};
  }
  std::string moss;
};

TEST_F(AdminWatch, RefusedWritesChangeNothing) {
  const json before = state();
  json bot = before["bot"]["settings"];
  bot["points"] = 4.5;
  json settings = before["settings"];
  settings.erase("busy_address");
  struct Case {
    const std::string* who;
    const char* path;
    json body;
    int status;
    const char* code;
  } cases[] = {
      {&moss, "/api/admin/watch/cases/12/decide", {{"action", "clear"}, {"note", "a moderator"}}, 403, "forbidden"},
      {&sigrid, "/api/admin/watch/cases/12/decide", {{"action", "clear"}, {"note", " abcd "}}, 400, "note_required"},
      {&sigrid, "/api/admin/watch/cases/12/decide", {{"action", "purge"}, {"note", "not a decision"}}, 400, "bad_action"},
      {&sigrid, "/api/admin/watch/cases/12/decide", {{"action", "ban_ip"}, {"note", "not an address"}}, 400, "no_address"},
      {&sigrid, "/api/admin/watch/cases/11/decide", {{"action", "ban_ip"}, {"note", "a week"}, {"days", 0}}, 400, "bad_days"},
      {&sigrid, "/api/admin/watch/cases/4/decide", {{"action", "ban_ip"}, {"note", "no ip tag"}}, 400, "no_address"},
      {&sigrid, "/api/admin/watch/cases/5/decide", {{"action", "keep"}, {"note", "decided already"}}, 409, "decided"},
      {&sigrid, "/api/admin/watch/cases/99/decide", {{"action", "keep"}, {"note", "no such case"}}, 404, "no_case"},
      {&sigrid, "/api/admin/watch/bans/lift", {{"tag", "hw:nothing"}}, 404, "not_banned"},
      {&sigrid, "/api/admin/watch/grants", {{"tag", "mac:12"}, {"extra", 1}, {"reason", "an odd kind"}}, 400, "bad_tag"},
      {&sigrid, "/api/admin/watch/grants", {{"address", "1.2.3.4"}, {"extra", 101}, {"reason", "too many"}}, 400, "bad_extra"},
      {&sigrid, "/api/admin/watch/grants", {{"address", "1.2.3.4"}, {"extra", 1}, {"reason", "abcd"}}, 400, "reason_required"},
      {&sigrid, "/api/admin/watch/bot", {{"mode", "pause"}}, 400, "bad_mode"},
      {&sigrid, "/api/admin/watch/bot", bot, 400, "bad_request"},  // a fraction is not a whole number
      {&sigrid, "/api/admin/watch/settings", settings, 400, "bad_number"},
  };
  for (auto& c : cases) {
    auto r = call("POST", c.path, c.body, *c.who);
    EXPECT_EQ(r.status, c.status) << c.path << " " << c.body.dump();
    EXPECT_EQ(r.body["error"], c.code) << c.path << " " << c.body.dump();
  }
  EXPECT_EQ(state(), before);
  EXPECT_EQ(call("GET", "/api/admin/watch/cases", nullptr, moss).status, 403);
}

TEST_F(AdminWatch, DecisionsActOnTheCasesTagsAndHolds) {
  auto r = call("POST", "/api/admin/watch/cases/11/decide", {{"action", "ban_ip"}, {"note", "a bot farm"}, {"days", 2}},
                sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  json bans = call("GET", "/api/admin/watch/bans", nullptr, sigrid).body["bans"];
  ASSERT_EQ(bans.back()["tag"], "5b2e8d41c7a09f36");
  EXPECT_EQ(bans.back()["by_name"], "sigrid");
  EXPECT_GT(bans.back()["until"].get<std::int64_t>(), 0);
  // The address's lookup names the ban now.
  auto look = call("GET", "/api/admin/watch/lookup?ip=203.0.113.7", nullptr, sigrid);
  EXPECT_EQ(look.body["ban"]["reason"], "a bot farm");

  EXPECT_EQ(login("held", "held accounts wait").status, 403);
  ASSERT_EQ(call("POST", "/api/admin/watch/cases/12/decide", {{"action", "clear"}, {"note", "a family PC"}}, sigrid).status,
            200);
  json cases = call("GET", "/api/admin/watch/cases?state=all", nullptr, sigrid).body;
  for (auto& c : cases["cases"])
    if (c["id"] == 12) {
      EXPECT_EQ(c["state"], "cleared");
      for (auto& a : c["accounts"]) EXPECT_EQ(a["held"], false);
    }
  EXPECT_EQ(cases["open_red"], 0);
  // held's own hold went with it: it signs in now.
  EXPECT_EQ(login("held", "held accounts wait").status, 200);

  // A grant of 0 takes one away.
  ASSERT_EQ(call("POST", "/api/admin/watch/grants", {{"tag", "hw:abc"}, {"extra", 0}, {"reason", "not needed"}}, sigrid)
                .status,
            200);
  EXPECT_EQ(call("GET", "/api/admin/watch/grants", nullptr, sigrid).body["grants"].size(), 3u);
}

// A device banned from an account's profile is in the register: listed with
// the bans of devices and addresses and lifted there, which the profile's
// records then show.
TEST_F(AdminWatch, ADeviceBannedFromAProfileIsListedAndLifted) {
  const std::size_t before = call("GET", "/api/admin/watch/bans", nullptr, sigrid).body["bans"].size();
  auto r = call("POST", "/api/admin/users/1001/watch/ban-device", {{"reason", "sells accounts"}}, sigrid);
  ASSERT_EQ(r.status, 200) << r.raw;
  const json bans = call("GET", "/api/admin/watch/bans", nullptr, sigrid).body["bans"];
  ASSERT_EQ(bans.size(), before + 2) << bans;  // the machine and the device file, not the address
  json kinds = json::array();
  for (std::size_t i = before; i < bans.size(); ++i) {
    kinds.push_back(bans[i]["kind"].get<std::string>() + ":" + bans[i]["tag"].get<std::string>());
    EXPECT_EQ(bans[i]["by_name"], "sigrid");
    EXPECT_EQ(bans[i]["reason"], "sells accounts");
  }
  EXPECT_EQ(kinds, (json{"hw:9f3ac1d27be04a55", "dev:b7e2"}));

  ASSERT_EQ(call("POST", "/api/admin/watch/bans/lift", {{"tag", "hw:9f3ac1d27be04a55"}}, sigrid).status, 200);
  ASSERT_EQ(call("POST", "/api/admin/watch/bans/lift", {{"tag", "dev:b7e2"}}, sigrid).status, 200);
  EXPECT_EQ(call("GET", "/api/admin/watch/bans", nullptr, sigrid).body["bans"].size(), before);
  const json watch = call("GET", "/api/admin/users/1001/watch", nullptr, sigrid).body;
  for (const json& rec : watch["records"]) EXPECT_FALSE(rec.value("banned", false)) << rec;
  // Lifted, the device can be banned from the profile again.
  EXPECT_EQ(call("POST", "/api/admin/users/1001/watch/ban-device", {{"reason", "again, sadly"}}, sigrid).status, 200);
}

// Only an address can have been seen from: anything else is refused, not
// answered as an address with no activity.
TEST_F(AdminWatch, ALookupTakesOnlyAnAddress) {
  const struct {
    const char* ip;
    int status;
  } cases[] = {{"not-an-ip", 400}, {"999.1.1.1", 400}, {"203.0.113", 400}, {"203.0.113.7", 200}, {"2001:db8::1", 200}};
  for (const auto& c : cases)
    for (const char* what : {"lookup", "activity"}) {
      auto r = call("GET", std::string("/api/admin/watch/") + what + "?ip=" + c.ip, nullptr, sigrid);
      EXPECT_EQ(r.status, c.status) << what << " " << c.ip << ": " << r.raw;
      if (c.status == 400) {
        EXPECT_EQ(r.body.value("error", ""), "bad_ip") << c.ip;
      }
    }
}

}  // namespace
}  // namespace qm::peer
