// The profile room without a link: rankings and the profile view drawn in
// the social window, the newest profile answer shown, drafts kept or reset,
// the texts of times and sanctions, name styles on a fake clock, the report
// flag and its fields, and the dialog lines.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "internal/desk/kit/coords.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/play/scene.h"
#include "internal/desk/profile/namestyle.h"
#include "internal/desk/profile/profile.h"
#include "internal/desk/profile/profile_testing.h"
#include "internal/desk/profile/rank.h"
#include "internal/desk/profile/report.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using testing::expectRect;

// Plays the server's part against a scene whose outgoing orders and requests are recorded. A test
// triggers an action, reads what went out through last(), count() or requests, hands back a reply
// with answer or refuse, and checks the state behind rankOf, profOf, socialOf or the toast.
// Drawing tests fill that state by hand, draw a frame, and click at coordinates. Both global
// clocks are replaced for the length of a test: the one for profile times stands still, the one
// for name styles moves when a test adds to it.
class profileTest : public testing::profileSceneTest {
 protected:
  nameClock::time_point clock = nameClock::time_point{} + std::chrono::hours(10000);
  void SetUp() override {
    profileSceneTest::SetUp();
    // The lambda reads the member through this, so adding to clock ages the styles at once. It
    // must not outlive the fixture, which is why TearDown replaces it.
    nameNow = [this] { return clock; };
    // Fixed at the second that profileOf counts back from, so its "joined" is exactly 59 days ago
    // on any day the test runs.
    profileNow = [] { return std::chrono::system_clock::time_point{} + std::chrono::seconds(1'700'000'000); };
  }
  // The clocks are globals shared with other tests; the real ones go back in before the fixture,
  // which nameNow still points to, is gone.
  void TearDown() override {
    nameNow = [] { return nameClock::now(); };
    profileNow = [] { return std::chrono::system_clock::now(); };
    profileSceneTest::TearDown();
  }
  static json playersReply() {
    json rows = json::array();
    rows.push_back({{"rank", 1}, {"handle", "ada"}, {"player", 1001}, {"score", 310.7}, {"event", 12},
                    {"power", 1500.6}, {"tier", 2}});
    rows.push_back({{"rank", 2}, {"handle", "mira"}, {"player", 1003}, {"score", 95}, {"event", 0}, {"power", 400},
                    {"tier", 1}});
    // The literal is split after \x1e because a, c and e are hex digits and would be read as part
    // of the escape. The row also lacks "event", so drawing has to cope with a missing field.
    rows.push_back({{"rank", 3}, {"handle", "gr\x1e" "ace"}, {"player", 1002}, {"score", 5}, {"power", 9}, {"tier", 1}});
    return {{"ranking", rows}};
  }
  // A full answer to "profile". The second castle has neither name nor zone, so a view drawn from
  // this meets both the complete and the sparse row.
  static json profileOf(int64_t id, const std::string& handle, const std::string& relation) {
    return {{"id", id},          {"handle", handle},   {"relation", relation}, {"level", 7},
            {"joined", 1'700'000'000 - 59 * 86400}, {"race", 1}, {"score", 310}, {"event", 4},
            {"power", 1234.5},   {"tier", 2},          {"empire", "IRON"},     {"mark", "do_not_attack"},
            {"castles_visible", true},
            {"castles", json::array({{{"x", 120}, {"y", 85}, {"name", "Oakhold"}, {"zone", 6}}, {{"x", 3}, {"y", 4}}})},
            {"style", {{"color", "#ff9900"}, {"crown", true}, {"star", true}}}};
  }
  void openTab() {
    panelOf(*s).soc.open = true;
    setSocialTab(*s, 3);
  }
  void maximize() { socialOf(*s).maximized = true; }
};

TEST_F(profileTest, TheRankingsLoadOnceAndARowOpensTheProfileWithBackToTheList) {
  openTab();
  drawWindow();
  drain(1);
  shot(img, "rank-loading");
  ASSERT_EQ(requests.size(), 1u) << "entering the tab asks for the players list once";
  EXPECT_EQ(requests[0].path, "/api/ranking?limit=100");
  EXPECT_EQ(rankOf(*s).view, "players");

  rankOf(*s).players = playersReply();
  // mira's style is entered as fetched just now (both got and at), while ada's is left out, so the
  // draw below has to queue 1001.
  profOf(*s).ns.got[1003] = {RGBA{255, 153, 0, 255}, true, true};
  profOf(*s).ns.at[1003] = clock;
  drawWindow();
  shot(img, "rank-players");
  EXPECT_TRUE(profOf(*s).ns.pending.contains(1001)) << "the rows' styles are asked for";

  // Click down the table until the first row's order goes out: ada (1001).
  for (int y = 120; y < 400 && !last("profile"); y += 4) drawWindow(300, y, true);
  const auto* o = last("profile");
  ASSERT_NE(o, nullptr);
  // The row's order carries the id alone, without the name.
  EXPECT_EQ(o->fields, json({{"to_id", 1001}}));
  answer(*o, profileOf(1001, "ada", "member"));
  EXPECT_EQ(rankOf(*s).view, "player");
  EXPECT_EQ(rankOf(*s).back, "players");

  // The empires list, then a profile over it: Back returns to the empires and reloads them.
  rankShow(*s, "empires");
  drain(3);
  rankOf(*s).empires = {{"ranking", json::array({{{"rank", 1}, {"tag", "IRON"}, {"name", "Iron Pact"},
                                                  {"leader", "ada"}, {"members", 3}, {"score", 900.9},
                                                  {"average", 300.3}}})}};
  drawWindow();
  shot(img, "rank-empires");
  openProfile(*s, 1003, "");
  answer(*last("profile"), profileOf(1003, "mira", ""));
  EXPECT_EQ(rankOf(*s).back, "empires");
  // Counted before going back, so the last request checked below is the reload and not the list's
  // first load.
  const size_t before = requests.size();
  rankShow(*s, rankOf(*s).back);
  drain(before + 1);
  EXPECT_EQ(requests.back().path, "/api/ranking/empires?limit=100");
  EXPECT_EQ(rankOf(*s).view, "empires");
}

TEST_F(profileTest, OnlyTheNewestProfileAnswerIsShownAndDraftsResetForAnotherPlayer) {
  openProfile(*s, 0, "");
  EXPECT_EQ(count("profile"), 0) << "no id and no name: nothing to ask";
  openProfile(*s, 0, "Mira");
  EXPECT_EQ(last("profile")->fields, json({{"to", "Mira"}}));
  // Copied, because after the next openProfile last("profile") gives the newer order and this one
  // could no longer be answered.
  const sent older = *last("profile");
  openProfile(*s, 1002, "");
  const sent newer = *last("profile");
  // Answered in reverse order: the newer reply first, then the older one, which must not replace
  // grace (1002) with mira (1003).
  answer(newer, profileOf(1002, "grace", ""));
  answer(older, profileOf(1003, "mira", ""));
  EXPECT_EQ(rankOf(*s).prof.value("id", 0), 1002) << "a late answer of an older order is dropped";

  // Two kinds of draft, a text field in kit and a choice in the tab's san. Both must survive a
  // reload of the same player and be emptied for another, so that a reason typed for grace cannot
  // go out against mira.
  kit.setValue("mod.reason", "spam");
  rankOf(*s).san.chat = "mute";
  openProfile(*s, 1002, "");
  answer(*last("profile"), profileOf(1002, "grace", ""));
  EXPECT_EQ(kit.value("mod.reason"), "spam") << "the same player keeps the drafts";
  openProfile(*s, 1003, "");
  answer(*last("profile"), profileOf(1003, "mira", ""));
  EXPECT_EQ(kit.value("mod.reason"), "");
  EXPECT_EQ(rankOf(*s).san.chat, "");

  // A refused order keeps the view and says why.
  openProfile(*s, 77, "");
  refuse(*last("profile"), "not_found", "world: there is no such player in this world");
  EXPECT_EQ(rankOf(*s).prof.value("id", 0), 1003);
  EXPECT_TRUE(s->toast.bad);
}

// The buttons a view offers, found by what a click on each does: every
// outline of a plain button in the drawn window is clicked once, on the view
// as it was, and the orders sent, the question asked, the tab opened and the
// requests made are what it offers.
TEST_F(profileTest, ProfileViewsForOthersOneselfStaffAndTheProtected) {
  openTab();
  maximize();
  // Puts back everything a click may have changed: the dialog, the modal, the mail's addressee,
  // the open tab and the profile view. Without it the next click would land on a different
  // picture, or an old dialog would count as the new button's.
  auto put = [&](const json& prof) {
    s->dlg.reset();
    kit.modal.reset();
    kit.setValue("mail.to", "");
    openTab();
    maximize();
    rankOf(*s).prof = prof;
    rankOf(*s).view = "player";
    rankOf(*s).back = "players";
  };
  // The plain look's buttons: a colLine outline paneBtnH high.
  auto buttons = [&] {
    std::vector<rect> out;
    const int H = int(paneBtnH), W = img.width(), Ht = img.height();
    // Four bytes a pixel, row by row: pixel (x, y) starts at (y * W + x) * 4.
    const std::vector<uint8_t> px = img.readPixels();
    auto line = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= W || y >= Ht) return false;
      const uint8_t* p = &px[(size_t(y) * W + x) * 4];
      return RGBA{p[0], p[1], p[2], p[3]} == colLine;
    };
    for (int y = 1; y + H <= Ht; ++y)
      for (int x = 1; x < W; ++x) {
        // A top left corner: a line pixel with none to its left or above, and another in the same
        // column on the button's bottom row. This skips the inner pixels of a longer line.
        if (!line(x, y) || line(x - 1, y) || line(x, y - 1) || !line(x, y + H - 1)) continue;
        // Follows the top edge to the right. An outline from x = 100 to 179 gives w = 80, and the
        // bottom right corner is then looked for at x = 179. Runs under 30 pixels are dropped.
        int w = 0;
        while (line(x + w, y)) ++w;
        if (w >= 30 && line(x + w - 1, y + H - 1)) out.push_back({double(x), double(y), double(w), double(H)});
      }
    return out;
  };
  auto offers = [&](const json& prof, const char* name) {
    put(prof);
    drawWindow();
    shot(img, name);
    std::set<std::string> out;
    {
      // Earlier requests are forgotten so that only those caused by the clicks count. The inner
      // scope ends the lock before the clicks, which may add requests of their own.
      std::lock_guard lk(reqMu);
      requests.clear();
    }
    // buttons() runs once, on the frame just drawn, and the loop keeps those rectangles although
    // every click draws over img. That holds because put restores the same view before each click.
    for (const rect& b : buttons()) {
      put(prof);
      // The order count before the click; whatever stands beyond it afterwards is what this button
      // sent.
      const size_t sent = orders.size();
      drawWindow(int(b.x + b.w / 2), int(b.y + b.h / 2), true);
      for (size_t i = sent; i < orders.size(); ++i) out.insert("order " + orders[i].op);
      if (s->dlg) out.insert("asks " + s->dlg->title);
      if (!kit.value("mail.to").empty()) out.insert("writes to " + kit.value("mail.to"));
    }
    // Requests may still be on their way after the last click, so they are waited for before the
    // list is read under the lock.
    drain();
    std::lock_guard lk(reqMu);
    for (const asked& a : requests) out.insert("request " + a.path);
    put(prof);
    return out;
  };
  const std::set<std::string> other = offers(profileOf(1003, "mira", "ally"), "profile-other");
  for (const char* want : {"writes to mira", "asks Mute mira", "asks Block mira"})
    EXPECT_TRUE(other.contains(want)) << want << " among " << ::testing::PrintToString(other);
  // The signed-in account has no staff role yet, so the staff order must not be among the offers.
  EXPECT_FALSE(other.contains("order admin_grant"));

  const std::set<std::string> own = offers(profileOf(1001, "ada", "self"), "profile-own");
  for (const char* never : {"writes to ada", "asks Mute ada", "asks Block ada"})
    EXPECT_FALSE(own.contains(never)) << never << " among " << ::testing::PrintToString(own);

  // g.me is global and stays a super admin with two-factor until the end of the test, so the
  // protected profile below is also seen by staff.
  g.me.TwoFactor = true;
  g.me.Roles.SuperAdmin = true;
  json staffView = profileOf(1003, "mira", "");
  staffView["stock"] = {{"food", 1200}, {"iron", 300}, {"gold", 450}, {"wood", 900}, {"limit", 5000}};
  staffView["moderator"] = true;
  const std::set<std::string> staff = offers(staffView, "profile-staff");
  EXPECT_TRUE(staff.contains("order admin_grant")) << ::testing::PrintToString(staff);

  json prot = profileOf(1003, "mira", "");
  // Protection takes away mute and block but leaves writing: the mail button must still be
  // offered.
  prot["protected"] = true;
  const std::set<std::string> guarded = offers(prot, "profile-protected");
  EXPECT_TRUE(guarded.contains("writes to mira")) << ::testing::PrintToString(guarded);
  EXPECT_FALSE(guarded.contains("asks Mute mira")) << "no mute or block for the protected";
  EXPECT_FALSE(guarded.contains("asks Block mira"));
  // Signs the staff account out again, so that its roles do not leak into later tests.
  g.me = {};
}

TEST_F(profileTest, TimesAndSanctionLengthsInWords) {
  // Both sides of each limit: 23 hours is still "today" and 86400 seconds is the first day; 59
  // days stay days, while 60 become "2 months". A zero or negative "joined" counts as unknown.
  const int64_t now = 1'700'000'000;
  struct joinedCase {
    double joined;
    std::string want;
  } joins[] = {{0, "unknown"},
               {-5, "unknown"},
               {double(now - 23 * 3600), "joined today"},
               {double(now - 86400), "1 day"},
               {double(now - 59 * 86400), "59 days"},
               {double(now - 60 * 86400), "2 months"}};
  for (const auto& c : joins) EXPECT_EQ(memberFor(c.joined, now), c.want) << c.joined;
  // Units are cut, not rounded: 90 minutes give 1 hour, 1439 give 23 hours, and 1440 is the first
  // full day.
  struct lenCase {
    int64_t mins;
    std::string want;
  } lens[] = {{0, "permanently"},   {-3, "permanently"}, {1, "for 1 minute"}, {59, "for 59 minutes"},
              {90, "for 1 hour"},   {1439, "for 23 hours"}, {1440, "for 1 day"}, {10080, "for 7 days"}};
  for (const auto& c : lens) EXPECT_EQ(sanctionLength(c.mins), c.want) << c.mins;
  const int64_t ms = int64_t(now) * 1000;
  // Days start later here than in sanctionLength: 24 hours still read "24 h left", 47:59 is cut to
  // 47 h, and 48 hours become "2 days left". An end already past reads "under a minute left", and
  // only 0 means until lifted.
  struct untilCase {
    int64_t end;
    std::string want;
  } untils[] = {{0, "until lifted"},
                {ms - 5000, "under a minute left"},
                {ms + 59'000, "under a minute left"},
                {ms + 60'000, "1 min left"},
                {ms + (47 * 60 + 59) * 60'000LL, "47 h left"},
                {ms + 48 * 3'600'000LL, "2 days left"},
                {ms + 24 * 3'600'000LL, "24 h left"}};
  for (const auto& c : untils) EXPECT_EQ(sanctionUntil(c.end, ms), c.want) << c.end - ms;
  EXPECT_EQ(relationWords("nap"), "In a non-aggression pact with your empire.");
  // A relation without a sentence of its own falls back to the neutral one.
  EXPECT_EQ(relationWords("war"), "No special relation.");
  // Cut toward zero: rounding down would give -4.
  EXPECT_EQ(wholeText(-3.9), "-3");
  EXPECT_EQ(wholeText(310.7), "310");
}

TEST_F(profileTest, HexColoursAndStyleObjects) {
  struct hex {
    const char* text;
    bool ok;
    RGBA want;
  } cases[] = {{"#AbCdEf", true, {171, 205, 239, 255}}, {"abcdef", true, {171, 205, 239, 255}},
               {"  #ff9900 \t", true, {255, 153, 0, 255}}, {"#abc", false, {}},
               {"##abcdef", false, {}},                     {"#abcdef0", false, {}},
               {"#ggcdef", false, {}},                      {"", false, {}}};
  // Six hex digits in either case, with at most one "#" and blanks around them allowed: "#AbCdEf"
  // is 0xAB, 0xCD, 0xEF, so 171, 205, 239. The three-digit short form is refused.
  for (const hex& c : cases) {
    const auto got = parseHexColour(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << c.text;
    // EXPECT_EQ above does not end the test, so the optional is checked again before it is read.
    if (got && c.ok) {
      EXPECT_EQ(*got, c.want) << c.text;
    }
  }
  // A colour that is not hex falls back to white without costing the style its crown.
  const nameStyle named = styleFromJSON(json{{"color", "orange"}, {"crown", true}, {"star", "yes"}});
  EXPECT_EQ(named.col, nameWhite);
  EXPECT_TRUE(named.crown);
  EXPECT_FALSE(named.star) << "only a JSON true counts";
  EXPECT_FALSE(styled(styleFromJSON(json::array())));
  // 40 px at size 14 with both badges: ceil(74 / 2.8) = 27 placeholders.
  EXPECT_EQ(namePad(plainStyle(), "", 14), "") << "an empty plain name reserves nothing";
  EXPECT_EQ(namePad({nameWhite, true, true}, "", 14).size(), 13u) << "ceil(34 / 2.8)";
  const double w40 = textWidth("Wwwww", 14);
  const std::string both = namePad({nameWhite, true, true}, "Wwwww", 14);
  // The two badges take 34 px beside the name, and a placeholder is 2.8 px wide at size 14. The
  // 1e-9 keeps floating-point noise from adding one: 10.0000000001 counts as 10, not 11.
  EXPECT_EQ(both.size(), static_cast<size_t>(std::ceil((w40 + 34) / 2.8 - 1e-9)));
  EXPECT_GE(textWidth(both, 14), w40 + 34);
  // \xc2\x85 is the UTF-8 form of the control character U+0085 and goes as a pair, while the two
  // bytes of é stay. The literals are split because b, c and d would extend the hex escapes before
  // them.
  EXPECT_EQ(stripControls("a\x1e" "b\x01\x7f" "c\xc2\x85" "d\xc3\xa9"), "abcd\xc3\xa9");
}

TEST_F(profileTest, StylesAreAskedForInBatchesOnAFakeClock) {
  EXPECT_EQ(styleOf(*s, 0).col, nameWhite);
  styleOf(*s, -4);
  EXPECT_TRUE(profOf(*s).ns.pending.empty()) << "ids of 0 or less are never asked for";
  for (int64_t id = 1; id <= 250; ++id) styleOf(*s, id);
  flushNameStyles(*s);
  ASSERT_EQ(count("name_styles"), 1);
  // One order takes at most 200 ids. The other 50 are not kept in pending, so they wait for the
  // next lookup to queue them.
  EXPECT_EQ(last("name_styles")->fields["entities"].size(), 200u);
  EXPECT_TRUE(profOf(*s).ns.pending.empty());
  for (int64_t id = 1; id <= 250; ++id) styleOf(*s, id);
  flushNameStyles(*s);
  EXPECT_EQ(count("name_styles"), 1) << "one order in flight";
  EXPECT_EQ(profOf(*s).ns.pending.size(), 50u) << "the 50 left out are queued again by their lookup";
  // The key "two" is no number and "blue" no hex colour; neither may spoil the other entries, so 1
  // gets its colour and 3 its crown on white.
  answer(*last("name_styles"),
         {{"styles", {{"1", {{"color", "#ff9900"}, {"crown", true}, {"star", false}}},
                      {"two", {{"color", "#000000"}}},
                      {"3", {{"color", "blue"}, {"crown", true}}}}}});
  EXPECT_EQ(styleOf(*s, 1).col, (RGBA{255, 153, 0, 255}));
  EXPECT_TRUE(styleOf(*s, 3).crown);
  EXPECT_EQ(styleOf(*s, 3).col, nameWhite);
  flushNameStyles(*s);
  EXPECT_EQ(last("name_styles")->fields["entities"].size(), 50u);
  // Emptied so that the checks below see only what the lookups after the clock's moves queue.
  profOf(*s).ns.pending.clear();
  // A style is asked for again once it is about 300 seconds old: 299 is too early, and the 2
  // seconds added further down make it 301.
  clock += std::chrono::seconds(299);
  styleOf(*s, 1);
  EXPECT_FALSE(profOf(*s).ns.pending.contains(1)) << "asked 299 s ago";
  clock += std::chrono::seconds(2);
  styleOf(*s, 1);
  EXPECT_TRUE(profOf(*s).ns.pending.contains(1)) << "asked 301 s ago";
}

TEST_F(profileTest, TheReportFlagOnlyOverItsThingAndNeverUnderADialog) {
  const rect area{100, 100, 300, 30}, clip{0, 0, 1280, 800};
  const rect mark = reportMarkRect(area);
  // The flag sits at the area's right end: 18 px wide and 4 px short of the edge at 400, so x =
  // 378, and 2 px below the top.
  expectRect(mark, {378, 102, 18, 18});
  bool got = false;
  frame(10, 10, false, [&] { got = reportMark(*s, img, area, clip); });
  EXPECT_FALSE(got);
  // (385, 110) lies inside the flag, which spans 378 to 396 and 102 to 120.
  frame(385, 110, true, [&] {
    fillRect(img, 0, 0, g.w, g.h, colPanel);
    got = reportMark(*s, img, area, clip);
  });
  EXPECT_TRUE(got);
  shot(subImg(img, engine::IntRect{300, 90, 420, 140}), "report-flag");
  // A clip that cuts the flag off takes no click there.
  frame(385, 110, true, [&] { got = reportMark(*s, img, area, {0, 0, 380, 800}); });
  EXPECT_FALSE(got);
  // The same click that worked above, now with a dialog open on the scene.
  s->dlg = std::make_shared<dialog>();
  frame(385, 110, true, [&] { got = reportMark(*s, img, area, clip); });
  EXPECT_FALSE(got) << "no flag under the scene's dialog";
  s->dlg.reset();

  askReport(*s, "chat message from mira", chatReportFields("zone:3", 42));
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->lines.front(), "Report this chat message from mira?");
  frame(-100, -100, false, [&] { s->draw(g, img); });
  shot(img, "report-confirm");
  s->dlg->buttons.front().fn();
  const auto* o = last("report");
  ASSERT_NE(o, nullptr);
  // "zone:3" is split into the channel and a numeric to_id, and the line's id travels as text.
  EXPECT_EQ(o->fields, json({{"kind", "chat"}, {"channel", "zone"}, {"ref", "42"}, {"to_id", 3}}));
  refuse(*o, "not_found", "world: that is not there any more");
  // The world's own sentence is replaced by a fixed one, shown both in the toast and in the social
  // window.
  EXPECT_EQ(s->toast.text, "That is not there any more.");
  EXPECT_EQ(socialOf(*s).msg, "That is not there any more.");
  EXPECT_TRUE(socialOf(*s).bad);
  // For a direct message the name after the colon is dropped: the report has the channel "dm" and
  // no to_id.
  sendReport(*s, chatReportFields("dm:Mira", 7));
  EXPECT_EQ(last("report")->fields, json({{"kind", "chat"}, {"channel", "dm"}, {"ref", "7"}}));
  answer(*last("report"), json::object());
  EXPECT_EQ(s->toast.text, "Reported. Thank you.");
  EXPECT_EQ(chatReportFields("global", 9)["channel"], "global");
}

TEST_F(profileTest, DialogLinesWrapAt400AndCutAWordTooWide) {
  EXPECT_TRUE(wrapDialogLines({}).empty());
  // Without a blank there is nowhere to break, so the word is cut to the width and its rest
  // dropped, not carried to a second line.
  const std::string word(200, 'W');
  const auto lines = wrapDialogLines({word});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_LE(textWidth(lines[0], 15), 400);
  EXPECT_LT(lines[0].size(), word.size());
  // Entries are not joined: "short" keeps its own line, and the second entry breaks at its blank,
  // which makes at least three.
  const auto two = wrapDialogLines({"short", std::string(120, 'a') + " " + std::string(120, 'b')});
  EXPECT_GE(two.size(), 3u);
  for (const auto& l : two) EXPECT_LE(textWidth(l, 15), 400);
}

}  // namespace
}  // namespace qm::desk
