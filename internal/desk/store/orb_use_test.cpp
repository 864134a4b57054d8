// The Vision Orb offer: the snap of its square off seen ground, the lines
// and the box, and against the local peer an orb used once and then refused.
#include "internal/desk/store/orb_use.h"

#include <gtest/gtest.h>

#include "core/game/map.h"
#include "core/game/result.h"
#include "internal/desk/kit/assets.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/play/hooks.h"
#include "internal/desk/play/play_peer_testing.h"
#include "internal/desk/store/inventory.h"
#include "internal/desk/store/store_testing.h"

namespace qm::desk {
namespace {

TEST(orbSnap, MovesOffSeenEdges) {
  const int r = 2;
  // Nothing seen: the centre stays.
  auto none = [](int, int) { return false; };
  auto a = orbSnap(10, 10, r, none);
  EXPECT_EQ(a.x, 10);
  EXPECT_EQ(a.y, 10);
  EXPECT_FALSE(a.mostlySeen);
  // Near the left edge the negative columns count as seen: it moves right
  // until the left column holds a cell not seen.
  auto b = orbSnap(0, 10, r, none);
  EXPECT_EQ(b.x, 2);
  EXPECT_EQ(b.y, 10);
  // Seen up to column 9: the square steps right one cell at a time until its
  // left column reaches unseen ground.
  auto leftSeen = [](int x, int) { return x <= 9; };
  auto c = orbSnap(9, 10, r, leftSeen);
  EXPECT_EQ(c.x, 12);
  EXPECT_FALSE(c.mostlySeen);
  // Everything seen: no edge moves it, and it is mostly seen.
  auto all = [](int, int) { return true; };
  auto d = orbSnap(5, 5, r, all);
  EXPECT_EQ(d.x, 5);
  EXPECT_TRUE(d.mostlySeen);
  // Both sides seen, the middle not: it cannot choose and stays.
  auto sides = [](int x, int) { return x != 10; };
  auto e = orbSnap(10, 10, r, sides);
  EXPECT_EQ(e.x, 10);
  EXPECT_TRUE(e.mostlySeen) << "20 of 25 cells seen";
}

TEST(orbSnap, StopsWithinItsSteps) {
  // A striped field: the centre may wander but ends within 8 × (2r + 1) steps.
  auto stripes = [](int x, int y) { return (x + y) % 3 == 0; };
  auto s = orbSnap(50, 50, 3, stripes);
  EXPECT_LE(std::abs(s.x - 50) + std::abs(s.y - 50), 2 * 8 * 7);
}

// The answer to the Reveal of the question: a refusal keeps the offer open;
// an accepted use closes it and says so, also when the record that came with
// it cannot be read (the orb is spent all the same; the record is read again).
class orbAnswer : public testing::storeTest {};

TEST_F(orbAnswer, AcceptedClosesTheOfferEvenWithAnUnreadableRecord) {
  struct {
    const char* name;
    bool ok;
    const char* data;
    bool closes, readAgain;
  } cases[] = {
      {"accepted with the new record", true, R"({"items": []})", true, false},
      {"accepted, its data a list", true, "[1, 2]", true, true},
      {"accepted, its data a number", true, "7", true, true},
      {"refused", false, "", false, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    loadFixture();
    orders.clear();
    s->toast = {};
    invOf(*s).at = storeNow();
    s->orb = {true, 40, 50, 1, true, false};
    askOrb(*s, 40, 50);
    ASSERT_TRUE(s->dlg);
    auto reveal = s->dlg->buttons[0].fn;
    s->dlg.reset();
    reveal();
    ASSERT_EQ(count("item_use"), 1);
    EXPECT_EQ(orders.back().fields, (nlohmann::json{{"item", "vision_orb"}, {"on_spot", true}, {"x", 40}, {"y", 50}}));
    answer(orders.back(), k.ok, k.data);
    EXPECT_EQ(s->orb.on, !k.closes) << "a second Reveal would spend a second orb";
    EXPECT_EQ(s->toast.bad, !k.ok) << s->toast.text;
    if (k.ok) { EXPECT_EQ(s->toast.text, "The Vision Orb is revealing the area around 40, 50 for 48 hours."); }
    EXPECT_EQ(invOf(*s).at == playClock::time_point{}, k.readAgain) << "what the use changed is read again";
  }
}

class orbPeer : public testing::adaWorldPeer {
 protected:
  void SetUp() override {
    auto a = LoadAssets();
    ASSERT_TRUE(a) << a.error();
    g.assets = *a;
    adaWorldPeer::SetUp();
    playHook.drawOrbOffer = drawOrbOffer;
  }
  void TearDown() override {
    playHook.drawOrbOffer = nullptr;
    adaWorldPeer::TearDown();
  }
  // A cell ada does not see.
  std::pair<int, int> unseen() {
    for (int y = 5; y < 200; y += 7)
      for (int x = 5; x < 200; x += 7)
        if (!scene_->m->Visible(x, y)) return {x, y};
    return {-1, -1};
  }
};

TEST_F(orbPeer, AnOrbIsUsedOnceThenTheWorldRefuses) {
  ASSERT_TRUE(pump([&] { return scene_->m->Fog(); }));
  auto [x, y] = unseen();
  ASSERT_GE(x, 0);
  offerOrb(*scene_, x, y);
  ASSERT_TRUE(pump([&] { return scene_->orb.on; }));
  EXPECT_TRUE(scene_->orb.hasOrb);
  EXPECT_FALSE(scene_->orb.hasTower) << "no empire room sets towers";
  {
    Image shot = canvas(g.w, g.h);
    shot.fill(colBG);
    scene_->draw(g, shot);
    endFrame();
    testing::saveShot(shot, "store/orb-offer");
  }
  const int64_t before = invItem(*scene_, "vision_orb")->value("count", int64_t{0});
  auto [lines, warn] = orbLinesWarn(*scene_);
  EXPECT_EQ(warn, 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("You can use a Vision Orb to reveal", 0), 0u) << lines[0];

  const orbSnapped at = orbPlace(*scene_);
  askOrb(*scene_, at.x, at.y);
  ASSERT_TRUE(scene_->dlg);
  EXPECT_EQ(scene_->dlg->title, "Use a Vision Orb?");
  EXPECT_EQ(scene_->dlg->lines[1], "Vision Orbs you will have left: " + std::to_string(before - 1) + ".");
  EXPECT_EQ(scene_->dlg->lines[2], "After this one you can use 0 more in the next 30 days.");
  auto reveal = scene_->dlg->buttons[0].fn;
  scene_->dlg.reset();
  reveal();
  ASSERT_TRUE(pump([&] { return !scene_->orb.on; }));
  EXPECT_FALSE(scene_->toast.bad) << scene_->toast.text;
  EXPECT_EQ(scene_->toast.text.rfind("The Vision Orb is revealing the area around", 0), 0u) << scene_->toast.text;
  const nlohmann::json* orb = invItem(*scene_, "vision_orb");
  ASSERT_NE(orb, nullptr);
  EXPECT_EQ(orb->value("count", int64_t{0}), before - 1) << "one taken";
  EXPECT_EQ(orb->value("left", int64_t{-1}), 0) << "the use counts";
  EXPECT_FALSE(orbUsable(orb));

  // The world refuses a second one; the client offers none either.
  auto [x2, y2] = unseen();
  nlohmann::json f{{"item", "vision_orb"}, {"on_spot", true}, {"x", x2}, {"y", y2}};
  bool done = false;
  game::Result got;
  scene_->command("item_use", f, [&](const game::Result& r) {
    got = r;
    done = true;
  });
  ASSERT_TRUE(pump([&] { return done; }));
  EXPECT_FALSE(got.OK);
  EXPECT_EQ(got.Error, "limit_reached");
  invOf(*scene_).at = {};
  offerOrb(*scene_, x2, y2);
  pump([&] { return invOf(*scene_).at != playClock::time_point{}; });
  EXPECT_FALSE(scene_->orb.on);
}

// An unseen cell beside ground already seen: the square cannot move off it
// far enough, so the box warns in red and Reveal is off.
TEST_F(orbPeer, AMostlySeenSquareWarnsAndCannotBeRevealed) {
  ASSERT_TRUE(pump([&] { return scene_->m->Fog(); }));
  const int r = 12;
  int fx = -1, fy = -1;
  for (int y = 40; y < 140 && fx < 0; ++y)
    for (int x = 60; x < 180 && fx < 0; ++x) {
      if (scene_->m->Visible(x, y)) continue;
      game::Map* m = scene_->m.get();
      if (orbSnap(x, y, r, [m](int a, int b) { return m->Visible(a, b); }).mostlySeen) fx = x, fy = y;
    }
  ASSERT_GE(fx, 0) << "the map fixture keeps such a cell beside ada's sight";
  offerOrb(*scene_, fx, fy);
  ASSERT_TRUE(pump([&] { return scene_->orb.on; }));
  auto [lines, warn] = orbLinesWarn(*scene_);
  ASSERT_GT(warn, 0);
  EXPECT_EQ(lines[0].rfind("You already see most of this area", 0), 0u) << lines[0];
  scene_->cx = fx;
  scene_->cy = fy;
  Image shot = canvas(g.w, g.h);
  shot.fill(colBG);
  kit.recording = true;
  scene_->draw(g, shot);
  endFrame();
  testing::saveShot(shot, "store/orb-seen");
  ASSERT_TRUE(kit.noted.contains("Reveal"));
  const rect rv = kit.noted["Reveal"];
  pendingClick = {int(rv.x + 5), int(rv.y + 5), true};
  shot.fill(colBG);
  scene_->draw(g, shot);
  endFrame();
  EXPECT_FALSE(scene_->dlg) << "Reveal is off";
}

TEST_F(orbPeer, NoOfferOnSeenGroundNegativeCellsOrAfterANewerClick) {
  ASSERT_TRUE(pump([&] { return scene_->m->Fog(); }));
  offerOrb(*scene_, -1, 4);
  EXPECT_FALSE(scene_->orb.on);
  auto [x, y] = unseen();
  invOf(*scene_).at = {};
  offerOrb(*scene_, x, y);      // waits for the inventory
  offerOrb(*scene_, x + 1, y);  // a newer click: the first reply opens nothing
  ASSERT_TRUE(pump([&] { return scene_->orb.on; }));
  EXPECT_EQ(scene_->orb.x, x + 1);
}

}  // namespace
}  // namespace qm::desk
