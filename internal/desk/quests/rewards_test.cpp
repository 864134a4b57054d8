/*
 * Checks the reward record from JSON to tiles, words and written JSON, then drawn tiles by the
 * colour of chosen pixels, then the claim exchange. The record tests are tables that need no
 * scene. The others use a fixture that stores outgoing orders instead of sending them, so a test
 * plays the server by feeding a reply to the scene and running the queued events. Inside the
 * exchange test, toasts, dialogs and counters carry over from one step to the next, so its steps
 * depend on their order.
 */
#include "internal/desk/quests/rewards.h"

#include <gtest/gtest.h>

#include "core/game/result.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/play/play_testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// Flattens a tile to "kind:id:name:amount", such as "res:gold:Gold:100k", so one comparison covers
// order, names and the shortened amounts.
std::vector<std::string> tileWords(const std::vector<rewardTile>& tiles) {
  std::vector<std::string> out;
  for (const auto& t : tiles) out.push_back(t.kind + ":" + t.id + ":" + t.name + ":" + rewardAmount(t));
  return out;
}

TEST(rewardRecord, TilesAndWordsInTheirOrders) {
  struct {
    const char* name;
    json reward;
    // Two expected orders for the same reward: months come after the items in the tiles but first
    // in the words, and the resources move from the front to the last line.
    std::vector<std::string> tiles, words;
  } cases[] = {
      {"the order of tiles and words",
       json::parse(R"({"iron": 2, "wood": 1, "months": 1, "items": [{"id": "vision_orb", "name": "Vision Orb", "n": 3}]})"),
       {"res:iron:Iron:2", "res:wood:Wood:1", "item:vision_orb:Vision Orb:x3", "months:months:Months of world membership:1"},
       {"1 month of world membership", "3 x Vision Orb", "2 iron, 1 wood"}},
      {"100k and 99,999",
       json::parse(R"({"gold": 100000, "food": 99999, "score": 123456})"),
       {"res:gold:Gold:100k", "res:food:Food:99,999", "score:score:Player score:123k"},
       {"123,456 player score", "100,000 gold, 99,999 food"}},
      {"an item without name, count 0; one without an id is no item",
       json::parse(R"({"items": [{"id": "speedup_1h", "n": 0}, "not an object", {"n": 4}], "qmc": 1500, "months": 2})"),
       {"item:speedup_1h:speedup_1h:x0", "qmc:qmc:QMC:1,500", "months:months:Months of world membership:2"},
       {"2 months of world membership", "0 x speedup_1h", "1,500 QMC"}},
      {"numbers as texts and with fractions, names beside kept items only",
       json::parse(R"({"gold": "250", "wood": 12.9, "items": [{"id": "", "name": "Lost", "n": 1},
                   {"id": "axe", "name": "Axe", "n": 2.5}]})"),
       {"res:gold:Gold:250", "res:wood:Wood:12", "item:axe:Axe:x2"},
       {"2 x Axe", "250 gold, 12 wood"}},
      {"empty and wrong types", json::parse(R"({"gold": "lots", "items": 5})"), {}, {}},
      {"not an object", json::array({1, 2}), {}, {}},
  };
  for (const auto& k : cases) {
    // Adds the case's name to a failure, which would otherwise point at the same line for all
    // cases.
    SCOPED_TRACE(k.name);
    EXPECT_EQ(tileWords(rewardTiles(k.reward)), k.tiles);
    EXPECT_EQ(rewardLines(k.reward), k.words);
  }
  // The score's tip carries the amount, the resource's tip is the name alone.
  EXPECT_EQ(rewardTip({"score", "score", "Player score", 5000}), "Player score: 5,000");
  EXPECT_EQ(rewardTip({"res", "gold", "Gold", 5000}), "Gold");
}

// The record's reader and writer: a read followed by a write keeps only
// whole numbers above 0 and items with an id.
TEST(rewardRecord, ReadAndWritten) {
  struct {
    const char* name;
    const char* in;
    // Members not named in a case keep their defaults, so a case also checks that nothing else was
    // read.
    dlReward want;
    // Compared as exact text, with the keys in alphabetical order because the json object sorts
    // them.
    const char* out;
  } cases[] = {
      {"a text number and a fraction", R"({"food": "250", "gold": 12.9})", {.Food = 250, .Gold = 12}, R"({"food":250,"gold":12})"},
      {"a negative number reads and is not written", R"({"iron": -5})", {.Iron = -5}, "{}"},
      {"items: no id, not an object, no count",
       R"({"items": [{"id": "", "n": 3}, 7, {"id": "axe"}]})", {.Items = {{"axe", 0}}}, R"({"items":[{"id":"axe","n":0}]})"},
      {"a numeric id is its text, a repeat stays", R"({"items": [{"id": 5, "n": "2"}, {"id": "5", "n": 1}]})",
       {.Items = {{"5", 2}, {"5", 1}}}, R"({"items":[{"id":"5","n":2},{"id":"5","n":1}]})"},
      {"items as an object", R"({"items": {"id": "axe", "n": 1}})", {}, "{}"},
      {"a boolean, null and other keys", R"({"months": true, "qmc": null, "score": 3, "gems": 9})", {.Score = 3},
       R"({"score":3})"},
      {"all seven, in the record's keys", R"({"food":1,"iron":2,"gold":3,"wood":4,"months":5,"qmc":6,"score":7})",
       {1, 2, 3, 4, {}, 5, 6, 7}, R"({"food":1,"gold":3,"iron":2,"months":5,"qmc":6,"score":7,"wood":4})"},
      {"an exact large number", R"({"qmc": 9007199254740993})", {.QMC = 9007199254740993}, R"({"qmc":9007199254740993})"},
      {"not an object", "[1, 2]", {}, "{}"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const dlReward r = dlParseReward(json::parse(k.in));
    // The record has no equality operator, so its members are compared one by one. A new member
    // needs its own line here.
    EXPECT_EQ(r.Food, k.want.Food);
    EXPECT_EQ(r.Iron, k.want.Iron);
    EXPECT_EQ(r.Gold, k.want.Gold);
    EXPECT_EQ(r.Wood, k.want.Wood);
    EXPECT_EQ(r.Months, k.want.Months);
    // One case uses 9007199254740993, which is 2^53 + 1 and has no exact double, so this fails if
    // a whole number is read through floating point.
    EXPECT_EQ(r.QMC, k.want.QMC);
    EXPECT_EQ(r.Score, k.want.Score);
    // Stops the test on a different size, because the loop below indexes both lists.
    ASSERT_EQ(r.Items.size(), k.want.Items.size());
    for (std::size_t i = 0; i < r.Items.size(); ++i) {
      EXPECT_EQ(r.Items[i].ID, k.want.Items[i].ID);
      EXPECT_EQ(r.Items[i].N, k.want.Items[i].N);
    }
    EXPECT_EQ(dlJSON(r).dump(), k.out);
  }
}

// Gives the tests a scene with real assets and a record of what it sent. A reply is matched to its
// order by the stored id.
class rewardTest : public testing::playTest {
 protected:
  struct sent {
    int64_t id;
    std::string op;
    json fields;
  };
  std::vector<sent> orders;
  void SetUp() override {
    playTest::SetUp();
    g.w = 1280, g.h = 720;
    auto a = LoadAssets();
    // Ends the setup with the loader's message before the result is dereferenced.
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
    // The order's name comes as a view, so it is copied into a string that can be read after the
    // call.
    s->sendFn = [this](int64_t id, std::string_view op, const json& f) { orders.push_back({id, std::string(op), f}); };
  }
  // Answers the newest order, so one must have been sent. The data is used for an accepted answer
  // alone; a refusal has a fixed error and message.
  void answer(bool ok, const json& data) {
    json r{{"type", "result"}, {"id", orders.back().id}, {"ok", ok}};
    if (ok) r["data"] = data;
    else r.update({{"error", "not_found"}, {"message", "world: that day was claimed already"}});
    // The events queued by the reply are run until none is left, so the checks that follow see
    // their effects.
    s->onResult(r.dump());
    while (auto f = g.events->take()) f();
  }
};

TEST_F(rewardTest, TilesDrawTheirBodyIconAndAmount) {
  Image img = canvas(260, 60);
  const json reward = json::parse(
      R"({"gold": 100000, "items": [{"id": "vision_orb", "name": "Vision Orb", "n": 3}], "qmc": 50, "months": 1, "score": 9})");
  double x = 4;
  for (const auto& t : rewardTiles(reward)) {
    const rect r = drawRewardTile(*s, img, t, x, 4, false, false);
    EXPECT_EQ(r.w, 40);
    EXPECT_EQ(r.h, 42);
    // A tile is 40 wide, so this leaves a gap of 4. The five tiles start at 4, 48, 92, 136 and 180
    // and end at 220, inside the canvas of 260.
    x += 44;
  }
  const rewardTile gold = rewardTiles(reward)[0];
  drawRewardTile(*s, img, gold, 4, 4, false, false);
  // The pixel is 39 rows below the tile's top, well under the icon field, which ends 25 rows down.
  EXPECT_EQ(img.at(8, 43), (RGBA{38, 30, 20, 255})) << "the body";
  Image dim = canvas(60, 60);
  drawRewardTile(*s, dim, gold, 4, 4, true, true);
  // The halved 29 is 14.5 and is cut to 14, not rounded up.
  EXPECT_EQ(dim.at(8, 43), (RGBA{21, 14, 28, 255})) << "a dimmed premium body: half of (42, 29, 56)";
  testing::saveShot(img, "quests/reward-tiles");
  // The glyphs: the coin's rim, the shield's disc.
  Image gl = canvas(100, 40);
  // At size 32 one drawing unit is one pixel, so the positions checked below follow directly from
  // the glyph's own numbers.
  drawRewardGlyph(gl, "qmc", 0, 0, 32, 1);
  drawRewardGlyph(gl, "months", 40, 0, 32, 1);
  drawRewardGlyph(gl, "gold", 80, 0, 32, 1);
  // The coin's centre is (16, 16), so this point is about 13 away, between the gold disc's radius
  // of 12 and the rim's 14. The tolerance allows for smoothed edges.
  EXPECT_TRUE(testing::near(gl.at(16, 3), RGBA{138, 95, 18, 255}, 30)) << "the coin's rim";
  // The disc's centre is (56, 15) with radius 6. This point is 3 to the left and 2 below, inside
  // the disc but clear of the cross.
  EXPECT_EQ(gl.at(53, 17), (RGBA{111, 143, 224, 255})) << "the shield's disc";
  EXPECT_EQ(gl.at(96, 16), colBG) << "another kind draws nothing";
}

// The exchange: confirm false first, busy set before the send and cleared
// first on the answer; the storage question resends with confirm true;
// "Not now" sends nothing.
TEST_F(rewardTest, TheClaimExchangeAndItsStorageQuestion) {
  bool busy = false;
  int reloads = 0;
  std::vector<bool> busyAtSend;
  // Replaces the fixture's function to note the busy flag at the moment of sending, which could
  // not be told apart afterwards.
  s->sendFn = [&](int64_t id, std::string_view op, const json& f) {
    busyAtSend.push_back(busy);
    orders.push_back({id, std::string(op), f});
  };
  rewardClaim c{"daily_claim", {{"n", 3}}, [&](bool b) { busy = b; }, [&] { ++reloads; }};
  sendRewardClaim(*s, c, false);
  ASSERT_EQ(orders.size(), 1u);
  // The claim's own field survives beside the added "confirm".
  EXPECT_EQ(orders[0].fields, (json{{"n", 3}, {"confirm", false}}));
  EXPECT_TRUE(busyAtSend[0]);
  answer(true, {{"needs_confirm", true}, {"warning", "Your storage holds 500 more wood."}});
  EXPECT_FALSE(busy);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Your storage cannot hold all of it");
  EXPECT_EQ(s->dlg->lines, (std::vector<std::string>{"Your storage holds 500 more wood.", "Claim it anyway?"}));
  EXPECT_EQ(reloads, 0) << "a single claim waits for the answer";
  // Nothing has been given yet, so nothing may be announced.
  EXPECT_TRUE(s->toast.text.empty());
  ASSERT_EQ(s->dlg->buttons.size(), 2u);
  EXPECT_EQ(s->dlg->buttons[1].label, "Not now");
  EXPECT_FALSE(s->dlg->buttons[1].fn) << "Not now only closes";
  {
    Image shotImg = canvas(g.w, g.h);
    s->drawDialog(g, shotImg);
    testing::saveShot(shotImg, "quests/storage-dialog");
  }
  // The button's function is copied out first, because resetting the dialog destroys the one it
  // holds.
  auto again = s->dlg->buttons[0].fn;
  s->dlg.reset();
  again();
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[1].fields, (json{{"n", 3}, {"confirm", true}}));
  // Without "needs_confirm" the claim counts as made, which brings the toast and the first reload.
  answer(true, {{"reward", {{"wood", 1}, {"iron", 2}}}});
  EXPECT_EQ(s->toast.text, "You claimed 2 iron, 1 wood.");
  EXPECT_EQ(reloads, 1);
  // A refusal: the server's sentence, and the list is read again.
  sendRewardClaim(*s, c, false);
  answer(false, {});
  // The message sent was "world: that day was claimed already"; the toast drops the prefix, starts
  // with a capital and ends with a full stop.
  EXPECT_EQ(s->toast.text, "That day was claimed already.");
  EXPECT_TRUE(s->toast.bad);
  EXPECT_EQ(reloads, 2);
  EXPECT_FALSE(busy);
  // Claim all: the part claimed is toasted and reloaded before the question.
  rewardClaim all{"daily_claim_all", json::object(), [&](bool b) { busy = b; }, [&] { ++reloads; }, true};
  sendRewardClaim(*s, all, false);
  answer(true, {{"needs_confirm", true}, {"warning", "Storage is short."}, {"claimed", 2}, {"reward", {{"gold", 10}}}});
  // The reply counts 2 claimed, so the reward is announced although the question is still open.
  EXPECT_EQ(s->toast.text, "You claimed 10 gold.");
  EXPECT_EQ(reloads, 3);
  ASSERT_TRUE(s->dlg);
  // An unreadable reply does nothing further.
  s->dlg.reset();
  // Cleared so that the last toast cannot pass for a new one in the checks below.
  s->toast.text.clear();
  sendRewardClaim(*s, c, false);
  // The data is a list where an object is expected. Busy still clears, because that happens before
  // the data is looked at.
  answer(true, json::array());
  EXPECT_TRUE(s->toast.text.empty());
  EXPECT_EQ(reloads, 3);
  EXPECT_FALSE(busy);
  // So does an accepted answer that carries no data at all.
  sendRewardClaim(*s, c, false);
  // Built by hand, since the helper puts a "data" field into every accepted answer.
  s->onResult(json{{"type", "result"}, {"id", orders.back().id}, {"ok", true}}.dump());
  while (auto f = g.events->take()) f();
  EXPECT_TRUE(s->toast.text.empty());
  EXPECT_EQ(reloads, 3);
  // Claim all with nothing taken before storage ran out: no toast, but the
  // list is read again before the question.
  sendRewardClaim(*s, all, false);
  answer(true, {{"needs_confirm", true}, {"warning", "Storage is short."}, {"claimed", 0}, {"reward", json::object()}});
  EXPECT_TRUE(s->toast.text.empty());
  // One more than before, although the count claimed was 0: claim-all reloads before it asks.
  EXPECT_EQ(reloads, 4);
  EXPECT_TRUE(s->dlg);
}

// The busy flag clears only on the claim's answer: a link that drops
// mid-claim completes the order once, with the loss, and says the claim may
// have been made.
TEST_F(rewardTest, ALinkDroppedMidClaimClearsTheBusyFlag) {
  bool busy = false;
  int done = 0;
  rewardClaim c{"daily_claim", {{"n", 1}}, [&](bool b) {
                  busy = b;
                  // Adds 1 when the flag is cleared and 0 when it is set, so it counts how often
                  // the claim was completed.
                  done += !b;
                },
                nullptr};
  // This claim has no reload function, so the failure path must also work without one.
  sendRewardClaim(*s, c, false);
  ASSERT_TRUE(busy);
  // Ends the waiting order without a server reply. The claim's callback sees it as a refusal,
  // which clears busy and shows the loss as a bad toast.
  s->failPending();
  while (auto f = g.events->take()) f();
  EXPECT_FALSE(busy);
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(s->toast.bad);
  EXPECT_EQ(s->toast.text,
            "The connection was lost before the answer came: the order may have been carried out. The game shows "
            "what it did once it is connected again.");
}

}  // namespace
}  // namespace qm::desk
