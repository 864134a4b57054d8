#include "core/auth/settings.h"

#include <httplib.h>

#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/auth/client.h"
#include "core/auth/credential.h"
#include "core/auth/testing_server.h"

namespace qm::auth {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using fixture::peer;
using fixture::ctx;


// The comparison is case-sensitive, so "Active" does not count, and a null pointer is answered
// with false rather than dereferenced.
TEST(Vacation, ActiveOnlyForExactlyActive) {
  Vacation v;
  EXPECT_FALSE(Active(nullptr));
  v.State = "active";
  EXPECT_TRUE(Active(&v));
  v.State = "Active";
  EXPECT_FALSE(Active(&v));
}

// The GET reply is the bare vacation record, while request and cancel wrap it in a "vacation"
// member; the one test covers both shapes.
TEST(Vacation, GetRequestAndCancel) {
  peer ls;
  // 9007199254740993 is 2^53 + 1, which a double cannot hold: a detour through floating point
  // would give 9007199254740992. Seeing the exact number afterwards shows that times stay 64-bit
  // integers all the way. The strings and numbers mixed into "history" and "log" check that a
  // stray element does not spoil the rest.
  ls.answer("GET /api/vacation", 200,
            R"({"state":"none","now_ms":9007199254740993,"min_start_ms":2,"can_request":true,"min_days":2,)"
            R"("max_days":30,"cool_days_per_day":3,"cool_max_days":90,"cooldown_end_ms":9007199254740995,)"
            R"("link_expires_at":7,"history":[{"started_at":1,"ended_at":2,"ended_by":"staff"},"junk"],)"
            R"("log":[{"at":9007199254740993,"text":"asked"},3,{"text":"end moved by sigrid"}]})");
  ls.answer("POST /api/vacation/request", 200, R"({"vacation":{"state":"requested","days":7}})");
  ls.answer("POST /api/vacation/cancel", 200, R"({"vacation":{"state":"none"}})");
  Client c = ls.client();

  auto v = c.GetVacation(ctx(), "tok");
  ASSERT_TRUE(v.has_value()) << v.error().text();
  EXPECT_EQ(v->NowMS, 9007199254740993);
  EXPECT_EQ(v->CooldownEnd, 9007199254740995);
  EXPECT_EQ(v->ExpiresAt, 7);
  EXPECT_EQ(v->CoolPerDay, 3);
  EXPECT_TRUE(v->CanRequest);
  // "junk" is dropped, so only the one real span remains.
  ASSERT_EQ(v->History.size(), 1u);
  EXPECT_EQ(v->History[0].EndedBy, "staff");
  ASSERT_EQ(v->Log.size(), 2u);  // a line that is not an object is skipped
  EXPECT_EQ(v->Log[0].At, 9007199254740993);
  EXPECT_EQ(v->Log[1].Text, "end moved by sigrid");
  // The second log line has no "at", so the field keeps its zero default and the line is still
  // kept.
  EXPECT_EQ(v->Log[1].At, 0);

  auto r = c.RequestVacation(ctx(), "tok", 9007199254740993, 7);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->State, "requested");
  EXPECT_EQ(r->Days, 7);
  EXPECT_EQ(c.CancelVacation(ctx(), "tok")->State, "none");

  auto req = ls.to("/api/vacation/request").at(0);
  EXPECT_EQ(req.auth, "Bearer tok");
  // The start time must also survive the outgoing direction; it is read as int64_t so that the
  // comparison itself stays exact.
  EXPECT_EQ(req.body["start_ms"].get<int64_t>(), 9007199254740993);
  EXPECT_EQ(req.body["days"], 7);
  // Cancelling needs no arguments, and the recorded body is null.
  EXPECT_TRUE(ls.to("/api/vacation/cancel").at(0).body.is_null());
  EXPECT_EQ(ls.to("/api/vacation").at(0).method, "GET");
}

TEST(TestAccounts, ListSwitchDeleteAndMake) {
  peer ls;
  // 4294967295 is the largest uint32_t. The second entry's -1 would turn into that same number if
  // it were merely cast, so the two entries together tell a range check from a wrap.
  ls.answer("GET /api/test-accounts", 200,
            R"({"accounts":[{"ID":4294967295,"Username":"t1","CreatedMS":9007199254740993},{"ID":-1}],"max":3})");
  ls.answer("POST /api/test-accounts/42/switch", 200, R"({"token":"test-tok"})");
  ls.answer("POST /api/test-accounts/42/delete", 200, "{}");
  ls.answer("POST /api/test-accounts", 200, "{}");
  Client c = ls.client();

  auto l = c.TestAccounts(ctx(), "tok");
  ASSERT_TRUE(l.has_value()) << l.error().text();
  ASSERT_EQ(l->Accounts.size(), 2u);
  EXPECT_EQ(l->Accounts[0].ID, 4294967295u);
  EXPECT_EQ(l->Accounts[0].Username, "t1");
  EXPECT_EQ(l->Accounts[0].CreatedMS, 9007199254740993);
  EXPECT_EQ(l->Accounts[1].ID, 0u);  // out of range: the zero value, never wrapped
  EXPECT_EQ(l->Max, 3);

  EXPECT_EQ(c.SwitchTestAccount(ctx(), "tok", 42).value_or(""), "test-tok");
  EXPECT_TRUE(c.DeleteTestAccount(ctx(), "tok", 42).has_value());
  EXPECT_TRUE(c.MakeTestAccount(ctx(), "tok", "t2").has_value());
  EXPECT_EQ(ls.to("/api/test-accounts/42/switch").at(0).auth, "Bearer tok");
  EXPECT_EQ(ls.to("/api/test-accounts/42/delete").size(), 1u);
  // Listing and creating share this path, so the list holds the earlier GET as well; back() picks
  // the creation.
  auto mk = ls.to("/api/test-accounts");
  EXPECT_EQ(mk.back().method, "POST");
  EXPECT_EQ(mk.back().body, json({{"username", "t2"}}));

  // A second answer for the same method and path replaces the first, which turns the call that
  // just succeeded into a refusal.
  ls.answer("POST /api/test-accounts", 403, R"({"error":"limit","message":"Too many."})");
  auto r = c.MakeTestAccount(ctx(), "tok", "t3");
  ASSERT_FALSE(r.has_value());
  // A refusal by the server carries its API error, with the code from the body; the ASSERT stops
  // the test before the next line could dereference null.
  ASSERT_NE(r.error().api(), nullptr);
  EXPECT_EQ(r.error().api()->Code, "limit");
}

// Met and Paid get different values in the reply, so that reading one in place of the other would
// fail.
TEST(Referral, DecodesTheView) {
  peer ls;
  ls.answer("GET /api/account/referral", 200,
            R"({"code":"ABC","link":"https://x/r/ABC","reward_qmc":500,"castles":3,"active_days":7,"member_days":14,)"
            R"("referrals":[{"username":"bob","joined_ms":9007199254740993,"met":true,"paid":false}]})");
  auto r = ls.client().Referral(ctx(), "tok");
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->Code, "ABC");
  EXPECT_EQ(r->RewardQMC, 500);
  EXPECT_EQ(r->MemberDays, 14);
  ASSERT_EQ(r->Referrals.size(), 1u);
  EXPECT_EQ(r->Referrals[0].JoinedMS, 9007199254740993);
  EXPECT_TRUE(r->Referrals[0].Met);
  EXPECT_FALSE(r->Referrals[0].Paid);
}

TEST(Notifications, ChannelsFallBackFromWorldToTypesToInGame) {
  NotifyPrefs p;
  p.Types["attack"] = {true, true, true};
  p.Worlds["w1"]["attack"] = {false, false, true};
  // NotifyChannels has no equality operator, so the three flags are compared by hand, in the order
  // e-mail, in-game, push.
  auto eq = [](NotifyChannels a, NotifyChannels b) {
    return a.Email == b.Email && a.InGame == b.InGame && a.Push == b.Push;
  };
  // The world's entry replaces the general one as a whole: the flags are not merged, or e-mail and
  // in-game would come out true here.
  EXPECT_TRUE(eq(p.Channels("w1", "attack"), {false, false, true}));
  EXPECT_TRUE(eq(p.Channels("w2", "attack"), {true, true, true}));
  // World w1 has an entry, but not for "trade", and Types has none either, so the last fallback
  // applies.
  EXPECT_TRUE(eq(p.Channels("w1", "trade"), {false, true, false}));
}

TEST(Notifications, GetAndSetLeaveOutEmptyWorldsAndAddress) {
  peer ls;
  // One view answers both the GET and the POST. It fills "worlds" and "mail_to", so that the
  // preferences read here can be sent back further down.
  const char* view =
      R"({"prefs":{"email":true,"new_worlds":true,"gap_minutes":30,"types":{"attack":{"email":true,"in_game":true}},)"
      R"("worlds":{"w1":{"attack":{"push":true}}},"mail_to":"main"},"email_ok":false,"email_why":"bounced",)"
      R"("types":["attack","trade"],"gaps":[0,30,60],"addresses":[{"key":"main","label":"Main","email":"a@x","chosen":true}]})";
  ls.answer("GET /api/account/notifications", 200, view);
  ls.answer("POST /api/account/notifications", 200, view);
  Client c = ls.client();

  auto v = c.GetNotifications(ctx(), "tok");
  ASSERT_TRUE(v.has_value()) << v.error().text();
  EXPECT_EQ(v->Prefs.GapMinutes, 30);
  EXPECT_TRUE(v->Prefs.Types.at("attack").Email);
  EXPECT_TRUE(v->Prefs.Worlds.at("w1").at("attack").Push);
  EXPECT_EQ(v->Prefs.MailTo, "main");
  EXPECT_EQ(v->EmailWhy, "bounced");
  EXPECT_EQ(v->Gaps, (std::vector<int>{0, 30, 60}));
  ASSERT_EQ(v->Addresses.size(), 1u);
  EXPECT_TRUE(v->Addresses[0].Chosen);

  // Worlds and MailTo stay empty. The expected body has neither key, yet still spells out
  // "new_worlds" as false: only those two are left out, not every default.
  NotifyPrefs plain;
  plain.Email = true;
  plain.GapMinutes = 60;
  plain.Types["trade"] = {false, true, true};
  ASSERT_TRUE(c.SetNotifications(ctx(), "tok", plain).has_value());
  EXPECT_EQ(ls.to("/api/account/notifications").back().body,
            json({{"email", true},
                  {"new_worlds", false},
                  {"gap_minutes", 60},
                  {"types", {{"trade", {{"email", false}, {"in_game", true}, {"push", true}}}}}}));

  // Sending back what was read keeps the world entry and the chosen address, so a read, change and
  // save does not lose them.
  ASSERT_TRUE(c.SetNotifications(ctx(), "tok", v->Prefs).has_value());
  json full = ls.to("/api/account/notifications").back().body;
  EXPECT_EQ(full["mail_to"], "main");
  EXPECT_EQ(full["worlds"]["w1"]["attack"]["push"], true);
}

TEST(PushAndPrefs, RequestsAndReplies) {
  peer ls;
  ls.answer("POST /api/account/push/test", 200, R"({"sent":1,"failed":2,"dropped":3,"scheduled":4})");
  ls.answer("POST /api/account/push/register", 200, "{}");
  ls.answer("GET /api/account/prefs", 200, R"({"time_mode":"local","time_zone":"Europe/Oslo","clock":"24"})");
  ls.answer("POST /api/account/prefs", 200, R"({"time_mode":"server","time_zone":"UTC","clock":"12"})");
  Client c = ls.client();

  auto t = c.PushTest(ctx(), "tok", 5);
  ASSERT_TRUE(t.has_value()) << t.error().text();
  // Each counter gets its own decimal digit: 1 + 2*10 + 3*100 + 4*1000 = 4321. Swapping any two
  // fields changes the sum.
  EXPECT_EQ(t->Sent + t->Failed * 10 + t->Dropped * 100 + t->Scheduled * 1000, 4321);
  EXPECT_EQ(ls.to("/api/account/push/test").at(0).body, json({{"delay", 5}}));
  ASSERT_TRUE(c.PushRegister(ctx(), "tok", "android", "push-tok").has_value());
  EXPECT_EQ(ls.to("/api/account/push/register").at(0).body, json({{"platform", "android"}, {"token", "push-tok"}}));

  auto p = c.GetPrefs(ctx(), "tok");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->TimeZone, "Europe/Oslo");
  auto stored = c.SetPrefs(ctx(), "tok", Prefs{"server", "UTC", "12"});
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->Clock, "12");
  // The GET above went to the same path, so the stored request is the last one.
  auto sent = ls.to("/api/account/prefs").back();
  EXPECT_EQ(sent.auth, "Bearer tok");
  EXPECT_EQ(sent.body, json({{"time_mode", "server"}, {"time_zone", "UTC"}, {"clock", "12"}}));
}

TEST(ClientState, ReadsRawValuesAndWritesOnlyWhatIsGiven) {
  peer ls;
  // One value is an object and one an integer above 2^53; both must come back as their JSON text,
  // the number digit for digit.
  ls.answer("GET /api/account/clientstate", 200, R"({"state":{"ui":{"zoom":2},"n":9007199254740993}})");
  ls.answer("POST /api/account/clientstate", 200, "{}");
  Client c = ls.client();

  auto s = c.ClientState(ctx(), "tok");
  ASSERT_TRUE(s.has_value()) << s.error().text();
  EXPECT_EQ(s->at("ui"), R"({"zoom":2})");
  EXPECT_EQ(s->at("n"), "9007199254740993");

  // A null "state" means nothing is mirrored: the call succeeds with an empty map instead of
  // failing.
  ls.answer("GET /api/account/clientstate", 200, R"({"state":null})");
  auto empty = c.ClientState(ctx(), "tok");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  ASSERT_TRUE(c.SetClientState(ctx(), "tok", {{"ui", R"({"zoom":3})"}}, {}).has_value());
  ASSERT_TRUE(c.SetClientState(ctx(), "tok", {}, {"old"}).has_value());
  auto sent = ls.to("/api/account/clientstate");
  // Two reads and two writes make four requests, so the writes are at indexes 2 and 3.
  ASSERT_EQ(sent.size(), 4u);
  // The text {"zoom":3} arrives as a nested object, not as a quoted string, and there is no
  // "delete" key when nothing is to be deleted.
  EXPECT_EQ(sent[2].body, json({{"set", {{"ui", {{"zoom", 3}}}}}}));
  EXPECT_EQ(sent[3].body, json({{"delete", {"old"}}}));

  // Values are given as JSON text, so one that does not parse is refused on this side; the request
  // count must stay at four.
  auto bad = c.SetClientState(ctx(), "tok", {{"ui", "{not json"}}, {});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(ls.to("/api/account/clientstate").size(), 4u);  // nothing sent
}

}  // namespace
}  // namespace qm::auth
