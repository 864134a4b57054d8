/*
 * Checks the account mirror in two parts: plain tests of how settings become key and JSON pairs
 * and come back, then tests against a local peer server that run the whole path of fetch, apply,
 * save and push. The peer tests judge by three things: the settings file in StateDir, the state
 * the server holds, and the POST requests it recorded. They sign in first, then call syncNow,
 * which installs the push hook, and only then save changes. Pushes run in the background, so a
 * test waits for idle before it looks at the server.
 */
#include "internal/desk/shell/acctstate.h"

#include <gtest/gtest.h>

#include "core/auth/settings.h"
#include "internal/desk/shell/peer_testing.h"
#include "internal/desk/shell/settings.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(AcctEntries, CarryTheMirroredFieldsOnlyAndDropOverlongKeys) {
  prefs p;
  p.Language = "de";
  p.BuildHidden = true;  // stays on the machine
  p.Audio = {{"music", 10}};
  p.ChatAlertsOff = {{"zone", true}};
  p.Overlays = {{"roads", {true, ""}}, {"soil", {false, "#aabbcc"}}};
  p.DMClosed = {{"dm:bob", 12}};
  p.EventsSeen = {{"w|a|1", -5}};
  // "welcome_seen/" is 13 bytes: entries of 107 and 108 bytes make keys of 120 and 121.
  p.WelcomeSeen = {{std::string(107, 'a'), "h"}, {std::string(108, 'b'), "h"}};
  acctState m = acctEntries(p);
  // Values are JSON text, so a string keeps its quotes: the text de is stored as five characters
  // less one, and an empty string as two quotes, not as nothing.
  EXPECT_EQ(m["language"], R"("de")");
  EXPECT_EQ(m["chat_tabs"], "[]") << "an absent list goes as the empty list";
  EXPECT_EQ(m["pack"], R"("")");
  EXPECT_EQ(m["hints_off"], "false");
  EXPECT_EQ(m["chat_alerts_off/zone"], "true");
  // Members at their default are left out of an overlay's JSON: an empty colour is dropped here,
  // and a false "off" in the next case.
  EXPECT_EQ(m["overlays/roads"], R"({"off":true})");
  EXPECT_EQ(m["overlays/soil"], R"({"colour":"#aabbcc"})");
  EXPECT_EQ(m["dm_closed/dm:bob"], "12");
  EXPECT_EQ(m["events_seen/w|a|1"], "-5");
  EXPECT_TRUE(m.contains("welcome_seen/" + std::string(107, 'a')));
  EXPECT_FALSE(m.contains("welcome_seen/" + std::string(108, 'b')));
  // Encoding and ownership have to agree: a key that is written but not owned could never be
  // deleted from the account again.
  for (const auto& [k, v] : m) EXPECT_TRUE(ownAcctKey(k)) << k;
  EXPECT_FALSE(m.contains("build_hidden"));
  EXPECT_FALSE(m.contains("audio"));
}

// A map prefix counts only with a name after the slash, so "overlays/" and "overlays" both fail,
// and case matters.
TEST(AcctKeys, OnlyThisClientsKeySpaceCountsAsOwn) {
  struct { const char* key; bool own; } cases[] = {
      {"language", true}, {"chat_tabs", true}, {"overlays/roads", true}, {"hints_seen/h1", true},
      {"overlays/", false}, {"overlays", false}, {"volume", false}, {"phone/layout", false}, {"Language", false},
  };
  for (auto c : cases) EXPECT_EQ(ownAcctKey(c.key), c.own) << c.key;
  EXPECT_EQ(acctKey("  Ada\t"), "ada");
}

// The same state goes into two copies of the same local record, so only the replace flag can
// explain a difference.
TEST(ApplyAcct, FirstSyncMergesLaterSyncReplacesAndBadValuesAreIgnored) {
  prefs local;
  local.Season = "winter";
  local.Pack = "original";
  local.Overlays = {{"roads", {true, ""}}};
  local.HintsSeen = {{"a", true}};
  acctState state = {{"pack", R"("beta")"},
                     {"season", "17"},  // not a text: the local value stays
                     {"hints_seen/b", "true"},
                     {"hints_seen/c", R"("yes")"},  // does not decode: skipped
                     {"chat_tabs", R"(["dm",4])"},  // not a list of text
                     {"dm_closed/x", "-1"}};        // not unsigned
  prefs first = local;
  applyAcct(state, false, first);
  EXPECT_EQ(first.Pack, "beta");
  EXPECT_EQ(first.Season, "winter");
  EXPECT_EQ(first.Overlays, local.Overlays) << "merged: the account has no overlays";
  // Merging keeps the local "a", adds "b" and skips "c", whose value is text and not a boolean.
  EXPECT_EQ(first.HintsSeen, (boolMap{{"a", true}, {"b", true}}));
  // A list decodes as a whole or not at all: the valid "dm" is not kept when the 4 beside it
  // fails.
  EXPECT_TRUE(first.ChatTabs.empty());
  EXPECT_TRUE(first.DMClosed.empty());

  prefs later = local;
  applyAcct(state, true, later);
  EXPECT_TRUE(later.Overlays.empty()) << "replaced: the account's (no) overlays win";
  // Replacing drops "a", because the account does not hold it.
  EXPECT_EQ(later.HintsSeen, (boolMap{{"b", true}}));
  EXPECT_EQ(later.Season, "winter") << "plain keys absent or bad keep the local value";
}

class AcctMirror : public testing::DeskPeer {
 protected:
  // The running push is waited for and the hook cleared before the base takes the peer down. The
  // hook outlives a test, so one left installed would be called by the next test's saves.
  void TearDown() override {
    if (auto s = currentAcctSync()) s->waitIdle();
    acctPush = nullptr;
    testing::DeskPeer::TearDown();
  }
  // On a failed request this records a test failure and returns an empty map, so the caller's
  // lookups go on with empty strings.
  acctState serverState() {
    auto r = client_.ClientState(ctx(), g.sess.Token);
    EXPECT_TRUE(r) << (r ? "" : r.error().text());
    return r ? *r : acctState{};
  }
  // The fetch, applied as the UI thread would, and the first push finished.
  void syncNow() {
    // A new acctSync object is the sign that the state was applied. Holding the old pointer keeps
    // that object alive, so the new one cannot get the same address and look unchanged.
    std::shared_ptr<acctSync> before = currentAcctSync();
    syncAccountState(g);
    ASSERT_TRUE(drainUntil([&] { return currentAcctSync() && currentAcctSync() != before; }));
    currentAcctSync()->waitIdle();
  }
  // Needs an installed sync, since the pointer is used without a check: call syncNow first.
  void saved(const std::function<void(prefs&)>& change) {
    prefs p = loadPrefs(g.cfg.StateDir);
    change(p);
    p.save(g.cfg.StateDir);
    currentAcctSync()->waitIdle();
  }
};

TEST_F(AcctMirror, AFirstSyncTakesTheAccountsValuesAndSendsWhatItLacked) {
  std::string token = signIn("ada", testing::kAdaPassword);
  // Another client's key and the account's pack.
  ASSERT_TRUE(client_.SetClientState(ctx(), token, {{"pack", R"("beta")"}, {"phone/layout", "1"}}, {}));
  prefs local;
  local.Season = "winter";
  local.Overlays = {{"roads", {true, ""}}};
  local.save(g.cfg.StateDir);

  syncNow();
  prefs p = loadPrefs(g.cfg.StateDir);
  EXPECT_EQ(p.Pack, "beta");
  EXPECT_EQ(p.Season, "winter");
  EXPECT_EQ(p.AcctSynced, (textList{"ada"}));

  acctState s = serverState();
  EXPECT_EQ(s["season"], R"("winter")");
  EXPECT_EQ(s["overlays/roads"], R"({"off":true})");
  EXPECT_EQ(s["hints_off"], "false") << "default values the account lacked are sent too";
  EXPECT_EQ(s["phone/layout"], "1");
  auto posts = requestsTo("POST", "/api/account/clientstate");
  ASSERT_EQ(posts.size(), 2u);  // the test's own and the sync's
  // A first sync only adds; "phone/layout" is on the server but not in the local record, and must
  // not be sent as a deletion.
  EXPECT_FALSE(posts[1]["body"].contains("delete"));
}

TEST_F(AcctMirror, LaterSavesSendOnlyChangesAndNeverDeleteAnotherClientsKeys) {
  std::string token = signIn("ada", testing::kAdaPassword);
  syncNow();
  ASSERT_TRUE(client_.SetClientState(ctx(), token, {{"phone/layout", "1"}}, {}));
  // A second machine's session would see "phone/layout" in its fetch: make
  // this one see it too, as a later sign-in does.
  syncNow();
  // Both entries reach the server before the requests are forgotten, so the later erase of "zone"
  // is the only difference left to send.
  saved([](prefs& p) { p.ChatAlertsOff = {{"zone", true}, {"help", true}}; });
  forgetRequests();

  saved([](prefs& p) { p.BuildHidden = true; });
  EXPECT_TRUE(requestsTo("POST", "/api/account/clientstate").empty()) << "an unmirrored change sends nothing";

  saved([](prefs& p) { p.ChatAlertsOff.erase("zone"); });
  auto posts = requestsTo("POST", "/api/account/clientstate");
  ASSERT_EQ(posts.size(), 1u);
  json body = posts[0]["body"];
  // The whole body is compared: "help" is not sent again, and with nothing to set there is no
  // "set" member.
  EXPECT_EQ(body, (json{{"delete", {"chat_alerts_off/zone"}}}));
  acctState s = serverState();
  EXPECT_FALSE(s.contains("chat_alerts_off/zone"));
  EXPECT_EQ(s["chat_alerts_off/help"], "true");
  EXPECT_EQ(s["phone/layout"], "1") << "a key outside this client's space stays";
}

TEST_F(AcctMirror, ALaterSignInReplacesMapEntriesByTheAccounts) {
  std::string token = signIn("ada", testing::kAdaPassword);
  syncNow();  // ada is now merged on this machine
  // With the hook off, the save below stays local. Otherwise the account would learn both values
  // and the next sync would hand them back.
  acctPush = nullptr;
  prefs p = loadPrefs(g.cfg.StateDir);
  p.Overlays = {{"roads", {true, ""}}};  // local only: the account never heard of it
  p.Language = "xx";
  p.save(g.cfg.StateDir);
  syncNow();
  p = loadPrefs(g.cfg.StateDir);
  EXPECT_TRUE(p.Overlays.empty());
  // The first sync sent the empty language, so the account holds it as a value. Had the key been
  // absent, "xx" would have stayed.
  EXPECT_EQ(p.Language, "") << "the account's language (none) wins on a later sync";
}

TEST_F(AcctMirror, RapidSavesEndWithTheNewestValueAndAFailedPushIsRetriedByTheNext) {
  signIn("ada", testing::kAdaPassword);
  syncNow();
  forgetRequests();
  // No wait between saves, so several may fold into one push. The number of requests is therefore
  // left open; only the rising order and the final 29 are fixed.
  for (int i = 0; i < 30; ++i) {
    prefs p = loadPrefs(g.cfg.StateDir);
    p.ReportsSeen["w1|ada"] = static_cast<uint64_t>(i);
    p.save(g.cfg.StateDir);
  }
  currentAcctSync()->waitIdle();
  EXPECT_EQ(serverState()["reports_seen/w1|ada"], "29");
  // One push at a time: the server saw the values in the order they were saved.
  int64_t prev = -1;
  for (auto& q : requestsTo("POST", "/api/account/clientstate")) {
    int64_t v = q["body"]["set"]["reports_seen/w1|ada"].get<int64_t>();
    EXPECT_GT(v, prev);
    prev = v;
  }

  // Exactly one push is refused. The pack then still differs from the known state, so the push for
  // the season carries both keys.
  script({{"path", "/api/account/clientstate"}, {"method", "POST"}, {"times", 1},
          {"answer", {{"status", 400}, {"body", {{"error", "bad_request"}, {"message", "no"}}}}}});
  saved([](prefs& p) { p.Pack = "beta"; });
  EXPECT_EQ(serverState()["pack"], R"("")");
  saved([](prefs& p) { p.Season = "fall"; });
  acctState s = serverState();
  EXPECT_EQ(s["pack"], R"("beta")") << "the failed difference went with the next push";
  EXPECT_EQ(s["season"], R"("fall")");
}

TEST_F(AcctMirror, StaleFetchesAndEndedSessionsChangeAndPushNothing) {
  std::string token = signIn("ada", testing::kAdaPassword);
  ASSERT_TRUE(client_.SetClientState(ctx(), token, {{"pack", R"("beta")"}}, {}));
  syncAccountState(g);
  // The answer is applied only when the test drains the UI thread, so this change always comes
  // before it.
  g.sess.Token = "another-session";  // the session changed before the answer came
  // A dropped answer gives no event to wait for, hence a fixed time.
  drainFor(std::chrono::milliseconds(500));
  EXPECT_EQ(loadPrefs(g.cfg.StateDir).Pack, "");
  EXPECT_FALSE(acctPush);

  g.sess.Token = token;
  syncNow();
  forgetRequests();
  // The hook stays installed after sign-out; the save below still reaches it, and the missing
  // token is what keeps the push from going out.
  g.sess.Token.clear();  // signed out
  prefs p = loadPrefs(g.cfg.StateDir);
  p.Pack = "original";
  p.save(g.cfg.StateDir);
  currentAcctSync()->waitIdle();
  EXPECT_TRUE(requestsTo("POST", "/api/account/clientstate").empty());
}

}  // namespace
}  // namespace qm::desk
