// Relation outlines: the answer's keys, the colours and switches, who is
// asked for (400 a request, every positive id but one's own), and the
// outlines drawn.
#include <gtest/gtest.h>

#include "internal/desk/map/markers.h"
#include "internal/desk/map/markers_testing.h"
#include "internal/desk/map/relations.h"
#include "internal/desk/map/squares.h"

namespace qm::desk {
namespace {

using json = nlohmann::json;

// Answers are parsed in memory here, without a scene. A key is dropped alone, without spoiling the
// pairs beside it, and so is the pair whose value is the number 5 instead of a word.
TEST(relationAnswer, KeysAreBaseTenSixtyFourBitIntegers) {
  relState st;
  EXPECT_TRUE(readRelations(st, R"({"relations": {"12": "ally", "x": "enemy", "3000000001": "enemy",
      "9223372036854775807": "member", "9223372036854775808": "ally", "1e3": "ally", " 7": "ally", "0x10": "ally",
      "": "ally", "14": 5, "-4": "ally"}})"));
  // The two long keys stand on either side of the int64_t limit: ...807 is the largest value and
  // is stored, ...808 overflows and is dropped. -4 is stored although relCounted would refuse it,
  // so reading does not filter by owner.
  EXPECT_EQ(st.rel, (std::map<int64_t, std::string>{
                        {12, "ally"}, {3000000001, "enemy"}, {9223372036854775807, "member"}, {-4, "ally"}}));
  // Four ways to fail: a root that is no object, "relations" as a list, no "relations" at all, and
  // text that does not parse.
  for (const char* bad : {"[]", R"({"relations": []})", R"({"other": {}})", "not json"}) {
    relState none;
    EXPECT_FALSE(readRelations(none, bad)) << bad;
  }
}

TEST(relationColours, ByRelationAndTheOverlaySettings) {
  // The hooks are shared between tests, so they are cleared first to get the default colours and
  // again at the end, or the lambdas set below would reach later tests.
  resetPlayHooks();
  EXPECT_EQ(areaOutlineColour("ally"), (RGBA{74, 138, 232, 224}));
  EXPECT_EQ(areaOutlineColour("enemy"), (RGBA{240, 72, 60, 224}));
  EXPECT_EQ(areaOutlineColour("member"), (RGBA{61, 224, 74, 224}));
  for (const char* w : {"admin", "rival", "", "self", "empire"}) EXPECT_FALSE(areaOutlineColour(w)) << w;
  playHook.overlayOff = [](const std::string& id) { return id == "allied_castles"; };
  EXPECT_FALSE(areaOutline("ally"));
  // The switch has to go before the colour hook is tried, since an overlay that is off gives no
  // colour whatever its setting.
  playHook.overlayOff = nullptr;
  // Only the ally's id is recoloured, and def.a is passed on, so the result keeps the default
  // alpha of 224 while the enemy keeps its whole default.
  playHook.overlayColour = [](const std::string& id, RGBA def) {
    return id == "allied_castles" ? RGBA{16, 32, 48, def.a} : def;
  };
  EXPECT_EQ(areaOutline("ally"), (RGBA{16, 32, 48, 224}));
  EXPECT_EQ(areaOutline("enemy"), (RGBA{240, 72, 60, 224}));
  resetPlayHooks();
}

// Adds nothing to its base, which supplies the scene s, the game g, the picture img and the list
// out of requests sent.
class relationScene : public testing::mapLayerTest {};

TEST_F(relationScene, FiveHundredOwnersAreAskedFourHundredThenOneHundred) {
  json ents = json::array();
  // Owners 2001 to 2500, each on a cell of its own: i = 1 stands at 1,0 and i = 500 at 0,10.
  for (int i = 1; i <= 500; i++)
    ents.push_back({{"id", 100000 + i}, {"type", 76}, {"class", "unit"}, {"owner", 2000 + i}, {"x", i % 50}, {"y", i / 50}});
  ents.push_back({{"id", 99}, {"type", 99}, {"class", "building"}, {"owner", 1001}, {"x", 6}, {"y", 6}});
  // Owner 7 passes relCounted, yet must not be asked for through a nature entity. It would sort
  // ahead of 2001, so the check of the first id would catch it.
  ents.push_back({{"id", 98}, {"type", 1}, {"class", "nature"}, {"owner", 7}, {"x", 7}, {"y", 6}});
  snapshot(ents);
  relationsFresh(*s);
  ASSERT_EQ(count("relations"), 1u);
  const json first = out[0].fields["entities"];
  ASSERT_EQ(first.size(), 400u);
  EXPECT_EQ(first.front(), 2001);
  EXPECT_EQ(first.back(), 2400);
  relationsFresh(*s);
  EXPECT_EQ(count("relations"), 1u);  // one request at a time
  // An error answer ends the request but leaves the 400 owners marked as asked, so the next
  // request takes the remaining 100 instead of repeating them.
  answer(out[0].id, {}, "rate_limited");
  relationsFresh(*s);
  ASSERT_EQ(count("relations"), 2u);
  const json second = out[1].fields["entities"];
  ASSERT_EQ(second.size(), 100u);
  EXPECT_EQ(second.front(), 2401);
  // A failed send frees the way too; nobody is asked again within 30 s.
  failSend(out[1].id);
  relationsFresh(*s);
  EXPECT_EQ(count("relations"), 2u);
}

TEST_F(relationScene, OutlinesAppearAfterTheAnswer) {
  snapshot(json::array({
               {{"id", 1}, {"type", 99}, {"class", "building"}, {"owner", 1001}, {"x", 6}, {"y", 6}},
               {{"id", 2}, {"type", 99}, {"class", "building"}, {"owner", 9601}, {"x", 16}, {"y", 4}},
               {{"id", 3}, {"type", 99}, {"class", "building"}, {"owner", 9602}, {"x", -4}, {"y", 8}},
               {{"id", 4}, {"type", 99}, {"class", "building"}, {"owner", 9603}, {"x", 6}, {"y", 18}},
               {{"id", 5}, {"type", 99}, {"class", "building"}, {"owner", 9604}, {"x", 16}, {"y", 16}},
               // Ids from 2^31 - 1 up are empires and the Ruined: no relation of theirs is asked or drawn.
               {{"id", 6}, {"type", 99}, {"class", "building"}, {"owner", 2147483647}, {"x", 20}, {"y", 10}},
               {{"id", 10}, {"type", 99}, {"class", "building"}, {"owner", 3000000001}, {"x", 20}, {"y", -3}},
               {{"id", 11}, {"type", 99}, {"class", "building"}, {"owner", 2147483646}, {"x", 20}, {"y", 0}},
               {{"id", 7}, {"type", 76}, {"class", "unit"}, {"owner", 9602}, {"x", 8}, {"y", 11}},
               {{"id", 8}, {"type", 76}, {"class", "unit"}, {"owner", 9602}, {"x", 12}, {"y", 12}},
               {{"id", 9}, {"type", 96}, {"class", "building"}, {"owner", 9601}, {"x", 2}, {"y", 2}},
           }),
           json::array({json::array({-20, -20, 10, 30})}));
  const rect R = mapRectN(g);
  // Reads the pixel at a map position. Whole numbers are cell centres, so borders lie at halves; s
  // is read at each call, so the result follows the current projection.
  auto edge = [&](double x, double y) { return img.at(int(s->screenOf(x, y, R).x), int(s->screenOf(x, y, R).y)); };
  mapFrame();
  ASSERT_EQ(count("relations"), 1u);
  // Ids go out in ascending order and once each, though 9602 owns a castle and two troops.
  EXPECT_EQ(out[0].fields["entities"], (json{9601, 9602, 9603, 9604, 2147483646}));
  EXPECT_FALSE(testing::near(edge(16 - 5.5, 4), RGBA{74, 138, 232, 255}, 50));  // nothing before the answer
  // The answer also names two ids that were not asked for. readRelations accepts such keys, so the
  // drawing has to leave them out itself.
  answer(out[0].id, {{"relations", {{"9601", "ally"}, {"9602", "enemy"}, {"9603", "member"}, {"9604", "admin"},
                                    {"2147483646", "enemy"}, {"2147483647", "enemy"}, {"3000000001", "enemy"}}}});
  // The flat view comes last on purpose: the pixel checks below read the picture it leaves in img.
  for (bool iso : {true, false}) {
    s->iso = g.lookIso = iso;
    layersFrame();
    mapShot(img, iso ? "relations-iso" : "relations-flat");
  }
  // A castle area reaches 5.5 cells from its centre, so this one's left border is at 16 - 5.5 =
  // 10.5. The outline's alpha is 224, hence a tolerance instead of an exact match.
  EXPECT_TRUE(testing::near(edge(16 - 5.5, 4), RGBA{74, 138, 232, 255}, 60));   // the ally's castle area
  EXPECT_TRUE(testing::near(edge(-4 + 5.5, 8), RGBA{240, 72, 60, 255}, 60));    // the enemy's
  EXPECT_TRUE(testing::near(edge(6, 18 - 5.5), RGBA{61, 224, 74, 255}, 60));    // the member's
  EXPECT_TRUE(testing::near(edge(20 - 5.5, 0), RGBA{240, 72, 60, 255}, 60));    // the last player id
  EXPECT_FALSE(testing::near(edge(20 - 5.5, 10), RGBA{240, 72, 60, 255}, 60));  // 2^31 - 1, even when named
  EXPECT_FALSE(testing::near(edge(16 - 5.5, 16), RGBA{255, 216, 31, 255}, 60)); // "admin": none
  EXPECT_FALSE(testing::near(edge(6 - 5.5, 6), RGBA{61, 224, 74, 255}, 60));    // one's own: none
  // A troop's square covers one cell, with its left border at 8 - 0.5 = 7.5. The seen area ends at
  // x 10, which leaves the troop at 12 outside.
  EXPECT_TRUE(testing::near(edge(8 - 0.5, 11), colHostileTroop, 60));            // a seen enemy troop
  EXPECT_FALSE(testing::near(edge(12 - 0.5, 12), colHostileTroop, 60));          // one in the fog
  s->cell = 9.5;
  mapFrame();
  EXPECT_FALSE(testing::near(edge(16 - 5.5, 4), RGBA{74, 138, 232, 255}, 60));  // below 10 px a cell
}

TEST(modelStamp, FreshOnlyForTheSameUnchangedModel) {
  auto a = std::make_shared<game::Map>(), b = std::make_shared<game::Map>();
  modelStamp st;
  // fresh also records what it was given, so the same question asked twice gives false, then true.
  EXPECT_FALSE(st.fresh(a));
  EXPECT_TRUE(st.fresh(a));
  // A snapshot without entities still counts as a change.
  ASSERT_TRUE(a->Apply("snapshot", R"({"type": "snapshot", "server_time": 0, "entities": []})"));
  EXPECT_FALSE(st.fresh(a));
  EXPECT_TRUE(st.fresh(a));
  EXPECT_FALSE(st.fresh(b));  // another model, even at the same generation
  // The stamp remembers one model only: asking about b replaced a, which now reads as new although
  // it did not change.
  EXPECT_FALSE(st.fresh(a));
}

// The layers keep what they took from the model while it is unchanged: a
// new snapshot moves the outline, the threat and the guard with it.
TEST_F(relationScene, OutlinesThreatsAndGuardsFollowTheModel) {
  auto ents = [](int castleX, int reserveX) {
    return json::array({{{"id", 2}, {"type", 99}, {"class", "building"}, {"owner", 9601}, {"x", castleX}, {"y", 4}},
                        {{"id", 3}, {"type", 76}, {"class", "reservation"}, {"owner", 9601}, {"x", reserveX}, {"y", 6}},
                        {{"id", 4}, {"type", 300}, {"class", "unit"}, {"owner", 0}, {"x", reserveX + 2}, {"y", 6}}});
  };
  // The relation is put in by hand with a current ask time, so the outline needs no answer and
  // 9601 is not due to be asked again.
  relsOf(*s).rel[9601] = "ally";
  relsOf(*s).at[9601] = std::chrono::steady_clock::now();
  // The key 3 is the reservation's entity id in the snapshots below.
  markerState& m = marksOf(*s).markers[3];
  m.info = markerInfo{};
  m.info->Tier = "other";
  m.at = markerClock::now();
  const rect R = mapRectN(g);
  auto edge = [&](double x, double y) { return img.at(int(s->screenOf(x, y, R).x), int(s->screenOf(x, y, R).y)); };
  const RGBA ally{74, 138, 232, 255};
  // The reservation at 30 is 14 columns from the castle at 16, too far to be a threat.
  snapshot(ents(16, 30));
  updateThreats(*s);
  mapFrame();
  EXPECT_TRUE(testing::near(edge(16 - 5.5, 4), ally, 60));
  EXPECT_TRUE(marksOf(*s).threatMarkers.empty());
  // Now the reservation is 10 columns from the castle and the guard 12. The relation is kept by
  // owner, so it outlives the snapshot.
  snapshot(ents(0, 10));  // the castle moves; the reservation and a guard come into the castle's reach
  marksOf(*s).threatAt.reset();
  updateThreats(*s);
  mapFrame();
  // The old border at 10.5 lies outside the new area, which ends at 5.5, so an outline kept from
  // the first snapshot would show here.
  EXPECT_FALSE(testing::near(edge(16 - 5.5, 4), ally, 60));
  EXPECT_TRUE(testing::near(edge(0 + 5.5, 4), ally, 60));
  EXPECT_EQ(marksOf(*s).threatMarkers, (std::set<int64_t>{3}));
  EXPECT_TRUE(testing::near(edge(12 - 0.5, 6), colRuinedGuard, 60));
}

}  // namespace
}  // namespace qm::desk
