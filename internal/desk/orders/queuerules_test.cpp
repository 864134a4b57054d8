// The rules of the queue section, the castle and work-site rows, the
// training list and the activity tip, as tables of worked cases.
#include <gtest/gtest.h>

#include "core/game/attack.h"
#include "core/game/catalog.h"
#include "core/game/map.h"
#include "internal/desk/orders/queuerules.h"

namespace qm::desk {
namespace {

// Shared rules for the queue and training cases: three barracks units, a king and two
// technologies. Callers get it by value, so a test may change its copy halfway without touching
// another test.
game::Catalog trainingCatalog() {
  game::Catalog c;
  auto unit = [&](int64_t id, const char* name, const char* role) {
    game::CatObject o;
    o.ID = id;
    o.Name = o.NameEN = name;
    o.Kind = "unit";
    o.Role = role;
    o.Race = 3;
    o.Buildable = true;
    c.Objects[id] = o;
  };
  unit(76, "Militia", "infantry");
  unit(77, "Pikeman", "infantry");
  unit(78, "Guard", "infantry");
  unit(83, "King", "king");
  auto& t = c.Book.Training;
  // The order carries meaning: a unit's position in this list is its tier, so 76 is tier 1, 77 is
  // tier 2 and 78 is tier 3.
  t.TrainableAt["barracks"] = {76, 77, 78};
  t.MaxQueue = 2;
  t.QueuePerLevel = 1;
  t.MaxCastleQueue = 3;
  // Read by building level: a level 1 barracks trains up to tier 1, and tier 2 asks for level 2.
  t.MaxTierByLevel = {1, 2, 3};
  t.KingTech = 5;
  c.Techs = {{.ID = 5, .Name = "Royal Lineage"}, {.ID = 12, .Name = "War Banners"}};
  c.index();
  return c;
}

// A cached count above zero wins. Without one a barracks grows with its level, the castle takes
// its own maximum, an armory has a single place and an empty role has none.
TEST(queueRules, PlacesComeFromTheAnswerElseFromTheBookByRoleAndLevel) {
  const game::Catalog c = trainingCatalog();
  struct slotCase {
    const char* role;
    int level, cached, want;
  } cases[] = {
      {"barracks", 3, 0, 4},  // 2 + (3 - 1) × 1
      {"barracks", 3, 6, 6},  // the answer's "slots" wins
      {"barracks", 1, 0, 2},
      {"castle", 3, 0, 3},
      {"armory", 2, 0, 1},
      {"armory", 2, 3, 3},
      {"", 1, 0, 0},
  };
  for (const slotCase& k : cases) EXPECT_EQ(queueSlotsOf(&c, k.role, k.level, k.cached), k.want) << k.role << k.level;
}

// Jobs run one after another, so a row shows the gap between its ReadyAt and the end of the job
// before it, not the time from now.
TEST(queueRules, RowsShowEachJobsOwnDurationThenTheFreePlaces) {
  const game::Catalog c = trainingCatalog();
  const int64_t now = 1'000'000;
  // Two jobs ending in 60 s and 150 s: the second takes 90 s of its own.
  queueList two = queueRowsOf(&c, false, {{"unit", 76, now + 60'000}, {"worker", 4, now + 150'000}}, 5, now);
  EXPECT_EQ(two.title, "Training Queue (2 / 5)");
  ASSERT_EQ(two.rows.size(), 5u);
  EXPECT_EQ(two.rows[0].text, "1. Militia  1m 00s");
  EXPECT_EQ(two.rows[0].color, qText);
  EXPECT_EQ(two.rows[1].text, "2. Lumberjack  1m 30s");
  EXPECT_EQ(two.rows[1].color, qDim);
  EXPECT_EQ(two.rows[2].text, "3. Empty");
  EXPECT_TRUE(two.rows[4].empty);
  // The index counts from 0 while the printed number counts from 1, so the row "5." has index 4.
  EXPECT_EQ(two.rows[4].index, 4);

  // Seven jobs in five places: seven rows, no free place; a job whose time
  // has passed shows 0 until the next answer drops it; unknown jobs are settlers.
  std::vector<game::QueueItem> seven(7, {"unit", 999, now + 10'000});
  seven[0].ReadyAt = now - 5'000;
  seven[1].Kind = "worker";
  // Worker type 4 reads as a lumberjack above; type 5 gets no name of its own and falls back to
  // the settler text.
  seven[1].Type = 5;
  queueList full = queueRowsOf(&c, false, seven, 5, now);
  EXPECT_EQ(full.title, "Training Queue (7 / 7)");
  ASSERT_EQ(full.rows.size(), 7u);
  EXPECT_EQ(full.rows[0].text, "1. Settler  0s");
  // The job before ended 5 s ago, so this one is counted from now. Counting from that past end
  // would give 15 s.
  EXPECT_EQ(full.rows[1].text, "2. Settler  10s");
  // It is ready at the same moment as the second job, which leaves it no time of its own.
  EXPECT_EQ(full.rows[2].text, "3. Settler  0s");
  for (const queueRow& r : full.rows) EXPECT_FALSE(r.empty);

  // 1500 ms is rounded up to 2 s.
  EXPECT_EQ(queueRowsOf(&c, true, {{"research", 12, now + 1500}}, 1, now).rows[0].text, "1. War Banners  2s");
  EXPECT_EQ(queueRowsOf(&c, true, {}, 2, now).title, "Research Queue (0 / 2)");
  // No places and no jobs give an empty title, which queueActions takes as the sign to draw no
  // section.
  EXPECT_TRUE(queueRowsOf(&c, false, {}, 0, now).title.empty());
}

// The job count is added only above one job, and the whole line is empty when no job or no time is
// left. 185 s is 3 × 60 + 5.
TEST(queueRules, StatusLineCountsJobsAndTimeLeft) {
  EXPECT_EQ(queueStatusOf(false, 4, 185), "Training: 3m 05s remaining (4 jobs)");
  EXPECT_EQ(queueStatusOf(true, 1, 59), "Researching: 59s remaining");
  EXPECT_EQ(queueStatusOf(false, 2, 0), "");
  EXPECT_EQ(queueStatusOf(false, 0, 30), "");
  EXPECT_EQ(secondsUntil(10'001, 10'000), 1);  // rounded up
  EXPECT_EQ(secondsUntil(9'000, 10'000), 0);
  const game::Catalog c = trainingCatalog();
  EXPECT_TRUE(statusReservedFor(&c, "barracks"));
  EXPECT_TRUE(statusReservedFor(&c, "armory"));
  EXPECT_TRUE(statusReservedFor(&c, "castle"));
  EXPECT_FALSE(statusReservedFor(&c, "house"));
}

// Going up, the target stops at the slots or at workers plus idle, whichever is lower: 3 workers
// and 1 idle with +10 give 4, while 4 workers and 9 idle give 5. Going down it stops at 0.
TEST(castleRules, WorkSiteButtonsStopAtTheSlotsTheIdleWorkersAndZero) {
  struct siteCase {
    int workers, slots, idle;
    std::array<int, 4> want;  // -10, -1, +1, +10
  } cases[] = {
      {3, 5, 1, {0, 2, 4, 4}},
      {3, 5, 0, {0, 2, 3, 3}},  // +1 and +10 stay at 3: disabled
      {0, 5, 4, {0, 0, 1, 4}},  // -1 and -10 stay at 0: disabled
      {4, 5, 9, {0, 3, 5, 5}},
  };
  for (const siteCase& k : cases)
    EXPECT_EQ(workerTargets(k.workers, k.slots, k.idle), k.want) << k.workers << " " << k.slots << " " << k.idle;
}

TEST(castleRules, SettlerRowHidesOnlyWhenTheLimitIsUsedAndFilled) {
  game::Catalog c;
  c.Book.Settlers.MaxCastles = 3;
  // Leaving out own means that the player has no limit of his own, so the catalog's 3 applies. A
  // given value replaces it, even 0, which stands for no limit.
  auto player = [](int used, int castles, int training, std::optional<int32_t> own = {}) {
    game::Player p;
    p.SettlersUsed = used;
    p.Castles.resize(static_cast<std::size_t>(castles));
    p.Settlers = training;
    p.MaxCastles = own;
    return p;
  };
  struct settlerCase {
    game::Player p;
    bool hidden;
    int64_t limit;
  } cases[] = {
      {player(3, 3, 1), true, 3},
      {player(3, 2, 0), false, 3},  // the heading says "used 3 of 3"
      {player(3, 3, 1, 5), false, 5},
      {player(5, 5, 1, 5), true, 5},
      {player(9, 9, 9, 0), false, 0},  // no limit
  };
  for (const settlerCase& k : cases) {
    EXPECT_EQ(settlerRowHidden(&c, &k.p), k.hidden) << k.p.SettlersUsed << " " << k.p.Castles.size();
    EXPECT_EQ(castleLimit(&c, &k.p), k.limit);
  }
}

// When several reasons hold, only the first in this order is returned, so the cases below break
// two rules at once to prove the order.
TEST(trainingRules, ReasonsComeInOrderTechnologyLevelQueue) {
  game::Catalog c = trainingCatalog();
  // The inputs keep pointers to these lists, so the lists must outlive them.
  const std::vector<int32_t> none, banners{12};
  trainInput barracks{.role = "barracks", .level = 1, .castleFound = true, .castleTechs = &none, .queued = 0, .slots = 2};
  // Tier 2 at a level-1 barracks of [1, 2, 3].
  EXPECT_EQ(trainReason(c, c.Objects[77], barracks), "Needs a level 2 building");
  EXPECT_EQ(trainReason(c, c.Objects[76], barracks), "");
  // With military science a tier 3 unit needs its technology first.
  c.Book.Training.RequireMilitaryScience = true;
  // The list starts at tier 2: 11 belongs to tier 2 and 12 to tier 3, and tier 1 needs none.
  c.Book.Training.TierTechs = {11, 12};
  EXPECT_EQ(trainReason(c, c.Objects[78], barracks), "Needs War Banners");
  trainInput noCastle = barracks;
  // Without a castle the technologies do not count, even though the list given here holds the
  // needed 12.
  noCastle.castleFound = false;
  noCastle.castleTechs = &banners;
  EXPECT_EQ(trainReason(c, c.Objects[78], noCastle), "Needs War Banners");
  trainInput known = barracks;
  known.castleTechs = &banners;
  known.level = 3;
  EXPECT_EQ(trainReason(c, c.Objects[78], known), "");
  known.queued = 2;
  EXPECT_EQ(trainReason(c, c.Objects[78], known), "The queue is full");
  // The castle's kings: their technology, then the queue.
  trainInput castle{.role = "castle", .level = 1, .castleFound = true, .castleTechs = &none, .queued = 3, .slots = 3};
  // The queue is full as well, 3 of 3, yet the technology is named first.
  EXPECT_EQ(trainReason(c, c.Objects[83], castle), "Needs Royal Lineage");
  const std::vector<int32_t> lineage{5};
  castle.castleTechs = &lineage;
  EXPECT_EQ(trainReason(c, c.Objects[83], castle), "The queue is full");
}

// The running research takes a place too: one running and two waiting fill 3 places.
TEST(trainingRules, ResearchQueueIsFullWhenRunningAndWaitingReachItsPlaces) {
  game::Entity armory;
  armory.Research = 12;
  armory.ResearchQ = {13};
  EXPECT_FALSE(researchQueueFull(armory, 3));
  armory.ResearchQ = {13, 14};
  EXPECT_TRUE(researchQueueFull(armory, 3));
  armory.ResearchQ = {};
  EXPECT_TRUE(researchQueueFull(armory, 0));  // one place when the answer gives none
  armory.Research = 0;
  EXPECT_FALSE(researchQueueFull(armory, 0));
}

TEST(activityRules, TipTellsWhatTheWorldKeeps) {
  game::Activity a;
  a.Kept = 20;
  a.Days = 7;
  EXPECT_EQ(activityNotice(&a), "Showing last 20 events - lasts for 7 days");
  a.Days = 0;
  EXPECT_EQ(activityNotice(&a), "Showing last 20 events");
  a.Kept = 1;
  EXPECT_EQ(activityNotice(&a), "Showing last 1 event");
  // A zero count brings in both defaults, so the 3 days appear although Days is 0 here.
  a.Kept = 0;  // not given: 10 for 3 days
  EXPECT_EQ(activityNotice(&a), "Showing last 10 events - lasts for 3 days");
  EXPECT_EQ(activityNotice(nullptr), "Showing last 10 events - lasts for 3 days");
  // The pair of marks around the name goes and the name stays; the mark after "at" is left as it
  // is.
  EXPECT_EQ(game::StripPicMarks("Raided by \xee\x80\x80mira\xee\x80\x81 at \xee\x80\x82!"), "Raided by mira at \xee\x80\x82!");
}

}  // namespace
}  // namespace qm::desk
