// Troops on their way: when a reservation is asked about, which ones are
// threats, the warning box, the cancel dialog's lines, the rings on the map
// and the reservation's panel with its buttons.
#include <gtest/gtest.h>

#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/map/markers_testing.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

TEST(markerTiming, WhenAReservationIsAskedAbout) {
  const auto t0 = markerClock::now();
  markerState never, failed, known, busy;
  failed.at = t0;
  known.at = t0;
  known.info = markerInfo{};
  busy.busy = true;
  struct Case {
    const markerState* st;
    std::chrono::milliseconds after, maxAge;
    int inFlight;
    bool due;
  } cases[] = {
      {&never, 0ms, 30s, 0, true},       // never asked: at once
      {&never, 0ms, 30s, 4, false},      // four in flight: it waits
      {&busy, 60s, 4s, 0, false},        // its own request is on its way
      {&failed, 5900ms, 4s, 0, false},   // a failure is retried after 6 s,
      {&failed, 6100ms, 30s, 0, true},   // whatever the caller's age
      {&known, 9s, 10s, 0, false},       // information younger than the age
      {&known, 11s, 10s, 0, true},
      {&known, 5s, 4s, 3, true},         // the panel's 4 s
      {&known, 5s, 30s, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(markerDue(*c.st, t0 + c.after, c.maxAge, c.inFlight), c.due)
        << c.after.count() << " ms, age " << c.maxAge.count() << ", in flight " << c.inFlight;
}

TEST(markerThreats, OnlyForeignOthersInsideACastleAreaOnBothAxes) {
  auto res = [](int64_t id, int64_t owner, int x, int y) {
    game::Entity e;
    e.ID = id, e.Class = "reservation", e.Owner = owner, e.X = x, e.Y = y;
    return e;
  };
  const std::vector<game::XY> castles = {{6, 6, 0}, {40, 40, 0}};
  const std::map<int64_t, std::string> tier = {{1, "other"}, {2, "other"}, {3, "ally"}, {4, "ruined"},
                                               {5, "own"},   {6, "other"}, {7, "other"}, {8, ""}};
  std::vector<int64_t> asked;
  const threatSets t = findThreats(
      {res(1, 9, 11, 1), res(2, 9, 13, 6), res(3, 9, 7, 7), res(4, 0, 6, 6), res(5, 1001, 6, 6), res(6, 9, 45, 35),
       res(7, 9, 46, 40), res(8, 9, 5, 5)},
      1001, castles, 5, [&](int64_t id) {
        asked.push_back(id);
        return tier.at(id);
      });
  EXPECT_EQ(t.markers, (std::set<int64_t>{1, 6}));  // the corner of the area, and the second castle's
  EXPECT_EQ(t.castles, (std::set<int>{0, 1}));
  // Two cells outside on one axis, the player's own and the far ones are not even asked about.
  EXPECT_EQ(asked, (std::vector<int64_t>{1, 3, 4, 6, 8}));
}

TEST(markerLooks, WarningBoxAndMarkColour) {
  for (auto [ry, h] : {std::pair{8.0, 16.0}, {10.0, 16.0}, {12.0, 18.0}, {20.0, 30.0}, {30.0, 30.0}})
    EXPECT_DOUBLE_EQ(warningBoxH(ry), h) << ry;
  EXPECT_EQ(warningMarkColour(std::nullopt, 150), (RGBA{150, 37, 28, 150}));
  EXPECT_EQ(warningMarkColour(std::nullopt, 255), (RGBA{255, 64, 48, 255}));
  EXPECT_EQ(warningMarkColour(RGBA{100, 200, 50, 128}, 204), (RGBA{80, 160, 40, 102}));
  EXPECT_DOUBLE_EQ(pulseAt(2.4, 600), 1.0);
  EXPECT_NEAR(pulseAt(2.4, 1'001'800), 0.0, 1e-12);  // the clock wraps at 1,000 s
}

TEST(markerCancel, QuoteAndLines) {
  struct Case {
    cancelMoveQuote q;
    const char* third;
  } cases[] = {
      {{12, 0, 40, 90}, "The unit gets 12 energy back."},
      {{0, 0, 40, 90}, "Almost no energy comes back."},
      {{-3, 0, 40, 90}, "Almost no energy comes back."},
      {{0, 25, 40, 90}, "The teleporter gets 25 energy back (at most 80% of what it paid)."},
      {{9, 25, 40, 90}, "The teleporter gets 25 energy back (at most 80% of what it paid)."},
  };
  for (const Case& c : cases) {
    const auto l = cancelMoveLines(c.q);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], "Call off this trip? The unit stays where it is.");
    EXPECT_EQ(l[1], "40% of the trip's time is left, so 40% of the energy comes back.");
    EXPECT_EQ(l[2], c.third);
  }
  EXPECT_FALSE(parseCancelQuote(R"({"energy": "lots", "percent_left": 40})", true));
  EXPECT_FALSE(parseCancelQuote("[]", true));
  const auto lax = parseCancelQuote(R"({"energy": "lots", "percent_left": 40})", false);
  ASSERT_TRUE(lax);
  EXPECT_EQ(lax->Energy, 0);
  EXPECT_EQ(lax->PercentLeft, 40);
  const auto m = parseMarkerInfo(R"({"tier":"own","x":9,"y":2,"arrives_at":5,"owner":{"handle":"ada"},
      "unit":{"id":7,"name":"Scout","hp":3,"max_hp":9},"percent_done":40})");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->Empire);
  EXPECT_FALSE(m->From);
  EXPECT_EQ(m->Unit->Name, "Scout");
  EXPECT_EQ(m->Percent, 40);
  EXPECT_FALSE(parseMarkerInfo(R"({"tier":"own","unit":"Scout"})"));
}

class markerScene : public testing::mapLayerTest {
 protected:
  // ada's unit on its way to (9, 2), its reservation there, a foreign one in
  // her area, an ally's, and a Ruined spawn.
  void world() {
    snapshot(json::array({
        {{"id", 11}, {"type", 76}, {"class", "unit"}, {"owner", 1001}, {"x", 3}, {"y", 3},
         {"move", {{"to_x", 9}, {"to_y", 2}, {"arrives_at", 4102444800000}}}},
        {{"id", 31}, {"type", 76}, {"class", "reservation"}, {"owner", 1001}, {"x", 9}, {"y", 2}},
        {{"id", 34}, {"type", 84}, {"class", "reservation"}, {"owner", 9602}, {"x", 3}, {"y", 8}},
        {{"id", 33}, {"type", 76}, {"class", "reservation"}, {"owner", 9601}, {"x", 8}, {"y", 4}},
        {{"id", 41}, {"type", 300}, {"class", "reservation"}, {"owner", 0}, {"x", 8}, {"y", 10}},
        {{"id", 35}, {"type", 76}, {"class", "reservation"}, {"owner", 9605}, {"x", 12}, {"y", 6}},
    }));
  }
  int64_t idOf(std::string_view op, int64_t entity) {
    for (const sent& o : out)
      if (o.op == op && o.fields.value("entity", int64_t(0)) == entity) return o.id;
    return 0;
  }
};

TEST_F(markerScene, AtMostFourInFlightAndAFailedSendFreesItsPlace) {
  world();
  for (int64_t id : {31, 33, 34, 35, 41}) markerFor(*s, id, 30s);
  EXPECT_EQ(count("marker"), 4u);
  EXPECT_EQ(marksOf(*s).markersBusy, 4);
  EXPECT_FALSE(marksOf(*s).markers[41].at);  // the fifth waits, never asked
  failSend(idOf("marker", 31));
  EXPECT_FALSE(marksOf(*s).markers[31].busy);
  EXPECT_FALSE(marksOf(*s).markers[31].info);
  markerFor(*s, 41, 30s);
  EXPECT_EQ(count("marker"), 5u);  // the freed place goes to the waiting one at once
  markerFor(*s, 31, 30s);
  EXPECT_EQ(count("marker"), 5u);  // the failed one waits its 6 s
  // A refusal keeps the old information; a good answer replaces it.
  answer(idOf("marker", 34), {{"tier", "other"}, {"x", 3}, {"y", 8}});
  EXPECT_EQ(marksOf(*s).markers[34].info->Tier, "other");
  marksOf(*s).markers[34].at = markerClock::now() - 31s;
  markerFor(*s, 34, 30s);
  answer(out.back().id, {}, "rate_limited");
  EXPECT_EQ(marksOf(*s).markers[34].info->Tier, "other");
  EXPECT_EQ(marksOf(*s).markersBusy, 3);  // 35, 41 and 34's second ask
}

TEST_F(markerScene, RingsWarningAndThreatCastlesOnBothMaps) {
  world();
  updateThreats(*s);
  for (const sent& o : out) {
    const int64_t e = o.fields["entity"];
    answer(o.id, {{"tier", e == 34 ? "other" : e == 33 ? "ally" : e == 41 ? "ruined" : "other"}});
  }
  marksOf(*s).threatAt.reset();
  updateThreats(*s);
  EXPECT_EQ(marksOf(*s).threatMarkers, (std::set<int64_t>{34}));  // (12, 6) lies one cell outside
  EXPECT_EQ(marksOf(*s).threatCastles, (std::map<int, bool>{{0, true}}));
  EXPECT_EQ(slot(playHook.threatCastles, *s), &marksOf(*s).threatCastles);
  for (bool iso : {false, true}) {
    s->iso = iso;
    g.lookIso = iso;
    layersFrame();
    mapShot(img, iso ? "markers-iso" : "markers-flat");
  }
  // The flat view: the "!" box over (3, 8), the green ring of ada's own
  // reservation, the orange one of the stranger's just outside.
  s->iso = false;
  g.lookIso = false;
  mapFrame();
  const rect R = mapRectN(g);
  const pt warn = s->screenOf(3, 8, R), own = s->screenOf(9, 2, R);
  auto ringHas = [&](pt c, RGBA want) {
    for (int a = 0; a < 360; a += 2) {
      const double r = 0.42 * s->cell;
      const RGBA got = img.at(int(c.x + r * std::cos(a * 3.14159 / 180)), int(c.y + r * std::sin(a * 3.14159 / 180)));
      if (testing::near(got, want, 40)) return true;
    }
    return false;
  };
  EXPECT_TRUE(ringHas(own, colGreen));
  EXPECT_FALSE(ringHas(own, colOrange));
  EXPECT_TRUE(ringHas(s->screenOf(12, 6, R), colOrange));
  EXPECT_TRUE(ringHas(s->screenOf(8, 4, R), colGreen));  // the ally's
  // The box is dark and the mark red, whatever the pulse.
  bool red = false;
  for (int dy = -10; dy <= 10 && !red; dy++)
    for (int dx = -6; dx <= 6 && !red; dx++) {
      const RGBA p = img.at(int(warn.x) + dx, int(warn.y) + dy);
      red = p.r > 70 && p.r > 2 * p.g && p.r > 2 * p.b;
    }
  EXPECT_TRUE(red);

  // The threatening reservation's panel adds its note in the warning colour;
  // a stranger's outside the area gets none.
  auto notes = [&](int64_t id) {
    step(-100, -100, std::nullopt, [&] { drawMarkerPanel(*s, g, img, 0, 100, *s->m->Get(id)); });
    int warning = 0, yellow = 0;
    for (int y = 150; y < 300; y++)
      for (int x = 0; x < 310; x++) {
        warning += testing::near(img.at(x, y), RGBA{255, 112, 96, 255}, 6);
        yellow += testing::near(img.at(x, y), colYellow, 40);
      }
    return std::pair(warning, yellow);
  };
  const auto [warning, yellow] = notes(34);
  mapShot(img, "marker-panel-threat");
  EXPECT_GT(warning, 20);
  EXPECT_EQ(yellow, 0);
  EXPECT_EQ(notes(35), std::pair(0, 0));
}

TEST_F(markerScene, PanelsCancelAndStaffFinish) {
  world();
  const auto draw = [&](const game::Entity& r) {
    step(-100, -100, std::nullopt, [&] { drawMarkerPanel(*s, g, img, 0, 100, r); });
  };
  const game::Entity own = *s->m->Get(31), ruined = *s->m->Get(41);
  kit.recording = true;
  draw(own);
  mapShot(img, "marker-panel-reading");
  testing::expectRect(s->actRect, rect{0, 156, 310, 720 - 156 - 44});
  answer(idOf("marker", 31), {{"tier", "own"}, {"x", 9}, {"y", 2}, {"arrives_at", 4102444800000},
                              {"owner", {{"handle", "ada"}}}, {"empire", {{"tag", "SEA"}, {"name", "Sea League"}}},
                              {"unit", {{"id", 11}, {"name", "Scout"}, {"hp", 40}, {"max_hp", 60}}},
                              {"from", {{"x", 3}, {"y", 3}}}, {"percent_done", 40}});
  draw(own);
  mapShot(img, "marker-panel-own");
  EXPECT_FALSE(kit.noted.contains(lang::T("markers.arrive_now")));  // no staff role
  // The origin link selects the troop and brings the camera to it.
  const rect from = kit.noted.at(lang::T("markers.coming_from_d_d_jump", 3, 3));
  step(int(from.x + 4), int(from.y + 8), true, [&] { drawMarkerPanel(*s, g, img, 0, 100, own); });
  step(int(from.x + 4), int(from.y + 8), false, [&] { drawMarkerPanel(*s, g, img, 0, 100, own); });
  EXPECT_EQ(s->sel, 11);
  EXPECT_EQ(std::pair(s->cx, s->cy), std::pair(3.0, 3.0));
  // Cancel move: the quote, the dialog, the order and its toast.
  const rect cancel = kit.noted.at(lang::T("markers.cancel_move"));
  step(int(cancel.x + 10), int(cancel.y + 10), true, [&] { drawMarkerPanel(*s, g, img, 0, 100, own); });
  step(int(cancel.x + 10), int(cancel.y + 10), false, [&] { drawMarkerPanel(*s, g, img, 0, 100, own); });
  ASSERT_EQ(count("cancel_move_info"), 1u);
  EXPECT_EQ(out.back().fields["entity"], 11);
  answer(out.back().id, {{"energy", 0}, {"teleporter_energy", 25}, {"percent_left", 40}, {"seconds_left", 9}});
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Cancel the move?");
  EXPECT_EQ(s->dlg->lines, dialogLines(cancelMoveLines({0, 25, 40, 9})));
  step(-100, -100, std::nullopt, [&] { s->drawDialog(g, img); });
  mapShot(img, "cancel-dialog");
  s->dlg->buttons[0].fn();
  ASSERT_EQ(count("cancel_move"), 1u);
  answer(out.back().id, {{"percent_left", "x"}});
  EXPECT_EQ(s->toast.text, "The trip was called off (0% of it was left).");
  // An unreadable quote and a refusal end in red toasts.
  askCancelMove(*s, 11);
  answer(out.back().id, json::array());
  EXPECT_TRUE(s->toast.bad);
  EXPECT_EQ(s->toast.text, "The answer could not be read.");

  // The Ruined spot's panel; a staff account gets "Arrive now".
  s->superAdmin = true;
  draw(ruined);
  answer(idOf("marker", 41), {{"tier", "ruined"}, {"x", 8}, {"y", 10}, {"owner", {{"handle", "The Ruined"}}}});
  draw(ruined);
  mapShot(img, "marker-panel-ruined");
  const rect arrive = kit.noted.at(lang::T("markers.arrive_now"));
  s->sawMoving = {{11, 4102444800000}};
  step(int(arrive.x + 10), int(arrive.y + 10), true, [&] { drawMarkerPanel(*s, g, img, 0, 100, ruined); });
  step(int(arrive.x + 10), int(arrive.y + 10), false, [&] { drawMarkerPanel(*s, g, img, 0, 100, ruined); });
  ASSERT_EQ(count("admin_finish"), 1u);
  EXPECT_EQ(out.back().fields, (json{{"entity", 41}, {"text", "move"}}));
  answer(out.back().id, {}, "forbidden");
  EXPECT_EQ(s->toast.text, "That is not yours to command.");
  EXPECT_TRUE(marksOf(*s).markers.contains(41));
  finishMarker(*s, ruined);
  answer(out.back().id, {{"finished", true}});
  EXPECT_EQ(s->toast.text, "They arrive.");
  EXPECT_FALSE(marksOf(*s).markers.contains(41));
  EXPECT_EQ(s->sawMoving[11], s->arriveNowSince);
  EXPECT_NEAR(double(s->adminArriveUntil - s->arriveNowSince), 20000, 1);
  kit.recording = false;
}

TEST_F(markerScene, TripSectionByWhoseUnitItIs) {
  world();
  snapshot(json::array({
      {{"id", 11}, {"type", 76}, {"class", "unit"}, {"owner", 1001}, {"x", 3}, {"y", 3},
       {"move", {{"to_x", 9}, {"to_y", 2}, {"arrives_at", 4102444800000}}}},
      {{"id", 13}, {"type", 76}, {"class", "unit"}, {"owner", 9601}, {"x", 30}, {"y", 3},
       {"move", {{"to_x", 8}, {"to_y", 4}, {"arrives_at", 4102444800000}}}},
      {{"id", 33}, {"type", 76}, {"class", "reservation"}, {"owner", 9601}, {"x", 8}, {"y", 4}},
  }));
  auto trip = [&](int64_t id, int x = -100, int y = -100, std::optional<bool> press = std::nullopt) {
    kit.noted.clear();
    step(x, y, press, [&] {
      panel p;
      p.s = &*s;
      p.dst = img;
      p.clip = {0, 100, 310, 500};
      p.x = 14, p.w = 282, p.y = 100;
      unitTrip(*s, p, *s->m->Get(id));
    });
  };
  const std::string arrives = lang::T("markers.arrives_in");
  kit.recording = true;
  trip(13);
  EXPECT_TRUE(kit.noted.contains(lang::T("markers.going_to_d_d", 8, 4)));
  EXPECT_FALSE(kit.noted.contains(arrives));  // a foreign unit while nothing is known
  EXPECT_FALSE(kit.noted.contains(lang::T("markers.cancel_move")));
  ASSERT_EQ(count("marker"), 1u);  // its reservation is asked about
  answer(out.back().id, {{"tier", "ally"}});
  trip(13);
  EXPECT_TRUE(kit.noted.contains(arrives));
  trip(11);
  EXPECT_TRUE(kit.noted.contains(arrives));
  EXPECT_TRUE(kit.noted.contains(lang::T("markers.cancel_move")));
  EXPECT_FALSE(kit.noted.contains(lang::T("markers.arrive_now")));
  s->superAdmin = true;
  trip(11);
  mapShot(img, "trip-staff");
  const rect arrive = kit.noted.at(lang::T("markers.arrive_now"));
  trip(11, int(arrive.x + 5), int(arrive.y + 5), true);
  trip(11, int(arrive.x + 5), int(arrive.y + 5), false);
  ASSERT_EQ(count("admin_finish"), 1u);
  EXPECT_EQ(out.back().fields, (json{{"entity", 11}, {"text", "move"}, {"n", 0}}));
  answer(out.back().id, {{"finished", true}});
  EXPECT_EQ(s->toast.text, "Finished.");
  kit.recording = false;
}

}  // namespace
}  // namespace qm::desk
