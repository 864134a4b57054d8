// The Zones page's and the zone map's texts, sizes and orientation as
// tables of worked cases.
#include <gtest/gtest.h>

#include "internal/desk/console/worlds/zones.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(zoneWords, PercentAndDetail) {
  const std::pair<double, const char*> cases[] = {
      {12.34, "12.3%"}, {50, "50%"}, {0.05, "0.1%"}, {-0.05, "-0.1%"}, {99.96, "100%"}, {-0.01, "0%"}, {33.333, "33.3%"}};
  for (auto [v, t] : cases) EXPECT_EQ(pctText(v), t) << v;
  EXPECT_EQ(zoneDetail({{"number", 3}, {"percent", 37.5}, {"empty", 1234}, {"nature_percent", 6.25}, {"players", 4},
                        {"new_players", true}}),
            "Zone 3: 37.5% full (1,234 empty sites), nature 6.3%, 4 player castles; open to new players");
  EXPECT_EQ(zoneDetail({{"number", 2}, {"new_players", "yes"}}),
            "Zone 2: 0% full (0 empty sites), nature 0%, 0 player castles; closed to new players");
}

TEST(zoneWords, SquareSideAndOrientation) {
  EXPECT_EQ(zoneSide(700, 0), 46);          // one zone: as wide as 46 allows
  EXPECT_EQ(zoneSide(30, 0), 30);           // or as the pane
  EXPECT_EQ(zoneSide(700, 19), (700.0 - 57) / 20);
  EXPECT_EQ(zoneSide(300, 120), 8);         // never 0 or below, however many columns
  EXPECT_EQ(zoneSide(100, 40), 8);
  // y 0 is the bottom row: with rows up to 2 it lies two steps down.
  EXPECT_EQ(zoneCellAt(0, 0, 2, 40), (std::pair<double, double>{0, 86}));
  EXPECT_EQ(zoneCellAt(1, 2, 2, 40), (std::pair<double, double>{43, 0}));
}

TEST(zoneWords, SwitchCell) {
  struct Case {
    json z;
    bool online;
    const char* t;
    bool btn;
    const char* kind;
  };
  const Case cases[] = {
      {{{"number", 1}, {"new_players", true}}, true, "never", false, ""},  // zone 1 whatever it says
      {{{"number", 2}, {"new_players", false}, {"percent", 90}}, true, "full", false, ""},
      {{{"number", 2}, {"new_players", true}, {"percent", 95}}, true, "On", true, "good"},  // still switchable
      {{{"number", 2}, {"new_players", false}, {"percent", 89.9}}, true, "Off", true, ""},
      {{{"number", 2}, {"new_players", true}}, false, "On", false, ""},
      {{{"number", 3}, {"new_players", false}}, false, "Off", false, ""},
  };
  for (const Case& c : cases) {
    const cell got = zoneSwitchCell(c.z, 90, c.online);
    EXPECT_EQ(got.t, c.t) << c.z.dump();
    EXPECT_EQ(got.btn, c.btn) << c.z.dump();
    EXPECT_EQ(got.kind, c.kind) << c.z.dump();
  }
}

TEST(zoneMapWords, PitchAndCells) {
  EXPECT_EQ(zoneMapPitch(700, 40), 17);
  EXPECT_EQ(zoneMapPitch(700, 10), 24);
  EXPECT_EQ(zoneMapPitch(700, 200), 8);  // wider than the pane
  EXPECT_EQ(zoneMapPitch(3, 1), 8);

  // The first letter is column 1 of row 1, the bottom row.
  const json rec = {{"size", 3}, {"cells", "nvr" "p.a" "x.."}};
  EXPECT_EQ(zoneMapAt(rec, 1, 1), 'n');
  EXPECT_EQ(zoneMapAt(rec, 3, 1), 'r');
  EXPECT_EQ(zoneMapAt(rec, 1, 2), 'p');
  EXPECT_EQ(zoneMapAt(rec, 1, 3), 'x');
  for (auto [c, r] : {std::pair{0, 1}, {1, 0}, {4, 1}, {1, 4}}) EXPECT_EQ(zoneMapAt(rec, c, r), '?');
  EXPECT_EQ(zoneMapAt({{"size", 3}, {"cells", "nvrp.ax."}}, 1, 1), '?');  // one letter short
  EXPECT_EQ(zoneMapAt({{"size", 0}, {"cells", ""}}, 1, 1), '?');
  EXPECT_EQ(zoneMapWords('q'), "free");
  EXPECT_EQ(zoneMapColour('q').r, zoneMapColour('.').r);
}

}  // namespace
}  // namespace qm::desk
