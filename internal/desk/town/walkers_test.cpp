#include "internal/desk/town/walkers.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine.h"
#include "internal/desk/town/town_testing.h"

namespace qm::desk {
namespace {

// One road from the plaza's edge to a building's door, and the building.
auth::ExcursionTown oneRoadTown(int pop) {
  auth::ExcursionTown t;
  auth::TownRoad r{"dirt", 0, {}, 12, 10};
  for (int y = 1280; y >= 900; y -= 20) r.Points.push_back({1500, double(y)});
  t.Roads.push_back(r);
  auth::TownBuilding b;
  b.ID = 5, b.Kind = "house", b.Size = "small", b.X = 1500, b.Y = 880;
  t.Buildings.push_back(b);
  t.Pop = pop;
  return t;
}

TEST(townWalkers, PopulationGivesAThirdOfItsNumberInPeople) {
  struct row {
    int pop, want;
  } rows[] = {{0, 0}, {1, 0}, {2, 1}, {4, 1}, {5, 2}, {1200, 400}, {10000000, ctyMaxWalkers}, {-7, 0}};
  for (const auto& r : rows) {
    auto t = oneRoadTown(r.pop);
    auto l = newCityLayout(&t);
    auto ws = newCtyWalkers(l, &t, 42);
    EXPECT_EQ(ws.want, r.want) << r.pop;
    EXPECT_EQ(int(ws.list.size()), r.want) << r.pop;
    EXPECT_EQ(ws.places.size(), 2u);
  }
  // Without buildings only the gate is a place; without roads nothing at all.
  auto t = oneRoadTown(90);
  t.Buildings.clear();
  auto l = newCityLayout(&t);
  auto ws = newCtyWalkers(l, &t, 1);
  EXPECT_EQ(ws.places.size(), 1u);
  EXPECT_TRUE(ws.list.empty());
  t = oneRoadTown(90);
  t.Roads.clear();
  l = newCityLayout(&t);
  ws = newCtyWalkers(l, &t, 1);
  EXPECT_TRUE(ws.nodes.empty());
  EXPECT_TRUE(ws.list.empty());
  EXPECT_TRUE(newCtyWalkers(l, nullptr, 1).places.empty());
}

TEST(townWalkers, GraphJoinsRoadsToTheRingAndBuildingsToRoadEnds) {
  auto t = oneRoadTown(30);
  auto l = newCityLayout(&t);
  auto ws = newCtyWalkers(l, &t, 7);
  // 36 ring nodes, the road's points, the gate.
  ASSERT_EQ(ws.nodes.size(), 36u + t.Roads[0].Points.size() + 1u);
  // The road's head (65 from the fire) is linked to the ring node nearest it (the top one, 27).
  EXPECT_NE(std::find(ws.adj[36].begin(), ws.adj[36].end(), 27), ws.adj[36].end());
  // The building's node is the road's last point: it ends within 60 of it.
  EXPECT_EQ(ws.places[1].node, 36 + int(t.Roads[0].Points.size()) - 1);
  EXPECT_EQ(ws.places[0].node, int(ws.nodes.size()) - 1) << "the gate";
  // Every route runs door, ring or road nodes, door.
  for (const auto& w : ws.list) {
    ASSERT_GE(w.path.size(), 3u);
    EXPECT_DOUBLE_EQ(w.cum.front(), 0);
    EXPECT_TRUE(w.s >= 0 && w.s <= w.length());
  }
}

TEST(townWalkers, WithoutAJoiningRoadPeopleWalkDoorToDoor) {
  ctyWalkers ws;
  ws.nodes = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
  ws.adj = {{1}, {0}, {3}, {2}};  // two islands
  auto p = ws.route(0, 3, {-5, 0}, {35, 0});
  ASSERT_EQ(p.size(), 2u);
  EXPECT_DOUBLE_EQ(p[1].x, 35);
  // On ties the lower index settles first: both chains are as long, 0-1-3 wins.
  ws.nodes = {{0, 0}, {10, -6.2}, {10, 6.2}, {20, 0}};
  ws.adj = {{1, 2}, {0, 3}, {0, 3}, {1, 2}};
  p = ws.route(0, 3, {0, 0}, {20, 0});
  ASSERT_EQ(p.size(), 5u);
  EXPECT_DOUBLE_EQ(p[2].y, -6.2);
  EXPECT_EQ(ws.nearest(0, 4, 11, 5), 2);
  EXPECT_EQ(ws.nearest(2, 2, 0, 0), -1);
}

TEST(townWalkers, AFrameLongAfterTheLastMovesOnlyATenthOfASecond) {
  auto t = oneRoadTown(6);
  auto l = newCityLayout(&t);
  auto ws = newCtyWalkers(l, &t, 3);
  ASSERT_EQ(ws.list.size(), 2u);
  for (auto& w : ws.list) w.s = 0;
  ws.step(10);  // the first step moves nobody
  EXPECT_EQ(ws.list[0].s, 0);
  ws.step(15);
  EXPECT_NEAR(ws.list[0].s, ws.list[0].speed * 0.1, 1e-9);
  ws.step(15.05);
  EXPECT_NEAR(ws.list[0].s, ws.list[0].speed * 0.15, 1e-9);
  // An arrival is replaced by a new person at once, the count unchanged.
  ws.list[1].s = ws.list[1].length() - 0.01;
  ws.step(15.15);
  EXPECT_EQ(ws.list.size(), 2u);
  EXPECT_EQ(ws.list[1].s, 0);
  // Position stays beside the path: right of the heading on screen.
  ctyWalker w;
  w.path = {{0, 0}, {100, 0}};
  w.cum = {0, 100};
  w.lane = 5;
  w.s = 50;
  auto [p, d] = w.at();
  EXPECT_DOUBLE_EQ(p.x, 50);
  EXPECT_DOUBLE_EQ(p.y, 5 * ctySquash);
  EXPECT_DOUBLE_EQ(d.x, 1);
}

ctyStand stand(double x, double y, double x0, double y0, double x1, double y1) {
  ctyStand s;
  s.x = x, s.y = y, s.x0 = x0, s.y0 = y0, s.x1 = x1, s.y1 = y1;
  return s;
}

TEST(townDepth, OnlyStandsInFrontOfAPersonAndThoseBeforeThemComeBack) {
  // Sorted by y: A (y 100) overlaps B (y 150), B overlaps C (y 200); D is off alone.
  auto st = ctyLinkStands({stand(0, 200, 20, 120, 60, 200), stand(0, 100, -10, 40, 30, 100),
                           stand(0, 150, 10, 80, 40, 150), stand(0, 300, 500, 250, 520, 300)});
  ASSERT_EQ(st[0].y, 100);
  EXPECT_EQ(st[0].front, (std::vector<int>{1}));
  EXPECT_EQ(st[1].front, (std::vector<int>{2}));
  EXPECT_TRUE(st[3].front.empty());
  // A person at (0, 90) behind A: A is marked, then B and C through the front lists.
  auto order = ctyDepthOrder(st, {{0, 90}});
  EXPECT_EQ(order, (std::vector<int>{0, -1, -2, -3}));
  // A person whose depth equals A's is not marked by it.
  EXPECT_EQ(ctyDepthOrder(st, {{0, 100}}), (std::vector<int>{0}));
  // ...but when another person marks A, A is drawn after (over) the first.
  EXPECT_EQ(ctyDepthOrder(st, {{0, 100}, {0, 90}}), (std::vector<int>{1, 0, -1, -2, -3}));
  // Nobody near: nothing is drawn again.
  EXPECT_EQ(ctyDepthOrder(st, {{900, 900}}), (std::vector<int>{0}));
  // The kept sorter gives the same, each case after the last.
  ctyDepthSorter sorter(st);
  const std::vector<std::vector<ctyPt>> cases{
      {{0, 90}}, {{0, 100}}, {{0, 100}, {0, 90}}, {{900, 900}}, {{0, 90}, {0, 100}}, {{0, 100}, {0, 100}, {510, 260}}};
  for (const auto& feet : cases) {
    std::vector<uint32_t> ids(feet.size());
    for (size_t n = 0; n < ids.size(); n++) ids[n] = uint32_t(n);
    EXPECT_EQ(sorter.order(feet, ids), ctyDepthOrder(st, feet)) << feet.size() << " " << feet[0].y;
  }
}

// The kept sorter against ctyDepthOrder over frames of ada's crowd walking
// among ada's stands, and among the same stands out of order (no sort to
// lean on) and none: the people step on, some are replaced far away, some
// leave the screen and come back, and two stand on a stand's own depth.
TEST(townDepth, TheKeptSorterGivesTheOrderWorkedOutAnew) {
  const auto& t = testing::adaTown();
  const auto& l = testing::adaPainted().layout;
  auto ws = newCtyWalkers(l, &t, 11);
  ASSERT_EQ(ws.list.size(), 400u);
  std::vector<ctyStand> linked;
  for (const auto& b : t.Buildings) {
    const auto f = ctyFoot(b);
    linked.push_back(stand(f.x, f.y + 0.31 * f.r, f.x - f.r, f.y - 2.2 * f.r, f.x + f.r, f.y + 0.31 * f.r));
  }
  for (const auto& tr : l.trees)
    linked.push_back(stand(tr.x, tr.y, tr.x - 30 * tr.k, tr.y - 120 * tr.k, tr.x + 30 * tr.k, tr.y));
  linked = ctyLinkStands(std::move(linked));
  auto unsorted = linked;
  std::reverse(unsorted.begin(), unsorted.end());
  for (auto& s : unsorted)
    for (int& j : s.front) j = int(unsorted.size()) - 1 - j;
  const std::vector<ctyStand> none;
  const std::vector<const std::vector<ctyStand>*> sets{&linked, &unsorted, &none};
  for (const auto* st : sets) {
    ctyDepthSorter sorter(*st);
    auto crowd = ws;
    int marked = 0;
    for (int f = 0; f < 40; f++) {
      crowd.step(f * 0.05 + (f % 7 == 6 ? 3 : 0));
      std::vector<ctyPt> feet;
      std::vector<uint32_t> ids;
      for (size_t i = 0; i < crowd.list.size(); i++) {
        if ((i + size_t(f) / 5) % 9 == 0) continue;  // off the screen for a while
        feet.push_back(crowd.list[i].at().first);
        ids.push_back(uint32_t(i));
      }
      if (f == 3 && !st->empty()) feet[0].y = feet[1].y = (*st)[st->size() / 2].y;
      const auto want = ctyDepthOrder(*st, feet);
      ASSERT_EQ(sorter.order(feet, ids), want) << "frame " << f;
      for (int n : want) marked += n < 0;
    }
    if (!st->empty()) {
      EXPECT_GT(marked, 40) << "stands drawn again over people";
    }
  }
  // One person at a time just inside and just outside the ground from which
  // each stand can be touched.
  for (const auto* st : {&linked, &unsorted}) {
    ctyDepthSorter one(*st);
    for (const auto& s : *st)
      for (double x : {s.x0 - 5.01, s.x0 - 4.99, (s.x0 + s.x1) / 2, s.x1 + 4.99, s.x1 + 5.01})
        for (double y : {s.y0 - 2.01, s.y0 - 1.99, (s.y0 + s.y) / 2, s.y - 0.01, s.y}) {
          const std::vector<ctyPt> feet{{x, y}};
          ASSERT_EQ(one.order(feet, {0}), ctyDepthOrder(*st, feet)) << x << " " << y;
        }
  }
  // Feet not named by rising ids are sorted anew.
  ctyDepthSorter sorter(linked);
  const std::vector<ctyPt> feet{{1500, 900}, {1500, 800}, {1490, 900}};
  EXPECT_EQ(sorter.order(feet, {2, 1, 0}), ctyDepthOrder(linked, feet));
  EXPECT_EQ(sorter.order(feet, {}), ctyDepthOrder(linked, feet));
  EXPECT_TRUE(sorter.order({}, {}).empty());
}

// Where step() leaves a person on the path, and any stale mark, give the
// position searched from the path's start.
TEST(townWalkers, ThePathMarkOnlySparesTheSearch) {
  auto t = oneRoadTown(30);
  auto l = newCityLayout(&t);
  auto ws = newCtyWalkers(l, &t, 5);
  auto same = [](const ctyWalker& w) {
    auto fresh = w;
    fresh.seg = 1;
    const auto a = w.at(), b = fresh.at();
    return a.first.x == b.first.x && a.first.y == b.first.y && a.second.x == b.second.x && a.second.y == b.second.y;
  };
  for (int f = 0; f < 200; f++) {
    ws.step(f * 0.1);
    for (const auto& w : ws.list) {
      ASSERT_TRUE(same(w)) << "frame " << f;
    }
  }
  auto w = ws.list[0];
  ASSERT_GE(w.path.size(), 4u);
  for (size_t seg : {size_t(0), size_t(2), w.path.size() - 1, w.path.size(), size_t(1000)})
    for (double s : {-1.0, 0.0, w.cum[2], w.cum[2] + 0.5, w.length(), w.length() + 3}) {
      w.seg = seg, w.s = s;
      EXPECT_TRUE(same(w)) << seg << " " << s;
    }
}

TEST(townWalkers, APersonIsDrawnInClothesSkinAndShadow) {
  ASSERT_TRUE(engine::init().has_value());
  engine::Image img = engine::Image::create(80, 60);
  img.fill({200, 200, 200, 255});
  drawWalker(img, false, walkCloth[1], 40, 50, 3, 0, 1, walkSkin[0]);
  drawWalker(img, true, walkCloth[0], 70, 50, 1, 1, 0, walkSkin[0]);  // faded out: nothing
  testing::saveImage(img, "walker");
  // Body colour at the middle of the body, skin at the head.
  const double y0 = 50 - 6 * 3 - 0.8 * 3;
  EXPECT_EQ(img.at(40, int(y0 - 4 * 3)), walkCloth[1]);
  EXPECT_EQ(img.at(40, int(y0 - 9.6 * 3)), walkSkin[0]);
  EXPECT_EQ(img.at(70, 45), (engine::Color{200, 200, 200, 255}));
}

}  // namespace
}  // namespace qm::desk
