// Castle loyalty: what the section says for each answer, the number wording,
// the loose reading of the answer and the 15-second cadence per castle.
#include <gtest/gtest.h>

#include "internal/desk/economy/economy_testing.h"
#include "internal/desk/economy/loyalty.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using testing::econTest;

constexpr int64_t now = 1'765'000'000'000;  // the clock of econTest

// Flattens a view for comparison: the bar's label in brackets first, then the lines in order.
// Heading and colours are left out; the heading is checked on its own.
std::vector<std::string> textsOf(const loyaltyView& v) {
  std::vector<std::string> out;
  if (v.bar) out.push_back("[" + v.barLabel + "]");
  for (const loyaltyLine& l : v.lines) out.push_back(l.text);
  return out;
}

TEST(loyalty, TrimFloatWritesWholeNumbersPlainAndOthersWithOneDecimal) {
  EXPECT_EQ(trimFloat(2), "2");
  EXPECT_EQ(trimFloat(2.5), "2.5");
  EXPECT_EQ(trimFloat(3.0), "3");
  EXPECT_EQ(trimFloat(1250), "1,250");
  // 0.25 lies exactly halfway between 0.2 and 0.3, and the lower one is expected.
  EXPECT_EQ(trimFloat(0.25), "0.2");
}

TEST(loyalty, TheAnswerIsReadLooselyAndHolderOnlyAsJsonTrue) {
  // One answer mixes the loose cases: numbers as text are read, 100.9 loses its fraction, but
  // neither the text "true" nor the number 1 counts as a JSON true.
  auto i = parseLoyalty(R"({"holder": "true", "loyalty": "40", "max": 100.9, "per_hour": "2.5",
                            "open_at": 1765000000123, "reserved_by_other": 1})");
  ASSERT_TRUE(i);
  EXPECT_FALSE(i->holder) << "the text \"true\" is no JSON true";
  EXPECT_EQ(i->loyalty, 40);
  EXPECT_EQ(i->max, 100);
  EXPECT_DOUBLE_EQ(i->perHour, 2.5);
  EXPECT_EQ(i->openAt, 1765000000123) << "times stay exact";
  EXPECT_FALSE(i->reservedByOther);
  EXPECT_TRUE(parseLoyalty(R"({"holder": true})")->holder);
  // Valid JSON that is no object is refused just like text that is no JSON at all.
  EXPECT_FALSE(parseLoyalty("[1]"));
  EXPECT_FALSE(parseLoyalty("not json"));
  // A number far beyond int64_t must not spoil the rest of the answer, and the text "NaN" reads as
  // 0.
  EXPECT_EQ(parseLoyalty(R"({"regrow_at": 1e300, "full_at": "NaN"})")->fullAt, 0);
}

TEST(loyalty, WhatTheSectionSaysForEachAnswer) {
  // 90,000 ms show as "1m 30s" and 3,600,000 ms as "1h 00m"; past lies one second back, so a time
  // that has run out is tested too.
  const int64_t soon = now + 90'000, later = now + 3'600'000, past = now - 1000;
  // Each row names only the fields it needs. The others stay 0 or false, and a time of 0 counts as
  // long past.
  struct row {
    const char* what;
    loyaltyInfo info;
    bool heading;
    std::vector<std::string> want;
  } rows[] = {
      {"holder, regrowth not started, king resting",
       {.holder = true, .loyalty = 40, .max = 100, .regrowAt = soon, .fullAt = later, .perHour = 2.5, .openAt = soon},
       true,
       {"[Loyalty 40 / 100]", "Starts to grow back in 1m 30s.", "Your king can attack again in 1m 30s."}},
      {"holder, growing back, castle kept for the king",
       {.holder = true, .loyalty = 60, .max = 100, .regrowAt = past, .fullAt = later, .perHour = 3.0,
        .reservedUntil = soon},
       true,
       {"[Loyalty 60 / 100]", "Growing back 3 an hour: full in 1h 00m.",
        "Your king may attack now. The castle is yours alone for 1m 30s more."}},
      {"holder, full and open to all",
       {.holder = true, .loyalty = 100, .max = 100},
       true,
       {"[Loyalty 100 / 100]", "Loyalty is full.",
        "Your king may attack now. The castle is open to every player's king."}},
      {"max 0 counts as 1", {.holder = true, .loyalty = 1, .max = 0}, true,
       {"[Loyalty 1 / 1]", "Loyalty is full.", "Your king may attack now. The castle is open to every player's king."}},
      {"another's castle closed to kings", {.openAt = soon, .reservedUntil = later, .reservedByOther = true}, true,
       {"A king can attack this castle again in 1m 30s."}},
      {"another's castle reserved for another king", {.reservedUntil = later, .reservedByOther = true}, true,
       {"Reserved for another player's king for 1h 00m more."}},
      {"a reservation that ran out", {.reservedUntil = past, .reservedByOther = true}, false, {}},
      {"open, no reservation: nothing at all", {.loyalty = 80, .max = 100, .openAt = past}, false, {}},
  };
  for (const row& r : rows) {
    // The view depends on nothing but the info and the given time, so no scene or frame is needed
    // here.
    const loyaltyView v = loyaltyViewOf(r.info, now);
    EXPECT_EQ(v.heading, r.heading) << r.what;
    EXPECT_EQ(textsOf(v), r.want) << r.what;
  }
  // 40 of 100 fills the bar to 0.4.
  EXPECT_DOUBLE_EQ(loyaltyViewOf({.holder = true, .loyalty = 40, .max = 100}, now).frac, 0.4);
}

class loyaltyTest : public econTest {
 protected:
  // Local time moves only when a test adds to t, which makes the 15-second limit exact to the
  // millisecond.
  loyaltyClock::time_point t = loyaltyClock::now();
  void SetUp() override {
    econTest::SetUp();
    loyaltyNow = [this] { return t; };
  }
  void TearDown() override {
    // The replaced clock captures this fixture, so the real one goes back before the fixture is
    // gone.
    loyaltyNow = [] { return loyaltyClock::now(); };
    econTest::TearDown();
  }
  // Type 99 must be an object with the role "castle" in the test catalog, else loyaltyPanel
  // returns before asking.
  static game::Entity castle(int64_t id, int64_t owner) {
    game::Entity e;
    e.ID = id, e.Type = 99, e.Class = "building", e.Owner = owner;
    return e;
  }
  // Draws the section of e once; the panel's height used.
  double draw(const game::Entity& e, const char* picture = nullptr) {
    // Stays 0 when the panel's y does not move from its start at 20, which is how the tests see
    // that nothing was drawn.
    double used = 0;
    frame(-100, -100, false, [&] {
      panel p;
      p.s = &*s, p.dst = img, p.clip = {20, 20, 300, 400}, p.x = 20, p.w = 300, p.y = 20, p.me = me;
      loyaltyPanel(*s, p, cat->Objects.at(e.Type), e);
      used = p.y - 20;
    });
    if (picture) shot(img, picture);
    return used;
  }
  // Counts orders in the test's own outbox, so no server is involved; answers are given by hand
  // with answer().
  int asked(int64_t id) const {
    int n = 0;
    for (const auto& o : out) n += o.op == "loyalty_info" && o.fields.value("entity", int64_t{0}) == id;
    return n;
  }
};

TEST_F(loyaltyTest, OneAskPerCastleEvery15SecondsAndNothingForOwnCastles) {
  // Both owners differ from the player's id 1001, so both castles belong to others.
  const game::Entity a = castle(9616, 3000000001), b = castle(9615, 9605);
  draw(a);
  draw(a);
  ASSERT_EQ(asked(9616), 1) << "one order while it is drawn";
  EXPECT_EQ(draw(a), 0) << "before the first answer the section is empty";
  // The latest order is the one for castle a, as nothing else has been drawn yet.
  answer(out.back().id, json{{"holder", true}, {"loyalty", 40}, {"max", 100}});
  // Exactly 15,000 ms since the first order, and the check is "more than", so the next draw stays
  // silent.
  t += std::chrono::seconds(15);
  draw(a);
  EXPECT_EQ(asked(9616), 1) << "15 seconds are not more than 15";
  draw(b);
  EXPECT_EQ(asked(9615), 1) << "another castle has its own clock";
  // One millisecond more makes 15,001 ms and frees castle a to ask again.
  t += std::chrono::milliseconds(1);
  draw(a);
  ASSERT_EQ(asked(9616), 2);
  // A refusal keeps what was read before.
  answer(out.back().id, json(), "not_found");
  // The refused order still restarted the 15 seconds, so this draw shows the old answer and sends
  // nothing.
  EXPECT_GT(draw(a), 0);
  EXPECT_TRUE(shown("Loyalty 40 / 100"));

  // The player's own castle, or anything that is no castle, sends nothing and draws nothing.
  const size_t before = out.size();
  EXPECT_EQ(draw(castle(5001, 1001)), 0);
  game::Entity mill = castle(5002, 9605);
  // Another player's building whose type is no castle: the role check alone must stop it.
  mill.Type = 10;
  EXPECT_EQ(draw(mill), 0);
  // Comparing the whole outbox also catches an order sent under some other castle id.
  EXPECT_EQ(out.size(), before);
}

TEST_F(loyaltyTest, ThePicturesOfEachKindOfCastle) {
  // One case for each form of the section, with the answer to give, the picture's name and one
  // line that must appear. Times are offsets from now: 5,400,000 ms give "1h 30m".
  struct pic {
    int64_t id;
    json answer;
    const char* name;
    const char* line;
  } pics[] = {
      {1, {{"holder", true}, {"loyalty", 40}, {"max", 100}, {"regrow_at", now + 600'000}, {"full_at", now + 86'400'000},
           {"per_hour", 2.5}, {"open_at", now + 300'000}, {"reserved_until", now + 3'600'000}},
       "loyalty-holder", "Your king can attack again in 5m 00s."},
      {2, {{"holder", true}, {"loyalty", 100}, {"max", 100}, {"per_hour", 3}}, "loyalty-full", "Loyalty is full."},
      {3, {{"holder", false}, {"reserved_until", now + 5'400'000}, {"reserved_by_other", true}}, "loyalty-reserved",
       "Reserved for another player's king for 1h 30m more."},
      {4, {{"holder", false}, {"open_at", now + 1'800'000}}, "loyalty-closed",
       "A king can attack this castle again in 30m 00s."},
  };
  for (const pic& p : pics) {
    const game::Entity e = castle(p.id, 9605);
    // Each castle has a new id, so this first draw sends its order and shows nothing yet.
    draw(e);
    answer(out.back().id, p.answer);
    // Drops what the first draw noted, so the checks below rest on the second draw. That one asks
    // nothing, since the clock has not moved.
    kit.noted.clear();
    draw(e, p.name);
    EXPECT_TRUE(shown("Conquest by king")) << p.name;
    EXPECT_TRUE(shown(p.line)) << p.name;
  }
}

}  // namespace
}  // namespace qm::desk
