// The Users tab's pure pieces: the search query, the staff titles, a row's
// tags, marks and colour, the count line and the notices' texts.
#include "internal/desk/console/accounts/users.h"

#include <gtest/gtest.h>

#include "internal/desk/console/frame/console.h"
#include "internal/desk/kit/jsonx.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/shell/game.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// gtest builds a new fixture for each test, so a worldName set in one test is gone in the next.
// Members are built in the order they are declared: g must stay above s, which is constructed from
// it.
class usersPure : public ::testing::Test {
 protected:
  Game g;
  adminScene s{g};
};

// The wanted strings list their keys alphabetically, not in the order they were chosen: "banned"
// comes before "limit" and "world" after "q".
TEST(usersQueryTest, AlwaysQOffsetLimitAndOnlyChosenFilters) {
  struct Case {
    std::map<std::string, std::string> filters;
    std::string text;
    int offset;
    std::string want;
  };
  // A filter whose value is empty is dropped, while an empty search text still goes out as "q=".
  // The fourth case also covers escaping: "a&b" must become "a%26b", or the server would read "b"
  // as a key of its own.
  for (const auto& c : {
           Case{{}, "", 0, "?limit=50&offset=0&q="},
           Case{{{"role", ""}, {"sort", ""}}, "", 0, "?limit=50&offset=0&q="},
           Case{{{"role", "staff"}}, "", 0, "?limit=50&offset=0&q=&role=staff"},
           Case{{{"world", "spring cup"}, {"banned", "yes"}}, "a&b", 100,
                "?banned=yes&limit=50&offset=100&q=a%26b&world=spring%20cup"},
           // A key that is not a filter of the page never goes out.
           Case{{{"admin", "1"}}, "x", 0, "?limit=50&offset=0&q=x"},
       }) {
    EXPECT_EQ(formQuery(usersQuery(c.text, c.filters, c.offset, 50)), c.want);
  }
}

TEST(usersQueryTest, NineFiltersInOrder) {
  std::vector<std::string> keys;
  for (const auto& f : userFilters) keys.push_back(f.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"role", "world", "premium", "banned", "two_factor", "forced_2fa",
                                            "verified", "online", "sort"}));
  // The first option's value must be empty because usersQuery leaves empty values out: that makes
  // it the choice that does not filter.
  for (const auto& f : userFilters) EXPECT_EQ(f.opts.at(0).v, "") << f.key;
}

TEST_F(usersPure, WorldFilterByNameNotId) {
  EXPECT_EQ(worldFilterOpts(s).size(), 1u);  // only "Any world" before any reply
  // The ids and the names sort differently here. By name it is Alder (w2), Moss (w10), Zed (w1);
  // by id as text it would be w1, w10, w2. The empty choice stays in front of them.
  s.worldName = {{"w1", "Zed"}, {"w2", "Alder"}, {"w10", "Moss"}};
  std::vector<std::string> order;
  for (const opt& o : worldFilterOpts(s)) order.push_back(o.v);
  EXPECT_EQ(order, (std::vector<std::string>{"", "w2", "w10", "w1"}));
}

// The roles are written w9, w1, w5 but expected as w1, w5, w9, since a nlohmann object keeps its
// keys sorted. A role without a title of its own shows as its raw word ("owner"), and a world
// missing from worldName shows as its id. The tags begin with the same titles, and the account's
// marks follow.
TEST_F(usersPure, TitlesAndTags) {
  s.worldName = {{"w1", "Aldermoor"}};
  struct Case {
    json account;
    std::vector<std::string> titles, tags;
  };
  for (const auto& c : std::vector<Case>{
           {{{"super_admin", true}, {"support_access", true}, {"email_verified", true},
             {"roles", {{"w9", "server_moderator"}, {"w1", "server_admin"}, {"w5", "owner"}}}},
            {"SuperAdmin", "Support", "World Admin - Aldermoor", "owner - w5", "World Moderator - w9"},
            {"SuperAdmin", "Support", "World Admin - Aldermoor", "owner - w5", "World Moderator - w9"}},
           {{{"banned", true}}, {}, {"BANNED", "unverified"}},
           // A test account is never "unverified".
           {{{"test", true}, {"email_verified", false}}, {}, {"TEST"}},
           // Other types read as absent.
           {{{"super_admin", "yes"}, {"roles", "w1"}, {"email_verified", 1}}, {}, {"unverified"}},
           {json::array(), {}, {"unverified"}},
       }) {
    SCOPED_TRACE(c.account.dump());
    EXPECT_EQ(titlesOf(s, c.account), c.titles);
    EXPECT_EQ(rowTags(s, c.account), c.tags);
  }
}

TEST_F(usersPure, RowNameColourMarkAndLastLogin) {
  // The id is 2^53 + 1, the first whole number a double cannot hold. The level 3.7 is cut to "*3",
  // not rounded to 4.
  json a = {{"id", 9007199254740993}, {"username", "ada"}, {"premium_level", 3.7}, {"banned", true},
            {"email", "a@x.test"}, {"super_admin", true}, {"deletion", {{"pending", true}}}, {"online", true}};
  trow r = userRow(s, a, 9007199254740993);
  ASSERT_EQ(r.cells.size(), 3u);
  EXPECT_EQ(r.cells[0].t, "*3 ada\nSuperAdmin, BANNED, unverified");
  EXPECT_EQ(r.cells[0].c, colBad);  // banned wins over gold
  EXPECT_TRUE(r.cells[0].warn);
  EXPECT_EQ(r.cells[2].t, "current");
  EXPECT_TRUE(r.sel);  // exact 64-bit ids: one past 2^53 is not its neighbour
  // As doubles both ids would be 9007199254740992, so this fails as soon as the id passes through
  // floating point on its way to the comparison.
  EXPECT_FALSE(userRow(s, a, 9007199254740992).sel);

  // A last_login of 0 means no login yet and must read "never", not as a date in 1970. With 0 as
  // the selected id, the row of account 5 stays unmarked.
  json b = {{"id", 5}, {"username", "bo"}, {"email_verified", true}, {"super_admin", false}, {"last_login", 0}};
  trow rb = userRow(s, b, 0);
  EXPECT_EQ(rb.cells[0].t, "bo");
  EXPECT_EQ(rb.cells[0].c, colText);
  EXPECT_FALSE(rb.cells[0].warn);
  EXPECT_EQ(rb.cells[2].t, "never");
  EXPECT_FALSE(rb.sel);
  // The wanted text comes from fmtMs itself, so this checks which field is shown and that it is in
  // milliseconds, not how a date looks.
  b["last_login"] = 1765000000000;
  EXPECT_EQ(userRow(s, b, 0).cells[2].t, fmtMs(1765000000000));
}

// Before the first reply the line is empty, so a total of 0 is not mistaken for a search without
// matches. The range runs from offset + 1 to offset + 50 or the total, whichever is smaller:
// offset 100 of 120 gives 101-120, offset 50 gives 51-100.
TEST(usersCountTest, CountLine) {
  struct Case {
    std::int64_t total;
    int offset;
    bool loaded;
    const char* want;
  };
  for (const auto& c : {
           Case{0, 0, false, ""},
           Case{0, 0, true, "No account matches."},
           Case{1, 0, true, "1 account  -  1-1 of 1"},
           Case{120, 100, true, "120 accounts  -  101-120 of 120"},
           Case{120, 50, true, "120 accounts  -  51-100 of 120"},
       }) {
    usersTab u;
    u.total = c.total;
    u.offset = c.offset;
    u.loaded = c.loaded;
    EXPECT_EQ(u.countLine(), c.want);
  }
}

TEST(usersNoticeTest, NoticeTexts) {
  // Zero grace_days counts as not given, and 14 days takes its place.
  EXPECT_EQ(noticeText({{"kind", "inactive"}, {"grace_days", 0}}),
            "warning: Inactivity warning: towns will be deleted in 14 days unless they come back");
  // A notice without a kind reads like an "inactive" one.
  EXPECT_EQ(noticeText({{"grace_days", 3}}),
            "warning: Inactivity warning: towns will be deleted in 3 days unless they come back");
  // A count of 0 drops the bracket instead of printing "(0)".
  EXPECT_EQ(noticeText({{"kind", "towns_reclaimed"}, {"towns", 0}}),
            "towns deleted: Towns deleted: invited to come back and start a new town");
  EXPECT_EQ(noticeText({{"kind", "towns_reclaimed"}, {"towns", 2}}),
            "towns deleted: Towns deleted (2): invited to come back and start a new town");
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

// parseBalance takes whole numbers from 0 to 1,000,000,000,000. Commas are skipped wherever they
// stand, so "12,5" is 125, but a lone comma leaves no digits and is refused. The twenty nines do
// not fit in 64 bits and must be refused, not wrapped into a number that looks valid.
TEST(premiumPure, BalanceParsingAndSteps) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  };
  for (const auto& c : {
           Case{"0", 0},
           Case{" 1,000,000,000,000 ", 1000000000000},
           Case{"1000000000001", std::nullopt},
           Case{"12,5", 125},
           Case{"-5", std::nullopt},
           Case{"", std::nullopt},
           Case{",", std::nullopt},
           Case{"1.5", std::nullopt},
           Case{"12a", std::nullopt},
           Case{"99999999999999999999", std::nullopt},
       }) {
    EXPECT_EQ(parseBalance(c.text), c.want) << c.text;
  }
  // A balance of 50 allows adding only; 1000 allows every step.
  EXPECT_FALSE(stepAllowed(50, -1000));
  EXPECT_FALSE(stepAllowed(50, -100));
  EXPECT_TRUE(stepAllowed(50, 100));
  // Landing exactly on 0 is allowed: 1000 - 1000 passes, while 50 - 100 would be -50 and does not.
  EXPECT_TRUE(stepAllowed(1000, -1000));
  // A balance the server sent past the range, held at a limit: a step
  // beyond it stays at the limit.
  EXPECT_TRUE(stepAllowed(INT64_MAX, 100));
  // Plain signed addition would overflow here, which is undefined in C++, so the sum has to be
  // held in range before it is judged.
  EXPECT_TRUE(stepAllowed(INT64_MAX, 1000));
  EXPECT_TRUE(stepAllowed(INT64_MAX, -1000));
  EXPECT_FALSE(stepAllowed(INT64_MIN, -1000));
  // Adding 1000 to INT64_MIN still leaves it far below zero, so even a step upwards is refused.
  EXPECT_FALSE(stepAllowed(INT64_MIN, 1000));
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

TEST(worldsPure, RowsOfPlayedAndOtherWorlds) {
  json played = {{"world", "w1"}, {"name", "Aldermoor"}, {"online", true}, {"known", true}, {"member", true},
                 {"rank_points", 1200}, {"castles", 2}, {"hours_total", 12.25}, {"note", "on vacation"},
                 {"premium", true}};
  trow r = worldRow(played);
  // 12.25 is exact in binary, and one decimal rounds the tie to the even digit: 12.2, not 12.3.
  EXPECT_EQ(r.cells[0].t, "Aldermoor\n12.2 h logged in\non vacation");
  EXPECT_EQ(r.cells[1].t, "1200");
  EXPECT_EQ(r.cells[2].t, "2");
  EXPECT_EQ(r.cells[3].t, "Premium: On");
  EXPECT_EQ(r.cells[3].kind, "good");
  EXPECT_EQ(r.cells[4].t, "Remove...");
  EXPECT_EQ(r.cells[4].kind, "danger");
  // Known false is never played, even as a member; offline still switches.
  json unknown = {{"name", "Brightfen"}, {"known", false}, {"member", true}, {"rank_points", 5}};
  EXPECT_FALSE(playedWorld(unknown));
  trow u = worldRow(unknown);
  // This world has no "online" key, and a missing flag reads as false, hence "(offline)". Its
  // rank_points of 5 is hidden behind "-" because the world is not played.
  EXPECT_EQ(u.cells[0].t, "Brightfen (offline)");
  EXPECT_EQ(u.cells[1].t, "-");
  EXPECT_EQ(u.cells[2].t, "-");
  EXPECT_EQ(u.cells[3].t, "Premium: Off");
  EXPECT_EQ(u.cells[3].kind, "");
  EXPECT_EQ(u.cells[4].t, "-");
  EXPECT_EQ(u.cells[4].kind, "");
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

TEST(notesPure, RowsLabelsAndQuery) {
  struct Case {
    const char* kind;
    const char* label;
    RGBA c;
  };
  // An unknown kind keeps its row, with an empty label in the plain colour.
  for (const auto& c : {Case{"note", "Note", colText}, Case{"commendation", "Commendation", colGood},
                        Case{"warning", "Warning", colBad}, Case{"ban", "Ban", colBad}, Case{"unban", "Unban", colGood},
                        Case{"mystery", "", colText}}) {
    trow r = noteRow({{"kind", c.kind}, {"author", 1003}, {"author_name", "mira"}, {"text", "t"}});
    EXPECT_EQ(r.cells[1].t, c.label) << c.kind;
    EXPECT_EQ(r.cells[1].c, c.c) << c.kind;
    EXPECT_EQ(r.cells[2].t, "mira");
  }
  // An empty author_name falls back to the author's number.
  EXPECT_EQ(noteRow({{"author", 1003}, {"author_name", ""}}).cells[2].t, "#1003");

  notesPanel n;
  kit.setChoice("n.filter", "");
  EXPECT_EQ(formQuery(n.query(true)), "?limit=25");
  EXPECT_EQ(formQuery(n.query(false)), "?limit=25");  // no cursor: no "before"
  // query(true) asks for the newest page and ignores the cursor; query(false) asks for the notes
  // before it. A cursor of 17 therefore shows up only in the second form.
  n.cursor = 17;
  EXPECT_EQ(formQuery(n.query(true)), "?limit=25");
  kit.setChoice("n.filter", "ban");
  EXPECT_EQ(formQuery(n.query(false)), "?before=17&kind=ban&limit=25");
  // kit is shared state that outlives this test, so the filter chosen above is cleared for the
  // tests that follow.
  kit.sel.clear();
}

TEST(notesPure, ResetKeepsTheReadNumber) {
  notesPanel n;
  // The number has to survive a reset: if it started over, a late reply to an old read could carry
  // the same number as a new one and fill the panel with the wrong notes.
  n.gen = 4;
  n.rows = {json::object()};
  n.loaded = true;
  n.msg = "x";
  n.reset();
  EXPECT_EQ(n.gen, 4);
  EXPECT_TRUE(n.rows.empty());
  EXPECT_FALSE(n.loaded);
  // A reply to read 3 (before the reset) is dropped.
  json reply = {{"notes", {{{"kind", "note"}}}}, {"total", 1}};
  n.apply(3, true, &reply, {});
  EXPECT_TRUE(n.rows.empty());
  n.apply(4, true, &reply, {});
  EXPECT_EQ(n.rows.size(), 1u);
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

// With the same two flags that turn a written label into "[hidden]", a missing label still reads
// as unnamed: there is nothing to hide.
TEST(moderationPure, LabelsAndDeletionReasons) {
  EXPECT_EQ(sessionLabel(false, {{"label", "Ada's laptop"}}, false), "Ada's laptop");
  EXPECT_EQ(sessionLabel(true, {{"label", "Ada's laptop"}}, true), "[hidden]");
  EXPECT_EQ(sessionLabel(true, {{"label", ""}}, false), "(unnamed)");
  EXPECT_EQ(sessionLabel(true, json::object(), true), "(unnamed device)");
  // The reason needs five bytes after trimming: "    a" is five bytes long but trims to one. Bytes
  // are counted, not characters, so three two-byte letters make six and pass, unlike in
  // usersTab::vacationReason, which counts characters.
  for (auto [reason, ok] : std::vector<std::pair<std::string, bool>>{
           {"    a", false}, {"abcd", false}, {"abcde", true}, {"  spam  ", false}, {"\xc3\xa9\xc3\xa9\xc3\xa9", true}}) {
    EXPECT_EQ(deletionReasonOk(reason), ok) << reason;
  }
}

}  // namespace
}  // namespace qm::desk
