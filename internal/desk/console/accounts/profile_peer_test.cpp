// The profile page against the local peer: the account's facts, the reads
// that follow each profile (billing state, referrals), their late replies,
// and the read-only pop-ups.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include "internal/desk/console/accounts/devicewatch.h"
#include "internal/desk/console/accounts/flags.h"
#include "internal/desk/console/accounts/hooks.h"
#include "internal/desk/console/accounts/accounts_testing.h"
#include "internal/desk/console/accounts/install.h"
#include "internal/desk/console/accounts/presence.h"
#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/accounts/vacation.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class profilePeerTest : public testing::accountsPeerTest {
 protected:
  void TearDown() override {
    adminAccountHooks = {};
    consolePeerTest::TearDown();
  }
  void openAccount(std::int64_t id) {
    users().open(console(), id);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(users().prof);
  }
  void yes() {
    ASSERT_TRUE(kit.modal);
    kit.modal->finish(true);
    ASSERT_TRUE(idle());
  }
  std::size_t writes() { return json::parse(ctl_->Get("/__peer/admin/writes")->body).size(); }
  // A write sent as the signed-in staff member, past the page's checks.
  int forged(const std::string& path, const json& body) {
    auto r = ctl_->Post(path, {{"Authorization", "Bearer " + g.sess.Token}}, body.dump(), "application/json");
    return r ? r->status : 0;
  }
  void stall(const std::string& path, int ms) {
    auto r = ctl_->Post("/__peer/script", json{{"path", path}, {"answer", "stall"}, {"delay_ms", ms}}.dump(),
                        "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
};

TEST_F(profilePeerTest, FactsBillingAndReferralsFollowTheProfile) {
  openAccount(1001);  // ada: seeded addresses, an award, notices and time in the worlds
  const json& a = *users().prof;
  EXPECT_EQ(a["addresses"].size(), 2u);
  EXPECT_EQ(a["awards"][0]["details"]["board"], "castles");
  // Her sessions are younger than the fixture's last sighting: a sign-in
  // counts as seen, so she is never last seen before her last login.
  EXPECT_GT(a["last_login"].get<double>(), 1765950000000.0);
  EXPECT_EQ(a["last_seen"], a["last_login"]);
  EXPECT_EQ(a["worlds"], json::array({"w1", "w3"})) << "she plays where her time is counted";
  EXPECT_EQ(activeWorldsText(a["presence"]), "Aldermoor, Cindervale");
  EXPECT_FALSE(a["two_factor_setup_pending"]);
  EXPECT_TRUE(a["legal"]["current"]);
  ASSERT_EQ(a["legal"]["docs"].size(), 3u);
  EXPECT_EQ(a["legal"]["docs"][0]["name"], "Terms and Conditions") << "named as players see it, not by its key";
  // The reads after the profile: the referral record and the billing state.
  EXPECT_EQ(users().refs["count"], 7);
  EXPECT_EQ(users().refs["code"], "QM1001");
  ASSERT_TRUE(users().billState);
  EXPECT_FALSE((*users().billState)["on_hold"]);
  ASSERT_TRUE(users().logs);
  EXPECT_EQ(users().logs->id, "u.log");
  shot("console/accounts/profile-facts");
  // The facts as drawn, each label with its value.
  const std::string facts = testing::textsOf([&] { frame(); });
  for (const char* kv : {"Account id\n1001\n", "Email\nada@example.test\n", "Known devices\n3\n",
                         "Recovery codes left\n0\n", "Awards\nBuilder of the season (Aldermoor, place 2 in castles)\n", "Worlds\nw1, w3\n",
                         "Test accounts\n0 of 10 made, permission: not given\n"})
    EXPECT_NE(facts.find(kv), std::string::npos) << kv << " in\n" << facts;

  // Unset, the referral pop-up says it comes later, under its own key.
  pressOn("u.referrals");
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->key, "referrals");
  EXPECT_EQ(console().gpop->title, "Referrals: ada");
  // Set, it opens whatever the billing pages draw from refs.
  console().closePop();
  int opened = 0;
  adminAccountHooks.openReferrals = [&](adminScene& s) { opened = s.users->refs["count"].get<int>(); };
  pressOn("u.referrals");
  EXPECT_EQ(opened, 7);
  console().closePop();

  pressOn("u.notices");
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->key, "u.notices");
  shot("console/accounts/notices");
  const std::string notices = testing::textsOf([&] { frame(); });
  for (const char* t : {"Notices sent\n", "warning: Inactivity warning: towns will be deleted in 14 days unless they come "
                        "back\nAldermoor\n", "towns deleted: Towns deleted (3): invited to come back and start a new "
                        "town\nBrightfen\n"})
    EXPECT_NE(notices.find(t), std::string::npos) << t << " in\n" << notices;

  // held is on hold; nobody referred anyone with its code.
  openAccount(1005);
  EXPECT_TRUE((*users().billState)["on_hold"]);
  EXPECT_EQ(users().refs["count"], 0);
  EXPECT_EQ(users().refs["referred_by"], json::object());
}

TEST_F(profilePeerTest, AReadForAnAccountNoLongerChosenIsDropped) {
  // ada's referral and billing reads are slow; held is chosen meanwhile.
  stall("/api/admin/users/1001/referrals", 500);
  stall("/api/admin/users/1001/billing-log", 500);
  users().open(console(), 1001);
  ASSERT_TRUE(drainUntil([&] {
    frame();
    return users().prof.has_value();
  }));
  users().open(console(), 1005);
  EXPECT_EQ(users().refs, json::object());  // dropped with the account
  ASSERT_TRUE(idle());
  EXPECT_EQ(users().refs["code"], "QM1005");
  EXPECT_TRUE((*users().billState)["on_hold"]);
}

TEST_F(profilePeerTest, StaffTitlesOfAStaffAccount) {
  openAccount(1014);  // moss: the moderator of w1
  pressOn("u.titles");
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->title, "Staff titles");
  shot("console/accounts/titles");
  const std::string drawn = testing::textsOf([&] { frame(); });
  EXPECT_NE(drawn.find("World Moderator - Aldermoor\nStaff accounts must have two-factor login on; until it is, their "
                       "staff powers are refused.\n"),
            std::string::npos)
      << drawn;
}

TEST_F(profilePeerTest, DeviceWatchAndTheDeviceBan) {
  openAccount(1001);  // ada: a machine, a device file and an address she shares with grace
  pressIn("u.prof", "u.watch");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(users().watch);
  const json& w = *users().watch;
  ASSERT_EQ(w["records"].size(), 3u);
  EXPECT_EQ(w["records"][2]["others"], 1);
  EXPECT_FALSE(w["exempt"]);
  kit.noted.clear();
  shot("console/accounts/watch");

  // A short reason is refused before anything is sent.
  const std::size_t before = writes();
  pressOn("u.watch.ban");
  ASSERT_TRUE(kit.modal);
  EXPECT_TRUE(kit.modal->text.starts_with("Ban the device of \"ada\"?"));
  kit.setValue("modal.input", " four ");
  yes();
  EXPECT_EQ(users().msg, "Give a reason of at least 5 characters.");
  EXPECT_EQ(writes(), before);
  pressOn("u.watch.ban");
  kit.setValue("modal.input", "the phone of a banned account");
  yes();
  EXPECT_EQ(users().msg, "The device is banned.");
  ASSERT_TRUE(idle());  // the watch is read again
  ASSERT_TRUE(users().watch);
  EXPECT_TRUE((*users().watch)["records"][0]["banned"]);
  EXPECT_FALSE((*users().watch)["records"][2].value("banned", false));  // the address stays
  EXPECT_FALSE(canBanDevice(*users().watch));
  // The peer refuses what the page no longer offers.
  EXPECT_EQ(forged("/api/admin/users/1001/watch/ban-device", {{"reason", "once more please"}}), 409);
  EXPECT_EQ(forged("/api/admin/users/1002/watch/ban-device", {{"reason", "addresses only"}}), 409);
  EXPECT_EQ(forged("/api/admin/users/1003/watch/ban-device", {{"reason", "a staff account"}}), 409);
  EXPECT_EQ(writes(), before + 1);

  // Another account: its own watch, read when the pop-up draws.
  users().open(console(), 1003);  // mira: staff, left out of the watch
  ASSERT_TRUE(idle());
  ASSERT_TRUE(users().watch);
  EXPECT_EQ(users().watchFor, 1003);
  EXPECT_TRUE((*users().watch)["exempt"]);
  shot("console/accounts/watch-exempt");

  // The device banned from ada's profile is a ban of the Flags tab, lifted there.
  console().closePop();
  console().openTab(tabFlags);
  ASSERT_TRUE(idle());
  flagsTab& fl = *console().flags;
  auto banned = [&](const std::string& tag) {
    for (const json& b : fl.bans)
      if (b.value("kind", "") + ":" + b.value("tag", "") == tag) return true;
    return false;
  };
  ASSERT_TRUE(banned("hw:9f3ac1d27be04a55"));
  EXPECT_TRUE(banned("dev:b7e2"));
  for (const char* tag : {"hw:9f3ac1d27be04a55", "dev:b7e2"}) {
    ASSERT_EQ(forged("/api/admin/watch/bans/lift", {{"tag", tag}}), 200);
  }
  fl.bansAt = {};
  ASSERT_TRUE(idle());
  EXPECT_FALSE(banned("hw:9f3ac1d27be04a55"));
  console().openTab(tabUsers);
  openAccount(1001);
  pressIn("u.prof", "u.watch");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(users().watch);
  EXPECT_FALSE((*users().watch)["records"][0].value("banned", false)) << "lifted on the record too";
  EXPECT_TRUE(canBanDevice(*users().watch));
}

TEST_F(profilePeerTest, ALateWatchReplyIsDropped) {
  openAccount(1001);
  stall("/api/admin/users/1001/watch", 500);
  pressIn("u.prof", "u.watch");
  frame();
  ASSERT_EQ(users().watchFor, 1001);  // ada's watch is on its way
  users().open(console(), 1002);
  ASSERT_TRUE(idle());
  ASSERT_TRUE(users().watch);
  EXPECT_EQ(users().watchFor, 1002);
  EXPECT_EQ((*users().watch)["records"].size(), 1u);  // grace's, not ada's
}

TEST_F(profilePeerTest, VacationEndMovedEndedAndARequestCancelled) {
  const std::int64_t now = peer_->nowMs();
  const std::int64_t day = 86400000;
  auto setVacation = [&](const char* who, json v) {
    auto r = ctl_->Post("/__peer/admin/vacation", json{{"username", who}, {"vacation", v}}.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200);
  };
  setVacation("ada", {{"state", "active"},
                      {"requested_at", now - 9 * day},
                      {"verified_at", now - 9 * day},
                      {"start_at", now - 2 * day},
                      {"started_at", now - 2 * day},
                      {"end_at", now + 5 * day},
                      {"history", {{{"started_at", now - 200 * day}, {"ended_at", now - 195 * day}, {"ended_by", "time"}}}}});
  openAccount(1001);
  ASSERT_TRUE(vacationTagText(*users().prof)) << users().prof->dump();
  EXPECT_TRUE(vacationTagText(*users().prof)->starts_with("ON VACATION until "));
  pressIn("u.prof", "u.vacation");
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->title, "Manage vacation");
  shot("console/accounts/vacation-active");

  // The end is checked first, then the reason; nothing is asked before.
  kit.setValue("u.vac.end", "in three days");
  kit.setValue("u.vac.reason", "asked by mail");
  pressOn("u.vac.set");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(users().msg, "Write the new end as YYYY-MM-DD HH:MM in UTC, like 2026-11-10 15:00.");
  {
    // Said once, under the buttons, above the earlier vacations.
    std::vector<rect> said;
    double history = 0;
    for (const layoutNote& n : testing::drawnTexts([&] { frame(); })) {
      if (n.what == users().msg) said.push_back(n.box);
      if (n.what == "Earlier vacations") history = n.box.y;
    }
    ASSERT_EQ(said.size(), 1u);
    EXPECT_GT(history, 0);
    EXPECT_LT(said[0].y, history);
  }
  const std::int64_t newEnd = (now + 3 * day) / 60000 * 60000;
  kit.setValue("u.vac.end", utcMinute(newEnd));
  pressOn("u.vac.set");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text, fmt::format("Set the end of the vacation of \"ada\" to {} (UTC)?\n\nThis changes the length "
                                         "of the vacation. The reason is kept in the record under your name.",
                                         utcMinute(newEnd)));
  yes();
  EXPECT_EQ(users().msg, "Done: the end of the vacation of ada is set.");
  auth::Vacation v = vacationOf(*users().prof);
  EXPECT_EQ(v.State, "active");
  EXPECT_EQ(v.EndAt, newEnd);
  EXPECT_EQ(v.ChangedBy, "sigrid");
  ASSERT_EQ(v.Log.size(), 1u);
  EXPECT_NE(v.Log[0].Text.find("asked by mail"), std::string::npos);
  EXPECT_EQ(kit.value("u.vac.reason"), "asked by mail");  // kept

  // An end that has passed ends it now.
  kit.setValue("u.vac.end", utcMinute(now - day));
  pressOn("u.vac.set");
  yes();
  v = vacationOf(*users().prof);
  EXPECT_EQ(v.State, "none");
  ASSERT_EQ(v.History.size(), 2u);
  EXPECT_EQ(v.History[0].EndedBy, "sigrid");
  EXPECT_FALSE(vacationTagText(*users().prof));

  // A request waiting for its e-mail link: only the reason and the cancel.
  setVacation("grace", {{"state", "awaiting_email"},
                        {"requested_at", now - 3600000},
                        {"start_at", now + 4 * day},
                        {"end_at", now + 9 * day},
                        {"link_expires_at", now + 20 * 3600000}});
  openAccount(1002);
  pressIn("u.prof", "u.vacation");
  kit.noted.clear();
  shot("console/accounts/vacation-awaiting");
  EXPECT_EQ(kit.noted.count("u.vac.set"), 0u);
  kit.setValue("u.vac.reason", "four");
  pressOn("u.vac.stop");
  EXPECT_FALSE(kit.modal);
  EXPECT_TRUE(users().msgBad);
  kit.setValue("u.vac.reason", "player asked us");
  pressOn("u.vac.stop");
  ASSERT_TRUE(kit.modal);
  EXPECT_TRUE(kit.modal->text.starts_with("Cancel the vacation of \"grace\"?"));
  EXPECT_EQ(kit.modal->ok, "End it");
  yes();
  EXPECT_EQ(users().msg, "Done: the vacation of grace is over.");
  EXPECT_EQ(vacationOf(*users().prof).State, "none");
  // Nothing left to end: the peer refuses.
  EXPECT_EQ(forged("/api/admin/users/1002/vacation/end", {{"reason", "once more"}}), 409);
}

// mira is staff without two-factor sign-in. Every change of an account is
// refused before its question, in the server's words, said once, and what
// she typed stays in its box; the server refuses the same change sent anyway.
TEST_F(profilePeerTest, WithoutTwoFactorAChangeIsRefusedBeforeItIsAsked) {
  smallWindow();
  ASSERT_EQ(forged("/api/admin/users/1002/ban", {{"banned", true}, {"reason", "Spam in the chat."}}), 200);
  forgetRequests();
  roomInStep();
  auto in = client_.LoginWith(ctx(), "mira", "staff keys open doors", "", nullptr);
  ASSERT_TRUE(in) << in.error().text();
  g.sess = {url(), in->Token, "mira"};
  g.setScene(newAdminScene(g));
  ASSERT_TRUE(idle());
  ASSERT_FALSE(console().twoFactor);
  const std::string refusal = "Turn on two-factor sign-in before you change anything here.";
  usersTab& u = users();
  struct tc {
    std::int64_t account;
    const char* window;  // the button opening it; "" for the page itself
    const char* box;
    const char* typed;
    const char* button;
    std::string* msg;
    bool* bad;
  } cases[] = {
      {1001, "", "", "", "u.ban", &u.msg, &u.msgBad},  // Ban account
      {1002, "", "", "", "u.ban", &u.msg, &u.msgBad},  // Unban account
      {1001, "u.notes", "n.text", "Asked about her trades.", "n.post", &u.notes.msg, &u.notes.bad},
      {1001, "u.premium", "u.qmc.reason", "ticket 4411", "u.qmc.set", &u.msg, &u.msgBad},
      {1001, "u.mail", "u.mail.title", "About your trades", "u.mail.send", &u.mail.msg, &u.mail.bad},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " of " + std::to_string(c.account));
    console().closePop();
    openAccount(c.account);
    if (*c.window) pressOn(c.window);
    ASSERT_TRUE(idle());
    if (*c.box) kit.setValue(c.box, c.typed);
    if (std::string(c.button) == "u.qmc.set") kit.setValue("u.qmc", "300");
    pressOn(c.button);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(kit.modal) << "nothing is asked";
    EXPECT_EQ(*c.msg, refusal);
    EXPECT_TRUE(*c.bad);
    if (*c.box) EXPECT_EQ(kit.value(c.box), c.typed) << "what was typed stays";
    int said = 0;
    for (const layoutNote& n : testing::drawnTexts([&] { frame(); })) {
      if (n.what != refusal) continue;
      ++said;
      EXPECT_GE(n.box.y, 0);
      EXPECT_LE(n.box.y + n.box.h, g.h) << "in view";
    }
    EXPECT_EQ(said, 1) << "said once";
    if (c.account == 1001 && !*c.window) shot("console/accounts/profile-refused-without-two-factor");
  }
  EXPECT_EQ(json::parse(ctl_->Get("/__peer/admin/writes")->body).size(), 1u) << "only sigrid's ban";
  for (const char* path : {"/api/admin/users/1001/ban", "/api/admin/users/1002/ban", "/api/admin/users/1001/notes",
                           "/api/admin/users/1001/qmc", "/api/admin/users/1001/mail"})
    EXPECT_TRUE(requestsTo("POST", path).empty()) << path;
  // The client's word is only the early one: the server refuses it too.
  EXPECT_EQ(forged("/api/admin/users/1001/ban", {{"banned", true}, {"reason", ""}}), 403);
}

}  // namespace
}  // namespace qm::desk
