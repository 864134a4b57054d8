// The world model: every pushed message kind, malformed messages that must
// leave the model as it was, the clock offset, copies, the chunk store, and the
// lock that lets a nested reader past a waiting writer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>

#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include "core/game/map.h"
#include "core/game/map_state.h"
#include "core/game/rwlock.h"

namespace {

using namespace std::chrono_literals;
namespace game = qm::game;

constexpr int64_t kLocalNow = 1'765'000'000'000;

struct MapTest : ::testing::Test {
  game::Map m{[] { return kLocalNow; }};

  void apply(std::string_view type, const std::string& raw, bool applied = true) {
    auto r = m.Apply(type, raw);
    ASSERT_TRUE(r.has_value()) << type << ": " << r.error().text();
    EXPECT_EQ(*r, applied) << type << ": " << raw;
  }
  void change(const std::string& kind, int64_t id, int x, int y, const std::string& more = "") {
    apply("change", fmt::format(R"({{"type":"change","kind":"{}","entity":{{"id":{},"x":{},"y":{}{}}}}})", kind, id,
                                x, y, more));
  }
  void chunk(int cx, int cy, uint64_t v, const std::string& entities = "[]", const std::string& visible = "[]") {
    apply("chunk", fmt::format(R"({{"type":"chunk","cx":{},"cy":{},"v":{},"entities":{},"visible":{}}})", cx, cy, v,
                               entities, visible));
  }
};

TEST_F(MapTest, NewMapIsEmptyAndAllVisible) {
  EXPECT_EQ(m.Len(), 0u);
  EXPECT_FALSE(m.Fog());
  EXPECT_FALSE(m.ChunkMode());
  EXPECT_EQ(m.HeldChunks(), 0u);
  EXPECT_EQ(m.ServerNow(), kLocalNow);
  EXPECT_TRUE(m.Visible(0, 0));
  EXPECT_TRUE(m.Visible(-70000, 123456));
}

TEST_F(MapTest, SnapshotReplacesTheTableAndSetsTheClock) {
  change("add", 99, 1, 1);
  apply("snapshot", R"({"type":"snapshot","server_time":1765000005000,"entities":[
      {"id":1,"type":12,"class":"unit","owner":7,"x":3,"y":-4,"hp":40,"max_hp":50,"level":2,"ready_at":9007199254740993,
       "upkeep":1.5,"techs":[1,2],"research_queue":[9],"move":{"to_x":5,"to_y":6,"arrives_at":1765000009000},
       "name":"Stone Hall","water":true,"energy_rate":0.25,"unknown_key":{"a":1}},
      {"id":2,"class":"nature","x":0,"y":0,"hp":null}]})");
  EXPECT_EQ(m.Len(), 2u);
  EXPECT_FALSE(m.Get(99));
  auto e = m.Get(1);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Type, 12);
  EXPECT_EQ(e->Owner, 7);
  EXPECT_EQ(e->Y, -4);
  EXPECT_EQ(e->ReadyAt, 9007199254740993);  // exact: never through a double
  EXPECT_DOUBLE_EQ(e->Upkeep, 1.5);
  EXPECT_EQ(e->Techs, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(e->ResearchQ, (std::vector<int32_t>{9}));
  ASSERT_TRUE(e->Move);
  EXPECT_EQ(e->Move->ToY, 6);
  EXPECT_EQ(e->Move->ArrivesAt, 1765000009000);
  EXPECT_TRUE(e->Water);
  EXPECT_EQ(e->DisplayName(), "Stone Hall");
  EXPECT_EQ(m.Skew(), 5000);
  EXPECT_EQ(m.ServerNow(), kLocalNow + 5000);

  // A snapshot without a server time leaves the offset as it was.
  apply("snapshot", R"({"type":"snapshot","server_time":0,"entities":[]})");
  EXPECT_EQ(m.Len(), 0u);
  EXPECT_EQ(m.Skew(), 5000);
  // Without entities, or with null, the table is empty too: nothing stale stays.
  for (const char* none : {R"({"type":"snapshot"})", R"({"type":"snapshot","entities":null})"}) {
    change("add", 99, 1, 1);
    apply("snapshot", none);
    EXPECT_EQ(m.Len(), 0u) << none;
  }
  m.SetSkew(-250);
  EXPECT_EQ(m.ServerNow(), kLocalNow - 250);
}

// The server's clock and the local one may say anything: the offset and
// the server time stop at the limits instead of overflowing.
TEST(MapClock, TimesNearTheLimitsSaturate) {
  int64_t local = kLocalNow;
  game::Map m{[&] { return local; }};
  ASSERT_TRUE(m.Apply("snapshot", R"({"server_time":9223372036854775807,"entities":[]})"));
  local += 1000;
  EXPECT_EQ(m.ServerNow(), INT64_MAX);

  local = INT64_MIN + 5;  // a local clock far before 1970
  ASSERT_TRUE(m.Apply("snapshot", R"({"server_time":9223372036854775807,"entities":[]})"));
  EXPECT_EQ(m.Skew(), INT64_MAX);
  m.SetSkew(INT64_MIN);
  EXPECT_EQ(m.ServerNow(), INT64_MIN);
}

TEST_F(MapTest, RegionClearsItsRectangleAndStoresEveryGivenEntity) {
  change("add", 1, 5, 5);    // inside: removed
  change("add", 2, 10, 10);  // on the edge: removed
  change("add", 3, 11, 5);   // outside: kept
  apply("region", R"({"type":"region","rect":[0,0,10,10],"entities":[{"id":4,"x":2,"y":2},{"id":5,"x":50,"y":50}]})");
  EXPECT_FALSE(m.Get(1));
  EXPECT_FALSE(m.Get(2));
  EXPECT_TRUE(m.Get(3));
  EXPECT_TRUE(m.Get(4));
  EXPECT_TRUE(m.Get(5));  // outside its rectangle, stored anyway
}

TEST_F(MapTest, VisionClipsToItsRectangleAndLeavesOtherCells) {
  apply("vision", R"({"type":"vision","rect":[20,20,29,29],"visible":[[20,20,29,29]]})");
  apply("vision", R"({"type":"vision","rect":[0,0,9,9],"visible":[[5,5,20,20]]})");
  EXPECT_TRUE(m.Fog());
  int inside = 0;
  for (int x = 0; x <= 9; ++x)
    for (int y = 0; y <= 9; ++y) inside += m.Visible(x, y);
  EXPECT_EQ(inside, 25);
  EXPECT_TRUE(m.Visible(5, 5));
  EXPECT_TRUE(m.Visible(9, 9));
  EXPECT_FALSE(m.Visible(4, 9));
  EXPECT_FALSE(m.Visible(10, 10));  // clipped away
  EXPECT_TRUE(m.Visible(25, 25));   // the earlier vision outside this rectangle stays
  EXPECT_EQ(m.VisibleCells(), 125u);

  // A vision that hides a rectangle larger than the set still only hides its cells.
  apply("vision", R"({"type":"vision","rect":[-2147483648,-2147483648,2147483647,24]})");
  EXPECT_FALSE(m.Visible(25, 24));
  EXPECT_TRUE(m.Visible(25, 25));
  EXPECT_EQ(m.VisibleCells(), 50u);
}

TEST_F(MapTest, VisibleBlockAgreesWithVisibleCellByCell) {
  auto agrees = [&](int32_t x0, int32_t y0, int32_t w, int32_t h, const char* what) {
    std::vector<uint8_t> seen(size_t(w) * h, 7);
    m.VisibleBlock(x0, y0, w, h, seen.data());
    int wrong = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) wrong += seen[size_t(y) * w + x] != uint8_t(m.Visible(x0 + x, y0 + y));
    EXPECT_EQ(wrong, 0) << what;
  };
  agrees(-3, -3, 6, 5, "fog not in force");
  apply("vision", R"({"type":"vision","rect":[-40,-40,40,40],"visible":[[-5,-4,2,3],[10,10,12,12]]})");
  apply("vision", R"({"type":"vision","rect":[2147483640,-2147483648,2147483647,-2147483640],)"
                  R"("visible":[[2147483645,-2147483648,2147483647,-2147483646]]})");
  // 82 cells visible: blocks larger than the set walk it, smaller ones look cells up.
  agrees(-8, -8, 30, 30, "a block around both rectangles");
  agrees(-6, -5, 4, 4, "a block smaller than the set, across its corner");
  agrees(2147483638, -2147483648, 10, 10, "at the ends of the coordinates");
  agrees(2147483644, -2147483648, 4, 4, "small, at the ends of the coordinates");
}

TEST_F(MapTest, VisibleSetStartsAfreshOnceItGrowsTooLarge) {
  // 800 x 700 = 560,000 cells: more than the limit.
  apply("vision", R"({"type":"vision","rect":[0,0,799,699],"visible":[[0,0,799,699]]})");
  EXPECT_EQ(m.VisibleCells(), 560000u);
  apply("vision", R"({"type":"vision","rect":[1000,1000,1001,1001],"visible":[[1000,1000,1000,1000]]})");
  EXPECT_EQ(m.VisibleCells(), 1u);
  EXPECT_FALSE(m.Visible(0, 0));
}

TEST_F(MapTest, ChangesAndBatches) {
  change("add", 1, 1, 1, R"(,"hp":10)");
  change("update", 1, 1, 1, R"(,"hp":7)");
  EXPECT_EQ(m.Get(1)->HP, 7);
  change("remove", 1, 0, 0);  // outside chunk mode the position does not matter
  EXPECT_FALSE(m.Get(1));
  change("remove", 42, 0, 0);  // not held: nothing
  EXPECT_EQ(m.Len(), 0u);

  apply("change_batch", R"({"type":"change_batch","changes":[
      {"kind":"add","entity":{"id":1,"x":1,"y":1,"hp":1}},
      {"kind":"update","entity":{"id":1,"x":1,"y":1,"hp":2}},
      {"kind":"add","entity":{"id":2,"x":3,"y":3}},
      {"kind":"remove","entity":{"id":2}}]})");
  EXPECT_EQ(m.Len(), 1u);
  EXPECT_EQ(m.Get(1)->HP, 2);  // applied in order
  apply("change_batch", R"({"type":"change_batch","changes":[]})", false);
  apply("change_batch", R"({"type":"change_batch"})", false);
  // Types routed elsewhere or unknown are not applied and are no error.
  apply("me", R"({"type":"me"})", false);
  apply("something_new", "not even json", false);
}

TEST_F(MapTest, MalformedMessagesChangeNothing) {
  change("add", 1, 5, 5, R"(,"hp":10)");
  apply("vision", R"({"type":"vision","rect":[0,0,9,9],"visible":[[0,0,9,9]]})");
  chunk(3, 3, 17);
  m.SetSkew(1234);
  struct Case {
    const char* type;
    const char* raw;
  };
  const Case cases[] = {
      {"change", "not json"},
      {"change", "[1,2]"},
      {"change", R"({"kind":"add"})"},                                 // no entity
      {"change", R"({"kind":"add","entity":[1]})"},                    // entity not an object
      {"change", R"({"kind":7,"entity":{"id":1}})"},                   // kind not a text
      {"change", R"({"kind":"add","entity":{"id":"1"}})"},             // id as text
      {"change", R"({"kind":"add","entity":{"id":1.5}})"},             // id not whole
      {"change", R"({"kind":"add","entity":{"id":1,"x":3000000000}})"},  // beyond 32 bits
      {"change", R"({"kind":"add","entity":{"id":1,"x":1e300}})"},
      {"change", R"({"kind":"add","entity":{"id":99999999999999999999}})"},
      {"change", R"({"kind":"add","entity":{"id":1,"class":5}})"},
      {"change", R"({"kind":"add","entity":{"id":1,"water":1}})"},
      {"change", R"({"kind":"add","entity":{"id":1,"techs":[1,"2"]}})"},
      {"change", R"({"kind":"add","entity":{"id":1,"move":[1,2]}})"},
      {"change", R"({"kind":"add","entity":{"id":1,"move":{"arrives_at":"soon"}}})"},
      {"change", R"({"kind":"add","entity":{"id":1,"upkeep":"a lot"}})"},
      {"change_batch", R"({"changes":{"kind":"add"}})"},
      // One bad change spoils the batch: the good ones before it are not applied.
      {"change_batch", R"({"changes":[{"kind":"add","entity":{"id":5}},{"kind":"add","entity":{"id":"6"}}]})"},
      {"snapshot", R"({"server_time":"now","entities":[]})"},
      {"snapshot", R"({"entities":[{"id":5},17]})"},
      {"snapshot", R"({"entities":{"id":5}})"},
      {"region", R"({"entities":[]})"},
      {"region", R"({"rect":[0,0,10],"entities":[]})"},
      {"region", R"({"rect":[0,0,10,"10"],"entities":[]})"},
      {"region", R"({"rect":[0,0,10,null],"entities":[]})"},
      {"region", R"({"rect":[0,0,10,10],"entities":[{"id":1,"y":-2147483649}]})"},
      {"vision", R"({"visible":[]})"},
      {"vision", R"({"rect":[0,0,5,5],"visible":[[0,0,1]]})"},
      {"vision", R"({"rect":[0,0,5,5],"visible":[0,0,1,1]})"},
      // Billions of visible cells: refused before the model is touched.
      {"vision", R"({"rect":[-2147483648,-2147483648,2147483647,2147483647],"visible":[[0,0,100000,100000]]})"},
      {"chunk", R"({"cy":0,"v":1})"},
      {"chunk", R"({"cx":0,"cy":0})"},
      {"chunk", R"({"cx":67108864,"cy":0,"v":1})"},  // its cells would not fit in 32 bits
      {"chunk", R"({"cx":0,"cy":0,"v":-1})"},
      {"chunk", R"({"cx":0,"cy":0,"v":1,"entities":[{"id":true}]})"},
      {"chunk", R"({"cx":0,"cy":0,"v":1,"visible":[[0,0,1,"1"]]})"},
      {"chunk_same", R"({"cx":3,"cy":3})"},
      {"chunk_same", R"({"cx":3,"cy":3,"v":18446744073709551616})"},
  };
  for (const Case& c : cases) {
    auto r = m.Apply(c.type, c.raw);
    ASSERT_FALSE(r.has_value()) << c.type << " " << c.raw;
    EXPECT_TRUE(r.error().is(game::ErrDecode)) << c.raw;
    EXPECT_NE(r.error().text().find(fmt::format("\"{}\"", c.type)), std::string::npos) << r.error().text();
    EXPECT_EQ(m.Len(), 1u) << c.raw;
    EXPECT_EQ(m.Get(1)->HP, 10) << c.raw;
    EXPECT_EQ(m.VisibleCells(), 100u) << c.raw;
    EXPECT_EQ(m.HeldChunk(3, 3), std::optional<uint64_t>(17)) << c.raw;
    EXPECT_EQ(m.HeldChunks(), 1u) << c.raw;
    EXPECT_EQ(m.Skew(), 1234) << c.raw;
  }
  // The problem is named precisely enough to find in a log.
  auto r = m.Apply("snapshot", R"({"entities":[{"id":5},{"id":6,"hp":"full"}]})");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("entities[1]: \"hp\""), std::string::npos) << r.error().text();
}

TEST_F(MapTest, CopiesAreIndependentOfTheModel) {
  change("add", 1, 2, 2, R"(,"hp":10,"techs":[1])");
  auto e = m.Get(1);
  e->HP = 0;
  e->Techs.push_back(2);
  m.Each([](game::Entity x) { x.HP = -1; });
  EXPECT_EQ(m.Get(1)->HP, 10);
  EXPECT_EQ(m.Get(1)->Techs.size(), 1u);
  auto at = m.At(2, 2);
  change("update", 1, 2, 2, R"(,"hp":3)");
  EXPECT_EQ(at[0].HP, 10);  // the copy does not follow the model
}

TEST_F(MapTest, AtListsUnitsThenBuildingsThenNatureThenOthers) {
  apply("snapshot", R"({"entities":[
      {"id":1,"class":"nature","x":4,"y":4},{"id":2,"class":"relic","x":4,"y":4},
      {"id":3,"class":"building","x":4,"y":4},{"id":4,"class":"unit","x":4,"y":4},
      {"id":5,"class":"unit","x":4,"y":5}]})");
  auto at = m.At(4, 4);
  ASSERT_EQ(at.size(), 4u);
  EXPECT_EQ(at[0].ID, 4);
  EXPECT_EQ(at[1].ID, 3);
  EXPECT_EQ(at[2].ID, 1);
  EXPECT_EQ(at[3].ID, 2);
  EXPECT_TRUE(m.At(9, 9).empty());
}

// Changes are read straight from the text; that reader must give what the
// document reader gives, and leave to it whatever it does not take.
TEST(ChangeReader, AgreesWithTheDocumentReader) {
  struct Case {
    const char* raw;
    bool fast;  // the direct reader takes it
    bool ok;    // the message is good
  };
  const Case cases[] = {
      {R"({"kind":"add","entity":{"id":1,"x":-5,"y":7,"class":"unit","move":{"to_x":1,"to_y":2,"arrives_at":3}}})", true, true},
      {" \n{ \"entity\" : { \"id\" : 9223372036854775807 , \"owner\":-9223372036854775808 } } \t", true, true},
      {R"({"kind":"remove","entity":{"id":2,"name":"K\u00f6ln \ud83d\ude00 \"q\" \\ \/"}})", true, true},
      {R"({"entity":{"id":3,"name":"Köln"},"extra":[{"a":[1,2,{"b":null}]},true,false,-0.5e-3]})", true, true},
      {R"({"entity":{"id":4,"x":1,"x":null,"hp":5,"hp":6},"entity":{"id":5,"hp":7}})", true, true},  // last wins
      {R"({"kind":null,"entity":{"id":6,"techs":[],"move":null,"upkeep":2,"energy_rate":-0.25}})", true, true},
      {R"({"entity":{"id":-0,"upkeep":1e400}})", false, false},  // beyond a double
      {R"({"entity":{"id":7}} x)", false, false},                 // trailing text
      {R"({"entity":{"id":7},})", false, false},
      {R"({"entity":{"id":01}})", false, false},
      {R"({"entity":{"id":1.0}})", false, false},
      {R"({"entity":{"id":18446744073709551616}})", false, false},
      {R"({"entity":{"name":"\ud800"}})", false, false},  // a lone surrogate
      {"{\"entity\":{\"name\":\"\xc0\xaf\"}}", false, false},    // an overlong form
      {"{\"entity\":{\"name\":\"a\tb\"}}", false, false},         // a raw control character
      {R"({"entity":{"techs":[1,null]}})", false, false},
      {R"({"entity":null})", false, false},
      {R"({"entity":{"id":1},"entity":null})", false, false},
      {R"([{"entity":{}}])", false, false},
  };
  for (const Case& c : cases) {
    game::MapChange fast;
    bool took = game::pullChange(c.raw, fast);
    EXPECT_EQ(took, c.fast) << c.raw;
    auto j = nlohmann::json::parse(c.raw, nullptr, false);
    game::MapChange slow;
    bool good = !j.is_discarded() && j.is_object() && game::decodeChange(j, slow, "change", -1).empty();
    EXPECT_EQ(good, c.ok) << c.raw;
    if (took) {
      ASSERT_TRUE(good) << c.raw;
      EXPECT_EQ(fast.Remove, slow.Remove) << c.raw;
      EXPECT_TRUE(fast.E == slow.E) << c.raw;
    }
  }
  game::MapChange dup;
  ASSERT_TRUE(game::pullChange(R"({"entity":{"id":4,"x":1,"x":null,"hp":5,"hp":6},"entity":{"id":5,"hp":7}})", dup));
  EXPECT_EQ(dup.E.ID, 5);
  EXPECT_EQ(dup.E.X, 0);
  std::vector<game::MapChange> batch;
  ASSERT_TRUE(game::pullBatch(R"({"type":"change_batch","changes":[{"entity":{"id":1}},{"kind":"remove","entity":{"id":2}}]})", batch));
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_TRUE(batch[1].Remove);
}

TEST(ChunkMath, FloorDivisionForNegativeCells) {
  EXPECT_EQ(game::chunkOf(-1, 0), (game::ChunkXY{-1, 0}));
  EXPECT_EQ(game::chunkOf(0, -32), (game::ChunkXY{0, -1}));
  EXPECT_EQ(game::chunkOf(-33, 31), (game::ChunkXY{-2, 0}));
  EXPECT_EQ(game::chunkOf(32, 63), (game::ChunkXY{1, 1}));
  EXPECT_NE(game::cellKey(-1, 0), game::cellKey(0, -1));
  EXPECT_EQ(game::cellKey(1, -1), (uint64_t{1} << 32) | 0xFFFFFFFFu);
}

TEST_F(MapTest, ChunkReplacesItsContentsAndVisibility) {
  change("add", 1, 40, 40);   // chunk (1, 1): replaced by the chunk
  change("add", 2, 100, 40);  // chunk (3, 1): untouched
  chunk(1, 1, 7, R"([{"id":3,"x":33,"y":34},{"id":4,"x":500,"y":500}])", "[[30,30,35,35],[60,60,70,70]]");
  EXPECT_TRUE(m.ChunkMode());
  EXPECT_TRUE(m.Fog());
  EXPECT_FALSE(m.Get(1));
  EXPECT_TRUE(m.Get(2));
  EXPECT_TRUE(m.Get(3));
  EXPECT_TRUE(m.Get(4));  // outside the chunk, stored anyway
  // [30..35] clipped to the chunk [32..63] gives 4 x 4; [60..70] gives 4 x 4.
  EXPECT_EQ(m.VisibleCells(), 32u);
  EXPECT_TRUE(m.Visible(32, 32));
  EXPECT_FALSE(m.Visible(31, 32));
  EXPECT_TRUE(m.Visible(63, 63));
  EXPECT_EQ(m.HeldChunk(1, 1), std::optional<uint64_t>(7));

  // A chunk again: its old cells and entities go, the use mark stays.
  m.TouchChunk(1, 1, 5);
  chunk(1, 1, 8, "[]", "[[40,40,40,40]]");
  EXPECT_FALSE(m.Get(3));
  EXPECT_EQ(m.VisibleCells(), 1u);
  auto held = m.HeldChunkList();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].Ver, 8u);
  EXPECT_EQ(held[0].Used, 5u);
}

TEST_F(MapTest, ChunkSameUpdatesAHeldVersionOnly) {
  apply("chunk_same", R"({"type":"chunk_same","cx":-1,"cy":0,"v":3})", false);
  EXPECT_TRUE(m.ChunkMode());  // not held: only chunk mode goes on
  EXPECT_EQ(m.HeldChunks(), 0u);
  EXPECT_FALSE(m.Fog());
  chunk(-1, 0, 3);
  apply("chunk_same", R"({"type":"chunk_same","cx":-1,"cy":0,"v":18446744073709551615})", false);
  EXPECT_EQ(m.HeldChunk(-1, 0), std::optional<uint64_t>(18446744073709551615u));
}

TEST_F(MapTest, ChunkModeDropsChangesOutsideHeldChunks) {
  change("add", 9, 500, 500);  // before chunk mode: stored wherever it is
  chunk(1, 0, 1);
  chunk(2, 0, 1);
  chunk(-1, 0, 1);
  change("add", 1, 40, 5);  // chunk (1, 0), held
  EXPECT_TRUE(m.Get(1));
  change("add", 2, 0, 5);  // chunk (0, 0), not held: dropped
  EXPECT_FALSE(m.Get(2));
  change("add", 3, -1, 5);  // chunk (-1, 0): held
  EXPECT_TRUE(m.Get(3));
  // An entity that moves out of the held chunks is forgotten.
  change("update", 1, 5000, 5);
  EXPECT_FALSE(m.Get(1));

  change("add", 4, 70, 5);     // chunk (2, 0)
  change("remove", 4, 40, 5);  // named in chunk (1, 0): ignored
  EXPECT_TRUE(m.Get(4));
  change("remove", 4, 90, 0);  // its own chunk: removed
  EXPECT_FALSE(m.Get(4));
  change("remove", 77, 40, 5);  // not held: nothing
  EXPECT_TRUE(m.Get(9));
}

TEST_F(MapTest, DropChunksForgetsCellsAndEntities) {
  chunk(0, 0, 1, R"([{"id":1,"x":0,"y":0}])", "[[0,0,31,31]]");
  chunk(1, 0, 1, R"([{"id":2,"x":32,"y":0}])", "[[32,0,63,31]]");
  chunk(-1, -1, 1, R"([{"id":3,"x":-1,"y":-1}])", "[[-32,-32,-1,-1]]");
  m.DropChunks({});
  EXPECT_EQ(m.HeldChunks(), 3u);
  m.DropChunks({{0, 0}, {-1, -1}, {50, 50}});
  EXPECT_EQ(m.HeldChunks(), 1u);
  EXPECT_FALSE(m.Get(1));
  EXPECT_FALSE(m.Get(3));
  EXPECT_TRUE(m.Get(2));
  EXPECT_EQ(m.VisibleCells(), 1024u);
  EXPECT_FALSE(m.Visible(0, 0));
  EXPECT_TRUE(m.Visible(32, 0));

  m.ClearChunks();
  EXPECT_EQ(m.Len(), 0u);
  EXPECT_EQ(m.VisibleCells(), 0u);
  EXPECT_EQ(m.HeldChunks(), 0u);
  EXPECT_FALSE(m.ChunkMode());
  EXPECT_TRUE(m.Fog());  // fog stays on
  change("add", 5, 1000, 1000);  // out of chunk mode: stored anywhere again
  EXPECT_TRUE(m.Get(5));
  m.ClearChunks();  // not in chunk mode: the table stays
  EXPECT_TRUE(m.Get(5));
}

// At answers from the model's cell index; after every kind of writer it must
// list exactly the entities a walk over the table finds on each cell.
TEST_F(MapTest, AtAgreesWithTheTableAfterEveryWriter) {
  auto agrees = [&](const char* step) {
    std::map<std::pair<int32_t, int32_t>, std::set<int64_t>> walked;
    m.Each([&](game::Entity e) { walked[{e.X, e.Y}].insert(e.ID); });
    for (int32_t y = -2; y < 72; ++y)
      for (int32_t x = -2; x < 72; ++x) {
        std::set<int64_t> at;
        for (const auto& e : m.At(x, y)) EXPECT_TRUE(at.insert(e.ID).second) << step << ": twice on " << x << "," << y;
        const auto it = walked.find({x, y});
        EXPECT_EQ(at, it == walked.end() ? std::set<int64_t>{} : it->second) << step << " at " << x << "," << y;
      }
  };
  apply("snapshot", R"({"entities":[{"id":1,"x":1,"y":1},{"id":2,"x":1,"y":1},{"id":3,"x":5,"y":5},
      {"id":1,"x":2,"y":2}]})");
  agrees("snapshot with a repeated id");
  change("update", 2, 3, 3);
  change("update", 3, 5, 5, R"(,"hp":4)");
  agrees("moves and updates");
  change("remove", 1, 2, 2);
  change("remove", 99, 2, 2);
  agrees("removals");
  apply("region", R"({"rect":[0,0,4,4],"entities":[{"id":7,"x":4,"y":4},{"id":3,"x":0,"y":0}]})");
  agrees("region");
  chunk(0, 0, 1, R"([{"id":8,"x":10,"y":10},{"id":9,"x":10,"y":10}])");
  chunk(1, 1, 1, R"([{"id":10,"x":40,"y":40},{"id":8,"x":41,"y":41}])");
  agrees("chunks");
  change("add", 11, 200, 200);  // a chunk not held: refused
  change("update", 10, 200, 200);  // walks out of the held chunks: gone
  agrees("changes outside the held chunks");
  m.DropChunks({{1, 1}});
  agrees("dropped chunk");
  m.ClearChunks();
  agrees("cleared chunks");
  EXPECT_EQ(m.Len(), 0u);
}

// The planner marks the chunks of the view every pass; drawing code keeps
// its work while Generation stays, so a mark must not count as a change.
TEST_F(MapTest, UseMarksLeaveTheGenerationBe) {
  chunk(0, 0, 1);
  const uint64_t gen = m.Generation();
  m.TouchChunk(0, 0, 7);
  EXPECT_EQ(m.Generation(), gen);
  EXPECT_EQ(m.HeldChunkList().at(0).Used, 7u);
  EXPECT_EQ(m.LeastUsed(1), (std::vector<game::ChunkXY>{{0, 0}}));
}

// The fog keeps its grid while the sight stays: entity changes must leave
// VisionGeneration be, and every writer of the visible set must move it.
TEST_F(MapTest, VisionGenerationMovesWithTheSightOnly) {
  uint64_t v = m.VisionGeneration();
  auto moved = [&](const char* step) {
    const uint64_t now = m.VisionGeneration();
    EXPECT_NE(now, v) << step;
    v = now;
  };
  change("add", 1, 2, 2);
  apply("snapshot", R"({"entities":[{"id":2,"x":3,"y":3}]})");
  EXPECT_EQ(m.VisionGeneration(), v) << "entities alone";
  apply("vision", R"({"rect":[0,0,9,9],"visible":[[0,0,4,4]]})");
  moved("vision");
  chunk(0, 0, 1, "[]", "[[1,1,2,2]]");
  moved("chunk");
  m.DropChunks({{0, 0}});
  moved("dropped chunk");
  chunk(0, 0, 2);
  v = m.VisionGeneration();
  m.ClearChunks();
  moved("cleared chunks");
}

TEST_F(MapTest, LeastUsedGoesByUseMarkAndSkipsKeptChunks) {
  for (int i = 0; i < 6; ++i) chunk(i, 0, 1);
  const uint64_t marks[] = {50, 10, 40, 0, 30, 20};
  for (int i = 0; i < 6; ++i) m.TouchChunk(i, 0, marks[i]);
  m.TouchChunk(9, 9, 1);  // not held: nothing
  EXPECT_EQ(m.HeldChunks(), 6u);
  auto three = m.LeastUsed(3);
  EXPECT_EQ(three, (std::vector<game::ChunkXY>{{3, 0}, {1, 0}, {5, 0}}));
  auto kept = m.LeastUsed(3, [](int32_t cx, int32_t) { return cx == 3 || cx == 5; });
  EXPECT_EQ(kept, (std::vector<game::ChunkXY>{{1, 0}, {4, 0}, {2, 0}}));
  EXPECT_EQ(m.LeastUsed(100).size(), 6u);
  EXPECT_TRUE(m.LeastUsed(0).empty());
}

TEST(ReaderLock, NestedReadPassesAWaitingWriter) {
  game::readerLock l;
  l.lock_shared();  // the outer read, as in a walk over the model
  std::atomic<bool> wrote{false};
  std::thread writer([&] {
    l.lock();
    wrote = true;
    l.unlock();
  });
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (l.writersWaiting() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(l.writersWaiting(), 1u);

  // The nested read on another thread so that a regression fails here
  // instead of hanging the test program.
  auto nested = std::make_shared<std::promise<void>>();
  auto done = nested->get_future();
  std::thread([&l, nested] {
    l.lock_shared();
    l.unlock_shared();
    nested->set_value();
  }).detach();
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready) << "a nested reader waited for a waiting writer";
  EXPECT_FALSE(wrote);  // the writer still waits for the outer read

  l.unlock_shared();
  writer.join();
  EXPECT_TRUE(wrote);
  EXPECT_EQ(l.readers(), 0u);
  EXPECT_FALSE(l.writing());
}

TEST(ReaderLock, WriterExcludesReaders) {
  game::readerLock l;
  l.lock();
  std::atomic<bool> read{false};
  std::thread reader([&] {
    std::shared_lock g(l);
    read = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(read);
  l.unlock();
  reader.join();
  EXPECT_TRUE(read);
}

// The model's own use: a walk's callback reads the clock while the link's
// reader task waits to apply a change.
TEST(MapLock, EachCallbackMayReadWhileAWriterWaits) {
  auto m = std::make_shared<game::Map>();
  ASSERT_TRUE(m->Apply("change", R"({"kind":"add","entity":{"id":1}})"));
  auto finished = std::make_shared<std::promise<void>>();
  auto done = finished->get_future();
  std::thread([m, finished] {
    std::thread writer;
    m->Each([&](game::Entity) {
      writer = std::thread([m] { (void)m->Apply("change", R"({"kind":"add","entity":{"id":2}})"); });
      std::this_thread::sleep_for(50ms);  // the writer is waiting by now
      (void)m->ServerNow();
      (void)m->Get(1);
    });
    writer.join();
    finished->set_value();
  }).detach();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "a nested read deadlocked behind a waiting writer";
  EXPECT_EQ(m->Len(), 2u);
}

}  // namespace
