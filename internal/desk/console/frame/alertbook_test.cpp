#include "internal/desk/console/frame/alertbook.h"

#include <gtest/gtest.h>

#include "internal/desk/console/frame/zone_testing.h"
#include "internal/desk/kit/table.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(alertBookCells, TheRowOfAnAlert) {
  struct Case {
    std::string alert;
    std::string what, who, details;
  };
  const std::string d70(70, 'x'), d71 = std::string(69, 'y') + "zz";
  std::string e71, e69;
  for (int i = 0; i < 71; ++i) (i < 69 ? e69 : e71) += "é";
  e71 = e69 + e71;
  const std::vector<Case> cases = {
           Case{R"({"title": "Spike", "count": 1, "username": "ada", "world_name": "Aldermoor"})", "Spike",
                "ada / Aldermoor", ""},
           Case{R"({"title": "Spike", "count": 2, "world_name": "Aldermoor"})", "Spike x2", "Aldermoor", ""},
           Case{R"({"title": "Spike", "count": "3", "username": "ada"})", "Spike x3", "ada", ""},
           Case{R"({"title": "Spike", "detail": "one\ntwo\r\nthree"})", "Spike", "", "one two three"},
           Case{R"({"detail": ")" + d70 + R"("})", "", "", d70},
           Case{R"({"detail": ")" + d71 + R"("})", "", "", std::string(69, 'y')},
           // Characters, not bytes: 71 letters of two bytes each keep 69 letters.
           Case{R"({"detail": ")" + e71 + R"("})", "", "", e69},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alert);
    trow r = alertBookRow(json::parse(c.alert), "");
    ASSERT_EQ(r.cells.size(), 6u);
    EXPECT_EQ(r.cells[2].t, c.what);
    EXPECT_EQ(r.cells[3].t, c.who);
    EXPECT_EQ(r.cells[4].t, c.details);
  }
  trow open = alertBookRow(json::parse(R"({"id": "al-7", "status": "open"})"), "al-7");
  EXPECT_TRUE(open.sel);
  EXPECT_TRUE(open.fresh);
  EXPECT_EQ(open.cells[1].t, "Open");
  trow done = alertBookRow(json::parse(R"({"id": "al-8", "status": "resolved"})"), "al-7");
  EXPECT_FALSE(done.sel || done.fresh);
  EXPECT_EQ(done.cells[1].t, "Resolved");
}

TEST(alertBookCells, AlertWhenIsLocalTime) {
  testing::localZone zone;
  EXPECT_EQ(alertWhen(0), "1970-01-01 01:00");
  EXPECT_EQ(alertWhen(1709630000999.9), "2024-03-05 10:13");
}

TEST(alertBookReplies, ARepliesKeyMustMatchTheFilterShown) {
  alertBookTab t;
  t.filter = t.key("open", "");
  json page = json::parse(R"({"alerts": [{"id": "a"}, "junk"], "next": "a", "open": 5, "resolved": 2})");
  t.apply(t.key("resolved", ""), false, &page, "");  // an answer to an older filter
  EXPECT_FALSE(t.loaded);
  EXPECT_TRUE(t.rows.empty());
  t.apply(t.filter, false, &page, "");
  EXPECT_TRUE(t.loaded);
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[1], json::object());
  EXPECT_EQ(t.next, "a");
  EXPECT_EQ(t.open, 5);
  EXPECT_EQ(t.resolve, 2);
  // More appends; a failure keeps the rows; a first page replaces them.
  t.apply(t.filter, true, &page, "");
  EXPECT_EQ(t.rows.size(), 4u);
  t.apply(t.filter, false, nullptr, "Busy.");
  EXPECT_EQ(t.err, "Busy.");
  EXPECT_EQ(t.rows.size(), 4u);
  json empty = json::object();
  t.apply(t.filter, false, &empty, "");
  EXPECT_EQ(t.err, "");
  EXPECT_TRUE(t.rows.empty());
  EXPECT_EQ(t.next, "");
  // The query: the storm's id in place of the status, names in order.
  t.next = "al 9/x";
  EXPECT_EQ(formQuery(t.readQuery("open", "", false)), "?limit=100&status=open");
  EXPECT_EQ(formQuery(t.readQuery("resolved", "live", true)), "?before=al%209%2Fx&limit=100&source=live&status=resolved");
  t.query = "gold";
  t.rollup = "al-118";
  EXPECT_EQ(formQuery(t.readQuery("open", "event", false)), "?limit=100&q=gold&rollup=al-118&source=event");
  // The key holds the search and the storm too.
  alertBookTab u;
  u.query = "spike";
  u.rollup = "al-118";
  EXPECT_EQ(u.key("open", "live"), "open|live|spike|al-118");
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

// The tab reads the list again once 30 s have passed since the last read
// began, after a failed read as after a good one, and also while a read
// hangs; never before the first reply.
TEST(alertBookReplies, TheRefreshComesEvery30Seconds) {
  using namespace std::chrono;
  alertBookTab t;
  auto now = steady_clock::now();
  t.at = now - seconds(31);
  EXPECT_FALSE(t.stale(now)) << "nothing has arrived yet";
  t.loaded = true;
  EXPECT_TRUE(t.stale(now));
  t.at = now - seconds(29);
  EXPECT_FALSE(t.stale(now));
  for (int i = 0; i < 3; ++i) t.pl.accept(t.pl.begin(now, "k"), false);
  t.at = now;
  EXPECT_FALSE(t.stale(now + seconds(30)));
  EXPECT_TRUE(t.stale(now + seconds(31))) << "three failures wait no longer";
  t.pl.begin(now, "k");  // under way, and hanging
  EXPECT_TRUE(t.stale(now + seconds(31)));
}

}  // namespace
}  // namespace qm::desk
