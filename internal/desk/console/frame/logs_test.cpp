/*
 * Checks the day and time conversions against a fixed local zone, and the log panel without any
 * server. The panel tests put filter values into the kit and compare the query text, or hand
 * replies straight to apply with gen set by hand, since load, which normally numbers the reads, is
 * not called.
 */
#include "internal/desk/console/frame/logs.h"
#include "internal/desk/console/frame/zone_testing.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/mask.h"
#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Each test runs one hour east of UTC unless it says otherwise.
class zoned : public testing::kitTest {
 protected:
  // gtest makes a new fixture for each test, so each starts with its own zone_, even after another
  // test called set.
  testing::localZone zone_;
};

using dateParamTest = zoned;

TEST_F(dateParamTest, ALocalDayBecomesItsUtcBounds) {
  struct Case {
    const char* text;
    bool end;
    const char* want;
  };
  // One hour east, a local midnight is 23:00 UTC of the day before, so 2024-01-01 starts in 2023.
  // "2024-02-30" and "2024-13-01" have the right shape and fail only because mktime moves them to
  // another month or year.
  for (auto c : {Case{"2024-03-05", false, "2024-03-04T23:00:00Z"}, Case{"2024-03-05", true, "2024-03-05T22:59:59.999Z"},
                 Case{"  2024-03-05 ", false, "2024-03-04T23:00:00Z"}, Case{"2024-01-01", false, "2023-12-31T23:00:00Z"},
                 Case{"", false, ""}, Case{"2024-3-5", false, ""}, Case{"2024-03-05 10:00", false, ""},
                 Case{"2024-03-05T00:00", true, ""}, Case{"2024-02-30", false, ""}, Case{"2024-13-01", true, ""},
                 Case{"05-03-2024", false, ""}, Case{"2024/03/05", false, ""}})
    EXPECT_EQ(dateParam(c.text, c.end), c.want) << c.text << (c.end ? " (end)" : "");
  // With no offset the bounds keep their own date; 2024 is a leap year, so February 29 is
  // accepted.
  zone_.set("UTC0");
  EXPECT_EQ(dateParam("2024-03-05", false), "2024-03-05T00:00:00Z");
  EXPECT_EQ(dateParam("2024-02-29", true), "2024-02-29T23:59:59.999Z");
}

TEST_F(dateParamTest, EntryTimesShowInTheLocalZone) {
  EXPECT_EQ(logWhen("2024-03-05T10:00:00Z"), "2024-03-05 11:00:00");
  // The fraction is cut off, not rounded, and the added hour carries the time past midnight.
  EXPECT_EQ(logWhen("2024-03-05T23:30:15.123456Z"), "2024-03-06 00:30:15");
  // 10:00 at +02:00 is 08:00 UTC, which is 09:00 one hour east.
  EXPECT_EQ(logWhen("2024-03-05T10:00:00+02:00"), "2024-03-05 09:00:00");
  // The last two come close: one has no zone and is a character too short, the other has a point
  // with no digit after it.
  for (const char* bad : {"", "yesterday", "2024-03-05", "2024-03-05T10:00:00", "2024-03-05T10:00:00.Z"})
    EXPECT_EQ(logWhen(bad), "") << bad;
}

class logPanelTest : public zoned {
 protected:
  std::string sent(const logPanel& l, int64_t cursor = 0) { return formQuery(l.query(cursor)); }
};

TEST_F(logPanelTest, TheQueryOfAWorldPageAndAnAccountPage) {
  logPanel world{.id = "w.log", .params = {{"world", {"w 9"}}}};
  EXPECT_EQ(sent(world), "?limit=50&order=newest&world=w%209");
  kit.setChoice("w.log.group", "chat.*");
  EXPECT_EQ(sent(world), "?kind=chat.%2A&limit=50&order=newest&world=w%209");
  // The typed kind wins over the group.
  kit.setValue("w.log.kind", " combat.attack ");
  kit.setValue("w.log.from", "2024-03-05");
  kit.setValue("w.log.to", "2024-3-5");  // not a day: left out
  kit.setChoice("w.log.order", "oldest");
  EXPECT_EQ(sent(world, 50),
            "?cursor=50&from=2024-03-04T23%3A00%3A00Z&kind=combat.attack&limit=50&order=oldest&world=w%209");

  // The offered worlds do not enter the query by themselves; world appears only once ".where" has
  // a choice.
  logPanel account{.id = "u.log", .params = {{"account", {"1001"}}}, .worlds = {"w1", "w2"}};
  EXPECT_EQ(sent(account), "?account=1001&limit=50&order=newest");
  kit.setChoice("u.log.where", "w2");
  kit.setValue("u.log.field", "ip:1.2.3.4");
  kit.setValue("u.log.source", "login");
  EXPECT_EQ(sent(account), "?account=1001&field=ip%3A1.2.3.4&limit=50&order=newest&source=login&world=w2");
  // The filters live in the kit by prefix: the next account's panel reads with them.
  logPanel next{.id = "u.log", .params = {{"account", {"1002"}}}, .worlds = {"w2"}};
  EXPECT_EQ(sent(next), "?account=1002&field=ip%3A1.2.3.4&limit=50&order=newest&source=login&world=w2");
}

TEST_F(logPanelTest, OnlyTheOrderIsNoFilter) {
  logPanel l{.id = "u.log"};
  kit.setChoice("u.log.order", "oldest");
  EXPECT_FALSE(l.filtered());
  json none = {{"entries", json::array()}, {"next", 0}};
  // apply ignores a reply whose number differs from gen, so the two must match here.
  l.gen = 1;
  l.apply(1, true, &none, "");
  EXPECT_EQ(l.msg, "Nothing logged yet.");
  for (const char* suffix : {".kind", ".source", ".field", ".from", ".to"}) {
    // The blanks around x are trimmed away, and the text of blanks set afterwards counts as no
    // filter.
    kit.setValue(std::string("u.log") + suffix, " x ");
    EXPECT_TRUE(l.filtered()) << suffix;
    kit.setValue(std::string("u.log") + suffix, "  ");
  }
  kit.setChoice("u.log.where", "w1");
  EXPECT_TRUE(l.filtered());
  l.apply(1, true, &none, "");
  EXPECT_EQ(l.msg, "No entries match this filter.");
}

TEST_F(logPanelTest, RepliesAppendPageByPageAndOlderReadsAreDropped) {
  logPanel l{.id = "w.log"};
  json page1 = json::parse(R"({"entries": [{"kind": "a"}, 7, {"kind": "b"}], "next": 50})");
  json page2 = json::parse(R"({"entries": [{"kind": "c"}], "next": 0})");
  l.gen = 1;
  l.apply(1, true, &page1, "");
  ASSERT_EQ(l.entries.size(), 3u);
  EXPECT_EQ(l.entries[1], json::object());  // an element that is no object
  EXPECT_TRUE(l.more);
  EXPECT_EQ(l.cursor, 50);
  // "Load more" (read 2) was overtaken by "Filter" (read 3): its reply is dropped.
  l.gen = 3;
  l.apply(2, false, &page2, "");
  EXPECT_EQ(l.entries.size(), 3u);
  // The same page under the current number is taken: 3 entries and 1 make 4, and its "next" of 0
  // ends the paging.
  l.apply(3, false, &page2, "");
  EXPECT_EQ(l.entries.size(), 4u);
  EXPECT_FALSE(l.more);
  // A failure keeps the entries and hides "Load more".
  l.more = true;
  // more was turned on just before, so the check below shows that the failure itself turns it off.
  l.apply(3, false, nullptr, "The log server is busy.");
  EXPECT_EQ(l.msg, "The log server is busy.");
  EXPECT_FALSE(l.more);
  EXPECT_EQ(l.entries.size(), 4u);
}

TEST_F(logPanelTest, ConfidentialValuesAreMarkedAndHiddenWhileTheSwitchIsOn) {
  json e = json::parse(R"({"fields": [{"key": "ip", "value": "203.0.113.7", "confidential": true},
                                     {"key": "device", "value": "desktop"}, 3]})");
  // The bare 3 has neither key nor value, so only the ": " between them is left of it.
  EXPECT_EQ(logPanel::details(e), "ip: 203.0.113.7 [c]   device: desktop   : ");
  hideOn = true;
  EXPECT_EQ(logPanel::details(e), "ip: [hidden] [c]   device: desktop   : ");
  // hideOn is no member of the panel, so it is put back for whatever runs next.
  hideOn = false;
}

}  // namespace
}  // namespace qm::desk
