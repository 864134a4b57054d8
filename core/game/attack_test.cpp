// The attack and move answers: what each decoder reads, and the keys that
// come capitalised from one server and in lower case from another.
#include <gtest/gtest.h>

#include <string>

#include "core/game/attack.h"

namespace {

namespace game = qm::game;

// The four keys of "taken" are spelled in three ways on purpose, and the handle holds both picture
// marks around ordinary text.
TEST(AttackReplies, CheckReadsMarkAndKoboldInAnyCase) {
  auto c = game::ParseAttackCheck(
      R"({"energy_cost":5,"unit_energy":30,"max_energy":100,"outside_tier":true,"raise_to":7,
          "marked":{"mark":"do_not_attack","handle":"\uE000res:gold\uE001mira"},
          "kobold":{"owner":"grace","taken":{"Food":10,"IRON":2,"gold":3,"Wood":4},"back":{"food":5,"Gold":1},"pct":50}})");
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->EnergyCost, 5);
  EXPECT_TRUE(c->OutsideTier);
  EXPECT_EQ(c->RaiseTo, 7);
  ASSERT_TRUE(c->Marked);
  EXPECT_EQ(c->Marked->Mark, "do_not_attack");
  // Only the marks themselves are removed; the words that stood between them stay in the name.
  EXPECT_EQ(c->Marked->Handle, "res:goldmira");  // the picture marks are gone
  ASSERT_TRUE(c->Kobold);
  // 10 + 2 + 3 + 4 is 19, so one key lost to its spelling would lower the sum.
  EXPECT_EQ(c->Kobold->Taken.Food + c->Kobold->Taken.Iron + c->Kobold->Taken.Gold + c->Kobold->Taken.Wood, 19);
  EXPECT_EQ(c->Kobold->Back.Food, 5);
  EXPECT_EQ(c->Kobold->Back.Gold, 1);
  EXPECT_EQ(c->Kobold->Pct, 50);

  // A null member and a missing one both leave the optional unset.
  auto plain = game::ParseAttackCheck(R"({"energy_cost":5,"marked":null})");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->Marked);
  EXPECT_FALSE(plain->Kobold);
}

TEST(AttackReplies, QuoteReadsTheWalkInAnyCaseAndTheOptionalParts) {
  auto q = game::ParseMoveQuote(
      R"({"plain":{"Distance":3,"Duration":2200000000,"EnergyCost":4,"Instant":false},"plain_ok":true,"unit_energy":50,
          "teleport":{"teleporter":5310,"distance":9,"seconds":1.5,"energy_cost":10,"energy_before":50,"energy_after":40},
          "bunker_risk":{"message":"A bunker at 126, 88 covers that cell."}})");
  ASSERT_TRUE(q) << q.error().text();
  EXPECT_EQ(q->Plain.Distance, 3);
  // This many nanoseconds, 2.2 seconds, is above the 32-bit limit of 2147483647, so the value also
  // shows that the field keeps its full width.
  EXPECT_EQ(q->Plain.Duration, 2200000000);
  EXPECT_EQ(q->Plain.EnergyCost, 4);
  EXPECT_TRUE(q->PlainOK);
  ASSERT_TRUE(q->Teleport);
  EXPECT_EQ(q->Teleport->EnergyAfter, 40);
  EXPECT_DOUBLE_EQ(q->Teleport->Seconds, 1.5);
  ASSERT_TRUE(q->BunkerRisk);
  EXPECT_FALSE(q->ExposureRisk);

  // The same record in lower case, with "duration" and the other parts left out: what is missing
  // must not fail the decoding.
  auto lower = game::ParseMoveQuote(R"({"plain":{"distance":2,"energycost":1,"instant":true}})");
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->Plain.Distance, 2);
  EXPECT_TRUE(lower->Plain.Instant);
}

TEST(AttackReplies, ReportAndMoveDone) {
  auto r = game::ParseAttackReport(
      R"({"damage":12,"target_hp":28,"attacker_hp":50,"attacker_died":true,"conquered":true,
          "stolen":{"gold":1200,"wood":0},"raised_tier":true,"final_attack":1.5,"fight":{"rounds":[1,2]}})");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->Conquered);
  ASSERT_TRUE(r->Stolen);
  // "stolen" was sent and "bounty" was not, so the first optional is set, even with an amount of 0
  // in it, and the second is not.
  EXPECT_EQ(r->Stolen->Gold, 1200);
  EXPECT_FALSE(r->Bounty);
  EXPECT_EQ(r->RaisedTier, 1);
  // The detail is compared as text because the report hands it on undecoded.
  EXPECT_EQ(r->Fight, R"({"rounds":[1,2]})");

  auto d = game::ParseMoveDone(R"({"distance":1,"seconds":41.2,"energy_cost":3,"instant":false})");
  ASSERT_TRUE(d);
  EXPECT_DOUBLE_EQ(d->Seconds, 41.2);
}

TEST(AttackReplies, WrongTypesFailWithTheRecordsName) {
  struct Case {
    const char* data;
    // A plain function pointer can hold each of the lambdas below, since they capture nothing; the
    // unary plus in the table makes the conversion.
    std::string (*parse)(const char*);
    const char* prefix;
  };
  // Each helper gives the error text, or an empty text when the decoding succeeds. The prefix
  // cannot be found in an empty text, so a bad record that is accepted fails the test.
  auto check = [](const char* d) {
    auto c = game::ParseAttackCheck(d);
    return c ? std::string() : c.error().text();
  };
  auto quote = [](const char* d) {
    auto q = game::ParseMoveQuote(d);
    return q ? std::string() : q.error().text();
  };
  auto report = [](const char* d) {
    auto r = game::ParseAttackReport(d);
    return r ? std::string() : r.error().text();
  };
  auto done = [](const char* d) {
    auto r = game::ParseMoveDone(d);
    return r ? std::string() : r.error().text();
  };
  // The table goes from a single wrong value to wrong sub-objects, a bad amount two levels down, a
  // fraction where a whole number belongs, a list as the whole answer and text that is not JSON.
  const Case cases[] = {
      {R"({"energy_cost":"5"})", +check, "attack check: "},
      {R"({"marked":"yes"})", +check, "attack check: "},
      {R"({"kobold":{"taken":{"Food":"x"}}})", +check, "attack check: "},
      {R"({"plain":[1]})", +quote, "move options: "},
      {R"({"plain":{"Duration":1.5}})", +quote, "move options: "},
      {R"({"teleport":true})", +quote, "move options: "},
      {R"({"stolen":{"gold":-1.5}})", +report, "attack report: "},
      {"[1,2]", +report, "attack report: "},
      {"not json", +done, "move: "},
  };
  for (const Case& c : cases) {
    std::string err = c.parse(c.data);
    EXPECT_NE(err.find(c.prefix), std::string::npos) << c.data << " gave " << err;
  }
}

TEST(AttackReplies, RefusalDetails) {
  auto m = game::ParseMarkedDetail(R"({"mark":"war_target","handle":"","empire":"Salt Road"})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Mark, "war_target");
  EXPECT_TRUE(m->Handle.empty());
  // An empty detail is not JSON and fails, whereas an empty "handle" inside a good record is
  // simply an empty name.
  EXPECT_FALSE(game::ParseMarkedDetail(""));
  EXPECT_EQ(game::ParseRaiseTo("4"), 4);
  EXPECT_FALSE(game::ParseRaiseTo("\"4\""));
  EXPECT_FALSE(game::ParseRaiseTo(""));
  // The literal is split before "b" and "c" because both are hex digits and would otherwise be
  // drawn into the escape before them. The last character, U+E002, is no mark and stays.
  EXPECT_EQ(game::StripPicMarks("a\xEE\x80\x80" "b\xEE\x80\x81" "c\xEE\x80\x82"), "abc\xEE\x80\x82");
  // A mark taken out joins its neighbours into another mark: that goes too
  // (the fuzzer's find), however deep the nesting.
  EXPECT_EQ(game::StripPicMarks("\xEE\xEE\x80\x81\x80\x81"), "");
  // The first mark to close leaves x EE EE, the next 80 81 closes a second and leaves x EE, and
  // the last 80 80 closes the third, so only x and y remain.
  EXPECT_EQ(game::StripPicMarks("x\xEE\xEE\xEE\x80\x80\x80\x81\x80\x80y"), "xy");
  // The first two bytes of a mark without the third are kept as they are.
  EXPECT_EQ(game::StripPicMarks("\xEE\x80"), "\xEE\x80");
}

}  // namespace
