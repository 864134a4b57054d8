// Income and production: the number texts, a site's "Production" section,
// the lines of the income tip (sites in view, world-wide figures, hotels,
// hunger, tax, storage) and the tip's box.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "internal/desk/economy/economy_testing.h"
#include "internal/desk/economy/production.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/play/deskchrome.h"
#include "internal/desk/play/layout.h"

namespace qm::desk {
namespace {

using testing::econTest;

TEST(income, AmountsRoundAsThePlayerReadsThem) {
  struct row {
    double v;
    const char* amt;
    const char* sig;
  } rows[] = {
      {0, "0", "+0"},
      {0.04, "0", "+0"},
      {-0.04, "0", "-0"},
      {2.5, "2.5", "+2.5"},
      {3.0, "3", "+3"},
      {9.96, "10", "+10"},
      {12.4, "12", "+12"},
      {99.4, "99", "+99"},
      {1234.5, "1,235", "+1,235"},
      {-150.5, "-151", "-151"},
      {-3.25, "-3.2", "-3.2"},
      {std::nan(""), "0", "+0"},
      {1e300, "9,223,372,036,854,775,807", "+9,223,372,036,854,775,807"},
      {-std::numeric_limits<double>::infinity(), "-9,223,372,036,854,775,808", "-9,223,372,036,854,775,807"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(amt(r.v), r.amt) << r.v;
    EXPECT_EQ(signedAmt(r.v), r.sig) << r.v;
  }
  EXPECT_EQ(perHour(2.5), "+2.5 / hour");
  EXPECT_EQ(perHour(-1234.5), "-1,235 / hour");
}

TEST(income, NatureWordsCountTheirNoun) {
  EXPECT_EQ(natureWord(1, 1), "1 tree");
  EXPECT_EQ(natureWord(1, 2), "2 trees");
  EXPECT_EQ(natureWord(186, 3), "3 iron nodes");
  EXPECT_EQ(natureWord(187, 1), "1 gold node");
  EXPECT_EQ(natureWord(188, 2), "2 berry bushes");
  EXPECT_EQ(natureWord(999, 2), "2 nodes");
}

// The rows of a site's section as "left | right".
std::vector<std::string> rowsOf(const std::vector<prodRow>& rows) {
  std::vector<std::string> out;
  for (const prodRow& r : rows) out.push_back(r.k == prodRow::rule ? "--" : r.l + (r.r.empty() ? "" : " | " + r.r));
  return out;
}

TEST_F(econTest, ASiteShowsItsTermsOrWhatAWorkerWouldMake) {
  struct row {
    const char* what;
    const char* role;
    int workers, bonus;
    bool water;
    std::vector<std::string> want;
  } rows[] = {
      {"a sawmill with no trees", "sawmill", 3, 0, false,
       {"Workers (3) | +30 / hour", "No trees | +0", "--", "Total | +30 / hour"}},
      {"a windmill by two bushes and water", "windmill", 2, 2, true,
       {"Workers (2) | +20 / hour", "2 berry bushes | +16 / hour", "Water bonus | +7.2 / hour", "--",
        "Total | +43 / hour"}},
      {"a gold mine without workers", "gold_mine", 0, 1, false,
       {"No workers here, so nothing is made.", "Each worker would make 15 gold / hour."}},
      {"a site the rules pay nothing for", "castle", 0, 0, false, {"No workers here, so nothing is made."}},
  };
  for (const row& r : rows) {
    game::Entity e;
    e.Workers = r.workers, e.Bonus = r.bonus, e.Water = r.water;
    EXPECT_EQ(rowsOf(productionRows(*s, r.role, e)), r.want) << r.what;
  }
  // A gold mine's node row in the good colour, the empty one dimmed.
  game::Entity e;
  e.Workers = 1, e.Bonus = 2;
  EXPECT_EQ(productionRows(*s, "gold_mine", e)[1].c, colGood);
  e.Bonus = 0;
  EXPECT_EQ(productionRows(*s, "gold_mine", e)[1].c, colDim);

  // The section as the side panel draws it.
  auto draw = [&](const char* role, game::Entity site, const char* name) {
    frame(-100, -100, false, [&] {
      panel p;
      p.s = &*s, p.dst = img, p.clip = {20, 20, 280, 400}, p.x = 20, p.w = 280, p.y = 20;
      productionActions(*s, p, role, site);
    });
    shot(img, name);
  };
  game::Entity mill;
  mill.Workers = 2, mill.Bonus = 2, mill.Water = true;
  draw("windmill", mill, "production-site");
  EXPECT_TRUE(shown("Production"));
  EXPECT_TRUE(shown("2 berry bushes"));
  EXPECT_TRUE(shown("Total"));
  game::Entity idle;
  idle.Bonus = 1;
  draw("gold_mine", idle, "production-empty");
  EXPECT_TRUE(shown("No workers here, so nothing is made."));
}

// The income lines as "left | right".
std::vector<std::string> linesOf(const std::vector<tipLine>& lines) {
  std::vector<std::string> out;
  for (const tipLine& l : lines) out.push_back(l.l + (l.r.empty() ? "" : " | " + l.r));
  return out;
}

TEST_F(econTest, TheIncomeTipBreaksARateIntoItsTerms) {
  me->Gold = 450, me->Food = 1200, me->Wood = 900, me->Iron = 5000;
  me->Working = {0, 2, 4, 3};  // food, iron, gold, wood
  nlohmann::json foreign = site(5, 20, 9, 9, false);
  foreign["owner"] = 1002;
  snapshot({site(1, 20, 3, 2, false), site(2, 10, 3, 0, true), site(3, 20, 1, 1, false, nowMs + 60000),
            ent(4, 22, "building", 1001, 40, 40, 2), foreign});
  struct row {
    const char* what;
    const char* res;
    std::vector<std::string> want;
  } rows[] = {
      // 4 gold workers, of whom the level-2 hotel holds 4: all of the
      // workers' income is the hotel's. The unfinished mine is left out.
      {"gold with a hotel", "gold",
       {"Gold income | +70 / hour", "Workers (0) | +0", "Hotel income | +40", "Nodes (2) | +30",
        "Stored | 450 / 5,000", "Full in | 2d 17h 00m"}},
      // 3 wood workers in a sawmill by water: 30 + 20 % of it.
      {"wood by water", "wood",
       {"Wood income | +36 / hour", "Workers (3) | +30", "Water bonus | +6", "Stored | 900 / 5,000",
        "Full in | 4d 17h 53m"}},
      // The iron store is full: no "Full in". Two workers are somewhere off-screen.
      {"iron full", "iron",
       {"Iron income | +20 / hour", "Workers (2) | +20", "Off-screen sites: no bonus counted",
        "Stored | 5,000 / 5,000"}},
      {"food with nothing", "food", {"Food income | +0 / hour", "Nothing is being made yet.", "Stored | 1,200 / 5,000"}},
  };
  for (const row& r : rows) EXPECT_EQ(linesOf(incomeLines(*s, *me, r.res)), r.want) << r.what;

  // Hotel workers count for gold only and never above its workers.
  me->HotelWorkers = 9;
  EXPECT_EQ(linesOf(incomeLines(*s, *me, "gold"))[2], "Hotel income | +40");
  me->Working[2] = 6;
  const auto six = linesOf(incomeLines(*s, *me, "gold"));
  EXPECT_EQ(six[1], "Workers (0) | +0");
  EXPECT_EQ(six[2], "Hotel income | +60");
  me->HotelWorkers = 0, me->Working[2] = 4;

  // The colours: the first line gold, the terms by their kind.
  const auto gold = incomeLines(*s, *me, "gold");
  EXPECT_EQ(gold[0].c, colGold);
  EXPECT_EQ(gold[3].c, colGood);
  EXPECT_EQ(incomeLines(*s, *me, "food")[1].c, colDim);

  auto tip = [&](const char* res, const char* name) {
    railOf(*s).tipRes = res;
    railOf(*s).tipRect = {300, 0, 90, topBarH};
    frame(-100, -100, false, [&] { drawIncomeTip(*s, g, img); });
    shot(img, name);
  };
  tip("gold", "income-gold-hotel");
  tip("food", "income-nothing");
}

TEST_F(econTest, HungerEatsIntoFoodUntilItRunsOut) {
  me->Food = 300;
  snapshot({unit(1, 48), unit(2, 24)});  // 3 food an hour between them
  auto food = [&] { return incomeLines(*s, *me, "food"); };
  EXPECT_EQ(linesOf(food()), (std::vector<std::string>{"Food income | -3 / hour", "Workers (0) | +0",
                                                       "Troops eat (hunger upkeep) | -3", "Stored | 300 / 5,000",
                                                       "Runs out in | 4d 04h 00m"}));
  EXPECT_EQ(food()[2].c, colBad);
  EXPECT_EQ(food()[4].c, colBad);

  // A recent daily hunger of 120 a day raises the upkeep to 5 an hour; one
  // older than two periods no longer counts.
  me->HungerDaily = 120, me->HungerPeriod = 86400, me->HungerDailyAt = nowMs - 3600 * 1000;
  EXPECT_EQ(hungerRates(*s, *me, 3).first, 5);
  me->HungerDailyAt = nowMs - 2 * 86400 * 1000LL;
  EXPECT_EQ(hungerRates(*s, *me, 3).first, 3);
  // Energy recharge: 1 per 60 s tick while recent (2 ticks + 60 s).
  me->HungerEnergy = 1, me->HungerEnergyTick = 60, me->HungerEnergyAt = nowMs - 179 * 1000;
  EXPECT_EQ(hungerRates(*s, *me, 3).second, 60);
  me->HungerEnergyAt = nowMs - 180 * 1000;
  EXPECT_EQ(hungerRates(*s, *me, 3).second, 0);
  me->HungerEnergyAt = nowMs;
  const auto lines = linesOf(food());
  EXPECT_EQ(lines[0], "Food income | -63 / hour");
  EXPECT_EQ(lines[3], "Troops recharging (hunger, energy) | -60");
  // Stock gone: nothing runs out any more.
  me->Food = 0;
  EXPECT_EQ(linesOf(food()).back(), "Stored | 0 / 5,000");
  me->Food = 300;
  railOf(*s).tipRes = "food";
  railOf(*s).tipRect = {1200, 0, 80, topBarH};
  frame(-100, -100, false, [&] { drawIncomeTip(*s, g, img); });
  shot(img, "income-food-runs-out");
  // The box keeps inside the screen: x at most width - 278.
  const int right = g.w - 8;
  EXPECT_EQ(img.at(g.w - 278, int(topBarH) + 5), engine::Color(colLine));
  EXPECT_EQ(img.at(right - 1, int(topBarH) + 5), engine::Color(colLine));
  EXPECT_EQ(img.at(right + 2, int(topBarH) + 5), engine::Color(colBG));
  // No resource under the pointer: no tip.
  railOf(*s).tipRes.clear();
  frame(-100, -100, false, [&] { drawIncomeTip(*s, g, img); });
  EXPECT_EQ(img.at(g.w - 278, int(topBarH) + 5), engine::Color(colBG));
}

TEST_F(econTest, WorldWideFiguresReplaceTheSitesInViewAndPayTheEmpireTax) {
  me->HasProduction = true;
  me->Gold = 100;
  me->Working = {4, 0, 2, 0};
  me->BonusWorking = {3, 0, 4, 0};
  me->WaterWorking = {2, 0, 0, 0};
  me->WaterBonusWorking = {1, 0, 0, 0};
  me->EmpireTaxPct = {0, 0, 10, 0};
  snapshot(nlohmann::json::array({site(1, 20, 9, 9, false)}));  // in view, but the world-wide figures count
  EXPECT_EQ(linesOf(incomeLines(*s, *me, "gold")),
            (std::vector<std::string>{"Gold income | +36 / hour", "Workers (2) | +20", "Node bonuses | +20",
                                      "Empire tax (10%) | -4", "Stored | 100 / 5,000", "Full in | 5d 16h 06m"}));
  // Food: 40 + 12 nodes + (2·10 + 1·4)·20 % water = 56.8, shown whole.
  EXPECT_EQ(linesOf(incomeLines(*s, *me, "food")),
            (std::vector<std::string>{"Food income | +57 / hour", "Workers (4) | +40", "Node bonuses | +12",
                                      "Water bonus | +4.8", "Stored | 1,000 / 5,000", "Full in | 2d 22h 25m"}));
}

// The sums are kept between frames: they must still follow every change of
// the model, the player and the rules, and a site that finishes on the
// server's clock with no message about it.
TEST_F(econTest, TheSitesInViewFollowTheModelTheClockAndThePlayer) {
  int64_t t = nowMs;
  s->m = std::make_shared<game::Map>([&t] { return t; });
  nlohmann::json hotel = ent(4, 22, "building", 1001, 40, 40, 2);
  hotel["ready_at"] = nowMs + 90000;
  snapshot({site(1, 20, 2, 0, false), site(2, 20, 3, 0, false, nowMs + 60000), hotel});
  auto gold = [&] {
    const siteSums sums = siteIncomes(*s, *me);
    const auto it = sums.known.find("gold");
    return std::pair{it == sums.known.end() ? int64_t(0) : it->second, hotelWorkersInView(*s, *me)};
  };
  EXPECT_EQ(gold(), std::pair(int64_t(2), int64_t(0)));
  EXPECT_EQ(gold(), std::pair(int64_t(2), int64_t(0)));  // asked again, nothing changed

  t = nowMs + 60000;  // the second mine is done; the hotel not yet
  EXPECT_EQ(gold(), std::pair(int64_t(5), int64_t(0)));
  t = nowMs + 90000;
  EXPECT_EQ(gold(), std::pair(int64_t(5), int64_t(4)));

  nlohmann::json more = site(1, 20, 7, 0, false);
  ASSERT_TRUE(s->m->Apply("change", nlohmann::json{{"type", "change"}, {"kind", "update"}, {"entity", more}}.dump()));
  EXPECT_EQ(gold(), std::pair(int64_t(10), int64_t(4)));

  // Another player sees none of these; new rules value the hotel anew.
  game::Player other = *me;
  other.ID = 1002;
  EXPECT_EQ(siteIncomes(*s, other).known.count("gold"), 0u);
  auto rules = std::make_shared<game::Catalog>(*cat);
  rules->Book.Buildings.HotelWorkers = {1, 3, 5};
  s->cat = rules;
  EXPECT_EQ(gold(), std::pair(int64_t(10), int64_t(3)));
}

}  // namespace
}  // namespace qm::desk
