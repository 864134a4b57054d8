// The village record: its wording, what an answer shows (read loosely), the
// 10-second refresh, and that an answer for an earlier opening is dropped.
#include <cstdlib>

#include <gtest/gtest.h>

#include "internal/desk/buildings/buildings_testing.h"
#include "internal/desk/buildings/villagerecord.h"
#include "internal/desk/play/playpop.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using rows = std::vector<std::vector<std::string>>;

// Checks the word tables with their fallbacks, then the date text under a fixed time zone, as
// recordWhen prints local time.
TEST(villageRecord, WorkersClassesAndDatesInWords) {
  EXPECT_EQ(recordWorkerName("farmer"), "Farmers");
  EXPECT_EQ(recordWorkerName("gold_miner"), "Gold miners");
  EXPECT_EQ(recordWorkerName("iron_miner"), "Iron miners");
  EXPECT_EQ(recordWorkerName("lumberjack"), "Lumberjacks");
  EXPECT_EQ(recordWorkerName("fisher"), "fisher");
  // The keys are the server's words, not the ones shown: "infantry" is no key and ends up as
  // "Other", just like an empty class.
  const std::pair<const char*, const char*> classes[] = {{"attack", "Infantry"}, {"ranged", "Archer"},
                                                         {"cavalry", "Cavalry"}, {"defense", "Defence"},
                                                         {"science", "Science"}, {"siege", "Siege"},
                                                         {"infantry", "Other"},  {"", "Other"}};
  for (const auto& [c, want] : classes) EXPECT_EQ(recordClassName(c), want) << c;
  const char* tz = std::getenv("TZ");
  // Copied at once, since setenv may invalidate the pointer getenv returned. Afterwards tz only
  // tells whether the variable was set at all.
  const std::string was = tz ? tz : "";
  setenv("TZ", "UTC", 1);
  // localtime_r need not read TZ again by itself, so tzset has to follow each change, including
  // the one that restores the old value.
  tzset();
  EXPECT_EQ(recordWhen(1709629620000), "5 Mar 2024, 09:07");
  EXPECT_EQ(recordWhen(1733011200000), "1 Dec 2024, 00:00");
  if (tz)
    setenv("TZ", was.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// Feeds recordViewOf an answer full of odd types, then one with a marked name and lists of the
// wrong kind. None of it may throw or shift a column.
TEST(villageRecord, WhatAnAnswerShows) {
  // A fraction, numbers written as strings, a bare 7 among the workers, level lists too short and
  // too long, and a level "list" that is a string.
  const json d = json::parse(R"({
    "village": "", "x": 120.7, "y": "85", "since_ms": 0,
    "workers": [{"kind": "farmer", "assigned": 3, "idle": "2"}, 7],
    "buildings": [{"name": "Gate", "levels": [4]}, {"name": "House", "levels": [1, 0, 1, 9], "working": 1},
                  {"name": "Barn", "levels": "many"}],
    "research": [],
    "kings": 1, "thieves": 0, "settlers": 1234,
    "units": [{"class": "attack", "king": true, "tier": 0, "name": "King", "count": 1},
              {"class": "wizard", "tier": 2, "name": "Sage", "count": 1500},
              {"class": "ranged", "thief": true, "tier": 1, "name": "Thief", "count": 2}]})");
  const recordView v = recordViewOf(d);
  EXPECT_EQ(v.heading, "(120, 85)") << "a nameless village goes by its cell";
  EXPECT_EQ(v.since, "") << "since_ms 0 hides the counting sentence";
  EXPECT_EQ(v.workers, (rows{{"Farmers", "3", "2"}, {"", "0", "0"}}));
  // Gate lacks two levels and "working", so they read 0; House loses its fourth level, the 9;
  // Barn's string counts as no levels.
  EXPECT_EQ(v.buildings, (rows{{"Gate", "4", "0", "0", "0"}, {"House", "1", "0", "1", "1"}, {"Barn", "0", "0", "0", "0"}}));
  EXPECT_EQ(v.research, "");
  EXPECT_EQ(v.settlers, "1,234");
  // The first and last units also have a class, yet their flags decide the type. Sage has an
  // unknown class and no flag, hence "Other".
  EXPECT_EQ(v.units, (rows{{"-", "King", "King", "1"}, {"2", "Sage", "Other", "1,500"}, {"1", "Thief", "Thief", "2"}}));

  const recordView named = recordViewOf(json::parse(
      R"({"village": "\uE000Mossmere\uE001", "since_ms": 1709629620000, "research": [{"name": "Pioneers"}, {"name": "Steel Saws"}],
          "workers": "none", "units": {}})"));
  EXPECT_EQ(named.heading, "Mossmere") << "picture marks are stripped from the name";
  // Only the start is compared, because the date after it depends on the time zone of the machine.
  EXPECT_TRUE(named.since.starts_with("Troops and settlers have been counted since ")) << named.since;
  EXPECT_EQ(named.research, "Pioneers, Steel Saws");
  EXPECT_TRUE(named.workers.empty());
  EXPECT_TRUE(named.units.empty());
}

// Drives the pop-up with a clock the test moves by hand. Orders collect in out, and a test answers
// them by id whenever it likes, so late and crossed answers can be played out exactly.
class recordTest : public testing::buildingsTest {
 protected:
  bldClock::time_point t = bldClock::now();
  void SetUp() override {
    buildingsTest::SetUp();
    // The lambda reads t at each call, so adding to t is enough to move the time loadRecord and
    // drawRecord see.
    bldNow = [this] { return t; };
  }
  static game::Entity post(int64_t id) {
    game::Entity e;
    e.ID = id, e.Class = "building", e.Owner = 1001;
    return e;
  }
  // Counts the record orders sent so far and skips other operations; each comparison adds 0 or 1.
  int asked() const {
    int n = 0;
    for (const auto& o : out) n += o.op == "village_record";
    return n;
  }
  // Drawing is also what triggers a refresh, so the tests call this after moving t even when they
  // want no picture.
  void drawPop(const char* picture = nullptr) {
    frame(-100, -100, false, [&] { s->drawPlayPop(g, img); });
    if (picture) shot(img, picture);
  }
  // In these nested braces a list made up of pairs that start with a string becomes an object, and
  // other lists become arrays: {4} is the array [4], while {{"name", "Pioneers"}} is an object.
  static json full() {
    return {{"village", ""},
            {"x", 120},
            {"y", 85},
            {"since_ms", 1709629620000},
            {"workers",
             {{{"kind", "farmer"}, {"assigned", 3}, {"idle", 3}},
              {{"kind", "gold_miner"}, {"assigned", 1}, {"idle", 2}},
              {{"kind", "iron_miner"}, {"assigned", 0}, {"idle", 1}},
              {{"kind", "lumberjack"}, {"assigned", 3}, {"idle", 1}}}},
            {"buildings",
             {{{"name", "Gate"}, {"levels", {4}}, {"working", 0}},
              {{"name", "House"}, {"levels", {1, 0, 1}}, {"working", 0}},
              {{"name", "Armory"}, {"levels", {2, 1, 1}}, {"working", 1}}}},
            {"research", {{{"name", "Steel Saws"}}, {{"name", "Pioneers"}}}},
            {"kings", 1},
            {"thieves", 0},
            {"settlers", 2},
            {"units",
             {{{"class", "attack"}, {"king", true}, {"tier", 0}, {"name", "King"}, {"count", 1}},
              {{"class", "attack"}, {"tier", 1}, {"name", "Militia"}, {"count", 12}},
              {{"class", "ranged"}, {"tier", 2}, {"name", "Bowman"}, {"count", 4}}}}};
  }
};

// Walks one opening through its life: first order, full record, refresh, refusal, recovery, and an
// answer of the wrong shape.
TEST_F(recordTest, ReadAtOnceThenEvery10SecondsWhileShown) {
  openRecord(*s, post(5313));
  ASSERT_TRUE(s->pop);
  EXPECT_EQ(s->pop->key, "record");
  EXPECT_EQ(s->pop->title, "Village record");
  ASSERT_EQ(asked(), 1);
  EXPECT_EQ(out.back().fields, (json{{"entity", 5313}}));
  drawPop("record-reading");
  EXPECT_EQ(asked(), 1) << "one order in flight";
  answer(out.back().id, full());
  g.w = 1280, g.h = 900;
  drawPop("record-full");
  // One millisecond short of the interval, counted from the first order, as t has not moved since.
  // The next step makes it exactly 10,000 ms, which already counts as due.
  t += std::chrono::milliseconds(9'999);
  drawPop();
  EXPECT_EQ(asked(), 1);
  t += std::chrono::milliseconds(1);
  drawPop();
  ASSERT_EQ(asked(), 2) << "10 seconds on";
  // A refusal shows its sentence in place of the record until an answer succeeds.
  answer(out.back().id, json(), "forbidden");
  EXPECT_EQ(recordOf(*s).err, "Forbidden.");
  drawPop("record-refused");
  ASSERT_TRUE(recordOf(*s).data) << "the data stays";
  // The error is on show during this frame, and the order must go out all the same; its success is
  // what clears the sentence.
  t += std::chrono::seconds(10);
  drawPop();
  answer(out.back().id, json{{"village", "Aldermoor"}, {"workers", json::array()}, {"buildings", json::array()},
                             {"research", json::array()}, {"units", json::array()}});
  EXPECT_EQ(recordOf(*s).err, "");
  drawPop("record-empty");
  // Data that is no object changes nothing.
  t += std::chrono::seconds(10);
  drawPop();
  answer(out.back().id, json::array({1, 2}));
  // The array was ignored, so the heading still comes from the answer before it.
  EXPECT_EQ(recordViewOf(*recordOf(*s).data).heading, "Aldermoor");
}

// The two orders carry the numbers 1 and 2. The answer to number 1 arrives while 2 is the newest,
// so it must change neither data nor busy.
TEST_F(recordTest, AnotherPostOpenedMeanwhileDropsTheFirstAnswer) {
  openRecord(*s, post(5313));
  const int64_t first = out.back().id;
  openRecord(*s, post(5999));
  ASSERT_EQ(asked(), 2) << "the second post's order goes out at once";
  const int64_t second = out.back().id;
  EXPECT_EQ(out.back().fields, (json{{"entity", 5999}}));
  answer(first, json{{"village", "First"}});
  EXPECT_FALSE(recordOf(*s).data) << "the first post's answer is dropped";
  EXPECT_TRUE(recordOf(*s).busy) << "and leaves the newer order in flight";
  // Three intervals pass, but busy still belongs to the second order and holds back any refresh.
  t += std::chrono::seconds(30);
  drawPop();
  EXPECT_EQ(asked(), 2) << "nothing more while the newer order is out";
  answer(second, json{{"village", "Second"}});
  ASSERT_TRUE(recordOf(*s).data);
  EXPECT_EQ(recordViewOf(*recordOf(*s).data).heading, "Second");
}

}  // namespace
}  // namespace qm::desk
