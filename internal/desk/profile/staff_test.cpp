// The staff's side without a link: the role questions and the seen mark,
// the Reports tab (its list, stale answers, actions, history and the chat
// delete), moderation's words and pop-ups, bans and the Online tab.
#include <gtest/gtest.h>

#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/play/nav.h"
#include "internal/desk/play/playpop.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/play/staffmenu.h"
#include "internal/desk/profile/bans.h"
#include "internal/desk/profile/moderation.h"
#include "internal/desk/profile/online.h"
#include "internal/desk/profile/profile.h"
#include "internal/desk/profile/profile_testing.h"
#include "internal/desk/profile/reports.h"
#include "internal/desk/profile/staffview.h"
#include "internal/desk/shell/settings.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Each test runs as the user grace with the profile clock held still, so texts built from the time
// come out the same in every run. The two builders at the end give replies in the world's shape; a
// test hands them to answer() or puts them into the tab's state as text.
class staffTest : public testing::profileSceneTest {
 protected:
  void SetUp() override {
    profileSceneTest::SetUp();
    g.sess.Username = "grace";
    // Ten minutes after the stamp 1'765'000'000'000 used in the replies; this one counts seconds,
    // those count milliseconds.
    profileNow = [] { return std::chrono::system_clock::time_point{} + std::chrono::seconds(1'765'000'600); };
  }
  void TearDown() override {
    // The hook outlives the fixture, so the real clock goes back in before the next test runs.
    profileNow = [] { return std::chrono::system_clock::now(); };
    profileSceneTest::TearDown();
  }
  // Choosing the tab is enough to start its load: callers find one order sent right after this
  // call, before a frame is drawn.
  void openTab(int tab) {
    panelOf(*s).soc.open = true;
    setSocialTab(*s, tab);
    socialOf(*s).maximized = true;
  }
  // Three open reports with different gaps. The first is complete and counts three reporters, the
  // second has an unknown kind, no context and the id 2^63 + 1, which no signed 64-bit number
  // holds, and the third is a mail that grace reported herself.
  static json reportsReply() {
    const int64_t t = 1'765'000'000'000;
    return {{"open", 3},
            {"resolved", 4},
            {"dismissed", 1},
            {"reports",
             json::array({{{"id", 72}, {"kind", "chat"}, {"created", t}, {"reporter", {{"name", "ada"}}}, {"count", 3},
                           {"target", {{"name", "mira"}, {"player", 1003}}},
                           {"item", {{"title", ""}, {"text", "Global line 31"}, {"ref", "5030"}}},
                           {"context", json::array({{{"from", "mira"}, {"text", "Global line 30"}},
                                                    {{"from", "mira"}, {"text", "Global line 31"}, {"self", true}}})},
                           {"handled", json::object()}, {"can_delete", true}},
                          {{"id", 9223372036854775809ULL}, {"kind", "graffiti"}, {"created", t},
                           {"reporter", {{"name", "ada"}}}, {"count", 1}, {"target", {{"name", "rook"}}},
                           {"item", {{"text", "a kind the client does not know"}}}},
                          {{"id", 74}, {"kind", "mail"}, {"created", t}, {"reporter", {{"name", "grace"}}}, {"count", 1},
                           {"target", {{"name", "vex"}, {"player", 1202}}},
                           {"item", {{"title", "Trade"}, {"text", "Send me gold or else"}, {"ref", "77"}}},
                           {"context", json::array({{{"from", "vex"}, {"text", "An earlier mail"}}})}}})}};
  }
  // One report already handled, 300 seconds after it was made. The open count stays 3 here, so it
  // is not the length of the list that comes with it.
  static json closedReply() {
    return {{"open", 3},
            {"reports", json::array({{{"id", 73}, {"kind", "chat"}, {"created", 1'765'000'000'000},
                                      {"reporter", {{"name", "ada"}}}, {"count", 1}, {"target", {{"name", "vex"}}},
                                      {"item", {{"text", "A line ada has muted"}}},
                                      {"handled", {{"action", "dismiss"}, {"by", "grace"}, {"at", 1'765'000'300'000}}}}})}};
  }
};

TEST_F(staffTest, RolesAcrossWorldsAndTwoFactor) {
  // What the account holds, then the answer expected from each of the five questions. Level 2
  // passes the question for level 1 as well. Without two-factor neither a world level nor the
  // super admin flag counts, while the staff view needs no two-factor but yields to a role that
  // may act here.
  struct role {
    const char* what;
    bool twoFactor, superAdmin, view;
    int level;
    bool mod, server, super, viewOnly, lists;
  } rows[] = {
      {"player", false, false, false, 0, false, false, false, false, false},
      {"moderator", true, false, false, 1, true, false, false, false, true},
      {"moderator without two-factor", false, false, false, 1, false, false, false, false, false},
      {"server admin", true, false, false, 2, true, true, false, false, true},
      {"super admin", true, true, false, 0, true, true, true, false, true},
      {"super admin without two-factor", false, true, false, 0, false, false, false, false, false},
      {"staff view", false, false, true, 0, false, false, false, true, true},
      {"staff view acting here", true, false, true, 1, true, false, false, false, true},
  };
  for (const role& r : rows) {
    // Starts from an empty account, or the roles of the row before would still count.
    g.me = {};
    g.me.TwoFactor = r.twoFactor;
    g.me.Roles.SuperAdmin = r.superAdmin;
    g.me.StaffView = r.view;
    if (r.level) g.me.Roles.Worlds["w1"] = r.level;
    // An entry of level 0 for another world must change none of the answers.
    g.me.Roles.Worlds["w2"] = 0;
    EXPECT_EQ(staffMay(*s, 1), r.mod) << r.what;
    EXPECT_EQ(staffMay(*s, 2), r.server) << r.what;
    EXPECT_EQ(isSuperAdmin(*s), r.super) << r.what;
    EXPECT_EQ(staffViewOnly(*s), r.viewOnly) << r.what;
    EXPECT_EQ(mayReadStaffLists(*s), r.lists) << r.what;
  }
  // The scene is in w1, so a level held in w2, even with two-factor on, must not pass.
  g.me = {};
  g.me.TwoFactor = true;
  g.me.Roles.Worlds["w2"] = 1;
  EXPECT_FALSE(staffMay(*s, 1)) << "a role in another world";
}

// The tab is filled by hand, the mark is noted, and new scenes then show which pairs of world and
// user find it again.
TEST_F(staffTest, TheSeenMarkIsKeptPerWorldAndUser) {
  g.me.StaffView = true;
  reportsTab& r = panelOf(*s).soc.reps;
  r.status = "open";
  // Needed beside the list: reportsNewToView asks for an open count above 0 as well as for a newer
  // id.
  r.open = 3;
  r.data = reportsReply().dump();
  r.loaded = true;
  EXPECT_EQ(reportsSeenKey(*s), "w1|grace");
  EXPECT_EQ(reportsNewest(*s), 9223372036854775809ULL) << "ids past 2^63 stay exact";
  EXPECT_TRUE(reportsNewToView(*s));
  noteReportsSeen(*s);
  EXPECT_FALSE(reportsNewToView(*s));
  // Read back from the settings, which shows that the mark was saved and not just kept in the
  // scene.
  EXPECT_EQ(loadPrefs(g.cfg.StateDir).ReportsSeen.at("w1|grace"), 9223372036854775809ULL);
  r.status = "closed";
  EXPECT_EQ(reportsNewest(*s), 0u) << "the closed list notes nothing";
  // Another user on the same machine, and the same user in another world, start afresh.
  fresh();
  // World and user are set before the first question, since reportsSeenTop reads the settings once
  // and then keeps its answer for the scene.
  s->w.ID = "w1";
  g.sess.Username = "ada";
  EXPECT_EQ(reportsSeenTop(*s), 0u);
  fresh();
  s->w.ID = "w2";
  g.sess.Username = "grace";
  EXPECT_EQ(reportsSeenTop(*s), 0u);
  fresh();
  s->w.ID = "w1";
  EXPECT_EQ(reportsSeenTop(*s), 9223372036854775809ULL);
}

TEST_F(staffTest, TheReportsTabListsActsAndDropsAnAnswerForAnotherStatus) {
  staff(1);
  openTab(5);
  ASSERT_EQ(count("reports"), 1);
  // A copy, because last() will name the second load once that is sent.
  const sent first = *last("reports");
  EXPECT_EQ(first.fields, json({{"status", "open"}, {"n", 100}}));
  // The status changes while the first load runs: its answer is for the old one.
  panelOf(*s).soc.reps.status = "closed";
  answer(first, reportsReply());
  EXPECT_FALSE(panelOf(*s).soc.reps.loaded) << "the stale answer is dropped";
  // Dropping the answer sends a load for the present status at once, with no frame in between.
  ASSERT_EQ(count("reports"), 2);
  EXPECT_EQ(last("reports")->fields["status"], "closed");
  answer(*last("reports"), closedReply());
  drawWindow();
  shot(img, "reports-closed");
  panelOf(*s).soc.reps.status = "open";
  panelOf(*s).soc.reps.data = reportsReply().dump();
  drawWindow();
  shot(img, "reports-open");

  EXPECT_EQ(reportKindWords("graffiti"), "graffiti");
  EXPECT_EQ(reportKindWords("mail"), "message");
  // The count includes the named reporter: 3 gives two others, and 1 leaves that part out.
  EXPECT_EQ(reportByWords(reportsReply()["reports"][0]), "by ada and 2 others");
  EXPECT_EQ(reportByWords(reportsReply()["reports"][2]), "by grace");
  askReportAction(*s, reportsReply()["reports"][0], "delete");
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->lines.front(), "Delete this chat message?");
  s->dlg->buttons.front().fn();
  EXPECT_EQ(last("report_action")->fields, json({{"report", 72}, {"action", "delete"}}));
  answer(*last("report_action"), json::object());
  EXPECT_EQ(socialOf(*s).msg, "The report was deleted.");

  // The history: the reported line in gold, an older page above.
  reportHistoryOpen(*s, reportsReply()["reports"][0]);
  const sent* ctx = last("report_context");
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->fields, json({{"report", 72}, {"before", 0}}));
  json lines = json::array();
  for (int id = 5021; id <= 5030; ++id)
    lines.push_back({{"id", id}, {"from", {{"handle", "mira"}}}, {"at", 1'765'000'000'000},
                     {"text", "Global line " + std::to_string(id - 4999)}, {"removed", id == 5025}});
  answer(*ctx, {{"lines", lines}, {"after", json::array({{{"id", 5031}, {"from", {{"handle", "mira"}}}, {"text", "next"}}})},
                {"more", true}, {"next", 5021}});
  // The reply's next value, here the oldest id on show, goes back as the limit for the older page.
  reportHistoryLoad(*s, 5021);
  EXPECT_EQ(last("report_context")->fields["before"], 5021);
  answer(*last("report_context"),
         {{"lines", json::array({{{"id", 5020}, {"from", {{"handle", "mira"}}}, {"text", "older"}}})}, {"more", false}});
  ASSERT_TRUE(profOf(*s).hist);
  EXPECT_EQ(profOf(*s).hist->lines.front()["id"], 5020) << "an older page lands above";
  // The older page brought no after lines, and those of the first page must survive it.
  EXPECT_EQ(profOf(*s).hist->after.size(), 1u);
  drawWindow();
  shot(img, "reports-history");
  profOf(*s).hist.reset();

  // The delete mark on a chat line removes it from every channel that holds it.
  s->nav.chat.msgs["global"] = {chatMsg{.ID = 9, .From = "mira", .Text = "hi"}, chatMsg{.ID = 10, .From = "mira"}};
  s->nav.chat.msgs["zone:6"] = {chatMsg{.ID = 9, .From = "mira"}};
  askDeleteChat(*s, s->nav.chat.msgs["global"][0]);
  s->dlg->buttons.front().fn();
  EXPECT_EQ(last("chat_delete")->fields, json({{"ref", "9"}}));
  answer(*last("chat_delete"), json::object());
  EXPECT_EQ(s->nav.chat.msgs["global"].size(), 1u);
  EXPECT_TRUE(s->nav.chat.msgs["zone:6"].empty());
  EXPECT_EQ(socialOf(*s).msg, "Message deleted.");
  bool hit = false;
  // The pointer is inside the 18 px mark at (200, 100) but nothing is pressed, so the mark is
  // drawn and returns false.
  frame(208, 108, false, [&] {
    fillRect(img, 0, 0, g.w, g.h, colPanel);
    drawText(img, "[12:00] mira: a chat line", 20, 104, 14, colText);
    hit = trashMarkAt(*s, img, {200, 100, 18, 18}, {10, 100, 300, 24}, {0, 0, 1280, 800});
  });
  EXPECT_FALSE(hit);
  shot(subImg(img, engine::IntRect{0, 80, 340, 140}), "trash-mark");
}

TEST_F(staffTest, ViewOnlyStaffReadTheReportsWithoutActionsAndTheDotClears) {
  g.me.StaffView = true;
  openTab(5);
  answer(*last("reports"), reportsReply());
  drawWindow();
  shot(img, "reports-viewonly");
  EXPECT_EQ(profOf(*s).seen, 9223372036854775809ULL) << "looking at the open list notes it seen";
  // The open count is still 3; the dot clears because no id is above the mark any more.
  EXPECT_FALSE(reportsNewToView(*s));
}

TEST_F(staffTest, ModerationWordsMinutesAndThePopUps) {
  modDraft d;
  d.defaults();
  EXPECT_EQ(d.mins, 60);
  // Empty input takes the draft's own length, 60 here. Zero, negative and broken numbers are
  // refused, and 5256000 is the last one allowed. A refused text gives 0, which elsewhere means
  // for good, so the flag has to be checked first.
  struct mins {
    const char* typed;
    int64_t want;
    bool ok;
  } cases[] = {{"", 60, true},   {"90", 90, true},  {"0", 0, false},      {"-5", 0, false},
               {"1.5", 0, false}, {"5256000", 5256000, true}, {"5256001", 0, false}, {"abc", 0, false}};
  for (const mins& c : cases) {
    const auto [m, ok] = modMinutes(d, c.typed);
    EXPECT_EQ(ok, c.ok) << c.typed;
    EXPECT_EQ(m, c.want) << c.typed;
  }
  d.chat = "mute";
  d.pm = "kick";
  EXPECT_EQ(modChoiceWords(d, 60), "mute chat and kick mail for 1 hour");
  d.pm.clear();
  // Only whole hours are named: 90 minutes read as 1 hour.
  EXPECT_EQ(modChoiceWords(d, 90), "mute chat for 1 hour");
  EXPECT_EQ(modChoiceWords(d, 0), "mute chat permanently");
  EXPECT_EQ(sanctionChannelWords("all"), "chat");
  EXPECT_EQ(sanctionChannelWords("help"), "help chat");
  EXPECT_EQ(fieldW(900), 560);
  EXPECT_EQ(fieldW(400), 388);

  staff(1);
  openTab(3);
  // The first sanction has no end (until 0); the second ends 90 minutes after the fixed clock of
  // the fixture.
  json prof = {{"id", 1202}, {"handle", "vex"}, {"relation", ""}, {"moderator", true},
               {"sanctions", json::array({{{"id", 301}, {"kind", "mute"}, {"channel", "all"}, {"until", 0},
                                           {"by", "grace"}, {"at", 1'765'000'000'000}, {"note", "spam"}},
                                          {{"id", 303}, {"kind", "timeout"}, {"channel", "mail"},
                                           {"until", 1'765'000'600'000 + 90 * 60'000}, {"by", "mira"}, {"at", 0}}})}};
  rankOf(*s).prof = prof;
  rankOf(*s).view = "player";
  rankOf(*s).back = "players";
  openModerationPop(*s, "mod", 1202, "vex");
  ASSERT_TRUE(s->pop);
  EXPECT_EQ(s->pop->key, "mod");
  kit.setValue("mod.mins", "90");
  rankOf(*s).san.chat = "mute";
  // The whole scene is drawn, since the pop-up belongs to it and not to the social window; the
  // pointer at -100 touches nothing.
  frame(-100, -100, false, [&] { s->draw(g, img); });
  shot(img, "moderation-popup");
  // The pop-up closes itself once another player's profile is on show.
  rankOf(*s).prof["id"] = 1003;
  frame(-100, -100, false, [&] { s->draw(g, img); });
  EXPECT_FALSE(s->pop);

  json cannot = {{"id", 1003}, {"handle", "mira"}, {"relation", ""}, {"moderator", true}, {"target_role", "server_admin"},
                 {"may_act", false}};
  rankOf(*s).prof = cannot;
  drawWindow();
  shot(img, "moderation-cannot");
}

TEST_F(staffTest, BanTimesAndTheBanPopUpAndTab) {
  // 59 seconds still give no number. After that come hours and minutes, with a zero hour left out,
  // and from 48 hours on whole days.
  struct since {
    int64_t secs;
    std::string want;
  } sinces[] = {{59, "under a minute"},         {61 * 60, "1 h 1 min"},   {47 * 3600 + 59 * 60, "47 h 59 min"},
                {48 * 3600, "2 days"},           {30 * 60, "30 min"}};
  for (const since& c : sinces) EXPECT_EQ(sinceWords(c.secs), c.want) << c.secs;
  EXPECT_EQ(banWhen(0, 5), "");
  // The second value is the present: 3'660'000 ms are 61 minutes, hence 1 h 1 min.
  EXPECT_EQ(banWhen(1'765'000'000'000, 1'765'000'000'000 + 3'660'000), "2025-12-06 05:46 UTC, 1 h 1 min ago");
  EXPECT_EQ(banStateWords("undone"), "undone");

  staff(2);
  openTab(6);
  ASSERT_EQ(count("bans"), 1);
  const int64_t t = 1'765'000'000'000;
  answer(*last("bans"),
         {{"waiting", 1},
          {"bans", json::array({{{"id", 401}, {"handle", "rook"}, {"account", 1201}, {"player", 1201},
                                 {"state", "waiting"}, {"at", t}, {"by_name", "grace"},
                                 {"public", "Cheating with several accounts."}, {"private", "Same device as vex."}},
                                {{"id", 402}, {"handle", ""}, {"account", 1777}, {"state", "undone"}, {"at", t},
                                 {"by_name", "grace"}, {"public", "Spam."}, {"decided_by_name", "mira"},
                                 {"reason", "A mistake."}}})}});
  EXPECT_EQ(panelOf(*s).soc.bans.waiting, 1) << "the tab's label count";
  drawWindow();
  shot(img, "bans-tab");
  // Only the account changes here; the list loaded as a server admin stays for the second picture.
  g.me = {};
  g.me.StaffView = true;
  drawWindow();
  shot(img, "bans-viewonly");

  staff(2);
  json prof = {{"id", 1001}, {"handle", "ada"}, {"relation", ""}, {"moderator", true}, {"server_admin", true}};
  rankOf(*s).prof = prof;
  rankOf(*s).view = "player";
  openModerationPop(*s, "ban", 1001, "ada");
  frame(-100, -100, false, [&] { s->draw(g, img); });
  shot(img, "ban-form");
  // With a ban in the profile the pop-up that is already open shows the record instead of the
  // form.
  rankOf(*s).prof["ban"] = {{"id", 705}, {"handle", "ada"}, {"player", 1001}, {"state", "waiting"}, {"at", t},
                            {"by_name", "grace"}, {"public", "Cheating."}, {"private", "Two accounts."}};
  // The field's key holds the place and the ban's id, so text typed in the tab must not turn up in
  // the profile's pop-up.
  kit.setValue("ban.undo.tab.705", "typed in the tab");
  frame(-100, -100, false, [&] { s->draw(g, img); });
  shot(img, "ban-record");
  EXPECT_EQ(kit.value("ban.undo.profile.705"), "") << "one undo reason per ban and place";
}

TEST_F(staffTest, TheOnlineListPagesAndDropsAStaleAnswer) {
  staff(2);
  openTab(7);
  ASSERT_EQ(count("online"), 1);
  EXPECT_EQ(last("online")->fields, json({{"q", ""}, {"offset", 0}, {"n", 50}}));
  auto page = [](int from, int n) {
    json list = json::array();
    for (int i = from; i < from + n; ++i)
      list.push_back({{"name", "visitor" + std::to_string(i)}, {"title", "Settler"},
                      {"since_ms", 1'765'000'600'000 - i * 45'000}, {"player", 20000 + i}});
    return json{{"online", 121}, {"matching", 120}, {"players", list}};
  };
  const sent first = *last("online");
  socialOf(*s).onlineOffset = 50;  // a page change while the first load runs
  onlineLoad(*s);
  // The second call sends nothing yet; it is made good once the running load is answered.
  EXPECT_EQ(count("online"), 1) << "one order in flight";
  // The answer is for offset 0 while the tab stands at 50, so it is dropped and the load goes out
  // again.
  answer(first, page(1, 50));
  EXPECT_FALSE(profOf(*s).online.loaded) << "the answer for page 1 does not fill page 2";
  ASSERT_EQ(count("online"), 2);
  EXPECT_EQ(last("online")->fields["offset"], 50);
  answer(*last("online"), page(51, 50));
  // Without a search only the total shows; with one, the matches stand before it.
  EXPECT_EQ(onlineCounts(profOf(*s).online.data, ""), "121 online");
  EXPECT_EQ(onlineCounts(profOf(*s).online.data, "vis"), "120 of 121 online match");
  drawWindow();
  shot(img, "online-list");
  socialOf(*s).onlineOffset = 0;
  onlineLoad(*s);
  // A refusal ends the load and leaves its text in bad.
  refuse(*last("online"), "forbidden", "world: only server admins may list who is online");
  drawWindow();
  shot(img, "online-refused");
  EXPECT_FALSE(profOf(*s).online.bad.empty());
}

}  // namespace
}  // namespace qm::desk
