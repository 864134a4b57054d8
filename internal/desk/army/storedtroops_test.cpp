// Stored troops: the time-left words, the parts by type, the section and
// the answers of "spawn_stored".
#include "internal/desk/army/storedtroops.h"

#include <gtest/gtest.h>

#include "core/game/replies.h"
#include "internal/desk/army/army_testing.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/orders/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using testing::armyT0;

TEST(storedLeft, WordsOfTheTimeLeft) {
  // The cases sit on the edges between forms. Parts of an hour are dropped, so 6000 s (1 h 40 min)
  // reads "1 hour", and zero hours are left out, so 172800 s reads "2 days".
  struct {
    int64_t s;
    const char* want;
  } cases[] = {{0, "any moment now"}, {-3, "any moment now"}, {3599, "under an hour"}, {3600, "1 hour"},
               {6000, "1 hour"},      {86399, "23 hours"},      {86400, "1 day"},      {90000, "1 day 1 hour"},
               {108000, "1 day 6 hours"}, {172800, "2 days"}};
  for (const auto& c : cases) EXPECT_EQ(storedLeft(c.s), c.want) << c.s;
}

TEST(storedAnswers, ToastsOfEachAnswer) {
  EXPECT_EQ(spawnedToast(0, 3), (std::pair<std::string, bool>{
                                    "There is no room around the castle for the stored troops. Clear some space and try again.",
                                    true}));
  // Nothing spawned is bad only while some are still stored: (0, 3) is a failure, (0, 0) is not.
  EXPECT_EQ(spawnedToast(0, 0), (std::pair<std::string, bool>{"0 troops spawned.", false}));
  EXPECT_EQ(spawnedToast(1, 0).first, "1 troop spawned.");
  EXPECT_EQ(spawnedToast(2, 3).first, "2 troops spawned. 3 are still stored: there was no more room.");
  // The reply's "SPAWNED" is found although its case differs from "left".
  EXPECT_EQ(readSpawned(R"({"SPAWNED": 2, "left": 1})"), (std::pair<int64_t, int64_t>{2, 1}));
  EXPECT_FALSE(readSpawned("nonsense"));
}

class storedSection : public testing::armyTest {};

TEST_F(storedSection, PartsInFirstSeenOrderTheExpiryAndTheOrder) {
  std::vector<game::StoredTroop> st;
  for (int64_t t : {76, 76, 76, 78, 76}) st.push_back({t, 60, 60, armyT0, armyT0 + 7200 * 1000});
  // The third troop now expires 1 ms before the clock and is the earliest of the five. The
  // section's sentence must therefore come from it and not from the first in the list, whose
  // expiry is two hours off.
  st[2].ExpiresAt = armyT0 - 1;
  EXPECT_EQ(storedParts(cat.get(), st), "4 x Militia, 1 x Bowman");
  // Type 999 has no catalog entry, so the general word stands in for its name.
  EXPECT_EQ(storedParts(cat.get(), {{999, 1, 1, 0, 0}}), "1 x troop");
  snapshot(json::array());
  game::Entity castle;
  castle.ID = 5001;
  // The subscript creates an empty cache entry, so that its absence after the answer proves it was
  // dropped.
  ordersOf(*s).queues[5001];
  frame(-1000, -1000, false, [&] {
    panel p;
    p.s = &*s, p.dst = img, p.clip = {0, 0, 310, 720}, p.x = 10, p.w = 290, p.y = 10;
    storedTroopActions(*s, p, st, castle);
  });
  EXPECT_TRUE(shown("Stored troops (5)"));
  EXPECT_TRUE(shown("The first is deleted in any moment now."));
  shot(img, "stored");
  // The order, the queue cache dropped on any answer, and a refusal's sentence.
  spawnStored(*s, 5001);
  EXPECT_EQ(last("spawn_stored")->fields, (json{{"entity", 5001}}));
  answer(last("spawn_stored")->id, {}, "forbidden");
  EXPECT_FALSE(ordersOf(*s).queues.contains(5001));
  EXPECT_TRUE(s->toast.bad);
  frame(-1000, -1000, false, [&] {
    panel p;
    p.s = &*s, p.dst = img, p.clip = {0, 0, 310, 720}, p.x = 10, p.w = 290, p.y = 10;
    storedTroopActions(*s, p, {}, castle);
    EXPECT_EQ(p.y, 10) << "an empty list draws nothing";
  });
}

}  // namespace
}  // namespace qm::desk
