// A world's zones and one zone's castle areas against the local peer: the
// squares and table drawn, a zone switched and made, a castle made, a
// village deleted, a zone filled, the refusals and an offline world.
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/core.h>

#include "internal/desk/console/worlds/worlds_testing.h"
#include "internal/desk/console/worlds/zones.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class zonesTest : public testing::worldsPeerTest {
 protected:
  // The world side carries the zones out.
  void tunePeer(qm::peer::PeerOptions& o) override { o.worldPort = 0; }
  void openZones(const std::string& world) {
    openWorld(world);
    pressIn("w.det", "w.tool.zones");
    ASSERT_TRUE(console().gpop);
    ASSERT_EQ(console().gpop->key, "w.zones");
    ASSERT_TRUE(idle());
    ASSERT_TRUE(worlds().zones && worlds().zones->data.is_object()) << (worlds().zones ? worlds().zones->err : "");
  }
  const json& zone(std::size_t i) { return worlds().zones->data["zones"][i]; }
  void press(const std::string& note) { pressIn("gp." + console().gpop->key, note); }
  // Clicks the area at (col, row) of the open map's grid.
  void clickArea(int col, int row) {
    kit.noted.clear();
    frame();
    const rect g = kit.noted["zm.grid"];
    const std::int64_t size = worlds().zmap->data["size"].get<std::int64_t>();
    ASSERT_GT(g.w, 0);
    const double pitch = g.w / double(size);
    frame(int(g.x + (col - 1) * pitch + pitch / 2), int(g.y + (size - row) * pitch + pitch / 2));
  }
  char at(int col, int row) { return zoneMapAt(worlds().zmap->data, col, row); }
  void shotAs(const std::string& name) { shot(("console/worlds/" + name).c_str()); }
};

TEST_F(zonesTest, ZonesShownSwitchedAndMade) {
  asSigrid();
  openZones("w1");
  ASSERT_EQ(worlds().zones->data["zones"].size(), 2u);
  kit.noted.clear();
  shotAs("zones");
  // Zone 0 lies at y 0, below and left of zone 1 at (2, 1).
  const rect z0 = kit.noted["z.sq.0"], z1 = kit.noted["z.sq.1"];
  ASSERT_GT(z0.w, 0);
  ASSERT_GT(z1.w, 0);
  EXPECT_GT(z0.y, z1.y);
  EXPECT_LT(z0.x, z1.x);
  // The form starts from the world's usual figures.
  EXPECT_EQ(kit.value("z.min"), "2");
  EXPECT_EQ(kit.value("z.max"), "5");
  EXPECT_EQ(kit.value("z.full"), "30");

  // Zone 0 switched off.
  worlds().zoneRowClick(console(), worlds().world(), zone(0), 90, true);
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text,
            "Stop brand new players spawning in zone 0 of \"Aldermoor\"?\n\nIt then fills only with the settlers of "
            "players who already live in the world.");
  EXPECT_EQ(kit.modal->ok, "Switch off");
  confirmModal();
  EXPECT_FALSE(worlds().msgBad) << worlds().msg;
  EXPECT_EQ(worlds().msg, "Done: zone 0 of Aldermoor is now closed to new players.");
  EXPECT_EQ(zone(0)["new_players"], false);
  EXPECT_EQ(writes().back()["body"], (json{{"action", "flag"}, {"zone", 0}, {"new_players", false}}));

  // Creation refused past the sites of a zone and past 100 %, before any request.
  const auto asked = writes().size();
  const std::string refused = "Enter whole numbers: fewest 0 up to most (at most 16), and 0 to 100 percent full.";
  for (auto [most, full] : {std::pair{"17", "30"}, {"16", "101"}, {"16", "-1"}, {"1", "30"}, {"x", "30"}}) {
    kit.setValue("z.max", most);
    kit.setValue("z.full", full);
    worlds().msg.clear();
    press("z.create");
    EXPECT_FALSE(kit.modal) << most << " " << full;
    EXPECT_EQ(worlds().msg, refused) << most << " " << full;
    EXPECT_TRUE(worlds().msgBad);
  }
  EXPECT_EQ(writes().size(), asked);

  kit.setValue("z.max", " 16 ");
  kit.setValue("z.full", "100");
  kit.setCheck("z.open", true);
  press("z.create");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  EXPECT_EQ(kit.modal->text,
            "Generate zone 3 in \"Aldermoor\" now?\n\nNature villages: 2 to 16, 100% of them full.\nOpen to new "
            "players: yes.\n\nIt is made at once and cannot be undone.");
  confirmModal();
  EXPECT_EQ(worlds().msg, "Done: zone 3 of Aldermoor was generated.");
  EXPECT_EQ(writes().back()["body"], (json{{"action", "create"}, {"nature_min", 2}, {"nature_max", 16},
                                           {"full_percent", 100}, {"new_players", true}}));
  ASSERT_EQ(worlds().zones->data["zones"].size(), 3u);
  EXPECT_EQ(zone(2)["sites"], 16);
  // What was typed stays while the same world is drawn.
  kit.setValue("z.max", "9");
  frame();
  EXPECT_EQ(kit.value("z.max"), "9");

  // Zone 1's cell is no switch: a click there opens its map.
  worlds().zoneRowClick(console(), worlds().world(), zone(1), 90, true);
  EXPECT_FALSE(kit.modal);
  ASSERT_TRUE(console().gpop);
  EXPECT_EQ(console().gpop->title, "Zone 1: castle areas");
}

TEST_F(zonesTest, NoZoneOpenAndAnOfflineWorld) {
  asSigrid();
  openZones("w2");
  EXPECT_EQ(worlds().zones->data["open_zones"], 0);
  kit.noted.clear();
  shotAs("zones-none-open");
  // The world's usual figures (none in its record: the server's) fill the form.
  EXPECT_EQ(kit.value("z.min"), "2");
  EXPECT_EQ(kit.value("z.max"), "6");

  json offline = worlds().world();
  offline["online"] = false;
  worlds().zoneRowClick(console(), offline, zone(0), 90, true);
  worlds().zoneRowClick(console(), offline, zone(0), 90, false);
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(console().gpop->key, "w.zones");
}

TEST_F(zonesTest, AModeratorMayNotChangeZones) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  openZones("w1");
  worlds().zoneRowClick(console(), worlds().world(), zone(0), 90, true);
  confirmModal();
  EXPECT_TRUE(worlds().msgBad);
  EXPECT_EQ(worlds().msg, "Only a Server Admin of this world may change its zones.");
  EXPECT_EQ(zone(0)["new_players"], true);
}

// Signed in without two-factor: the new zone's numbers typed stay, and
// neither Generate nor a switch in the table asks or sends anything; the
// reason stands under them.
TEST_F(zonesTest, WithoutTwoFactorNothingIsAskedAndTheNumbersStay) {
  as("mira", testing::kMiraPassword, nullptr);
  openZones("w1");
  kit.setValue("z.min", "2");
  kit.setValue("z.max", "4");
  press("z.create");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(kit.value("z.min"), "2");
  worlds().zoneRowClick(console(), worlds().world(), zone(0), 90, true);
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(worlds().msg, "Turn on two-factor sign-in before you change anything here.");
  EXPECT_EQ(zone(0)["new_players"], true);
  // The zone's map reads, and makes nothing.
  press("z.sq.0");
  ASSERT_EQ(console().gpop->key, "zone-map");
  ASSERT_TRUE(idle());
  kit.setValue("zm.count", "1");
  press("zm.gen");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(kit.value("zm.count"), "1");
  EXPECT_GT(drawnBoxes("Turn on two-factor sign-in before you change anything here.").size(), 0u);
  EXPECT_EQ(writes(), json::array());
}

TEST_F(zonesTest, ZoneMapPlaceDeleteAndFill) {
  asSigrid();
  openZones("w1");
  press("z.sq.0");
  ASSERT_TRUE(console().gpop);
  ASSERT_EQ(console().gpop->key, "zone-map");
  EXPECT_EQ(console().gpop->title, "Zone 0: castle areas");
  ASSERT_TRUE(idle());
  ASSERT_TRUE(worlds().zmap->data.is_object()) << worlds().zmap->err;
  // The fixture's areas by (col, row) from the bottom left.
  EXPECT_EQ(at(3, 1), 'r');
  EXPECT_EQ(at(2, 2), 'p');
  EXPECT_EQ(at(1, 3), 'n');
  EXPECT_EQ(at(1, 1), '.');

  clickArea(1, 1);
  EXPECT_EQ(worlds().zmap->col, 1);
  EXPECT_EQ(worlds().zmap->row, 1);
  press("zm.up");
  EXPECT_EQ(worlds().zmap->row, 2);
  press("zm.down");
  EXPECT_EQ(worlds().zmap->row, 1);
  press("zm.left");  // disabled in column 1
  EXPECT_EQ(worlds().zmap->col, 1);
  kit.setChoice("zm.kind", "ruined_castle");
  kit.setChoice("zm.race", "3");
  kit.noted.clear();
  shotAs("zonemap");
  press("zm.make");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->text,
            "Make a Ruined castle on column 1, row 1 of zone 0?\n\nIt is made at once and cannot be undone from here.");
  confirmModal();
  EXPECT_EQ(worlds().msg, "Done: a Ruined castle was made on column 1, row 1 of zone 0.");
  EXPECT_EQ(writes().back()["body"],
            (json{{"action", "place"}, {"zone", 0}, {"col", 1}, {"row", 1}, {"kind", "ruined_castle"}, {"race", 0}}));
  EXPECT_EQ(at(1, 1), 'r');
  EXPECT_EQ(worlds().zmap->col, 1);  // the selection stays

  // A nature village deleted.
  clickArea(1, 3);
  press("zm.delete");
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->ok, "Delete it");
  confirmModal();
  EXPECT_EQ(worlds().msg,
            "Done: a nature village was deleted on column 1, row 3 of zone 0 (0 Ruined units and spots, 0 extra nodes "
            "taken away).");
  EXPECT_EQ(at(1, 3), '.');
  // A player's castle offers no button.
  clickArea(2, 2);
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("zm.delete"), 0u);
  EXPECT_EQ(kit.noted.count("zm.make"), 0u);

  // Counts out of range send nothing; Fill the zone writes the free count.
  const std::int64_t freeN = worlds().zmap->data["free"].get<std::int64_t>();
  ASSERT_GT(freeN, 0);
  for (const std::string& bad : std::vector<std::string>{"0", std::to_string(freeN + 1), "two"}) {
    kit.setValue("zm.count", bad);
    press("zm.gen");
    EXPECT_FALSE(kit.modal) << bad;
  }
  press("zm.fill");
  EXPECT_EQ(kit.value("zm.count"), std::to_string(freeN));
  press("zm.gen");
  ASSERT_TRUE(kit.modal);
  confirmModal();
  EXPECT_EQ(worlds().msg, "Done: " + std::to_string(freeN) + " nature villages were made in zone 0.");
  EXPECT_EQ(worlds().zmap->data["free"], 0);
  EXPECT_EQ(kit.value("zm.count"), "");
  press("zm.fill");  // nothing free: disabled
  EXPECT_EQ(kit.value("zm.count"), "");
  // The Zones page was reloaded with the change.
  EXPECT_EQ(zone(0)["empty"], 0);
}

TEST_F(zonesTest, ZoneMapWithTheRuinedOffAndOffline) {
  asSigrid();
  openZones("w2");
  worlds().openZoneMap(console(), "w2", 0);
  ASSERT_TRUE(idle());
  clickArea(1, 1);
  kit.setChoice("zm.kind", "ruined_village");
  kit.noted.clear();
  shotAs("zonemap-ruined-off");
  press("zm.make");
  EXPECT_FALSE(kit.modal);
  kit.setChoice("zm.kind", "nature_village");
  press("zm.make");
  ASSERT_TRUE(kit.modal);
  kit.modal->finish(false);

  // Offline: areas are still selected, nothing that changes the zone is offered.
  auto r = ctl_->Post("/__peer/admin/account-worlds", json{{"username", "ada"}, {"offline", {"w2"}}}.dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  worlds().loadList(console());
  ASSERT_TRUE(idle());
  EXPECT_FALSE(worlds().zoneMapOnline());
  clickArea(2, 2);
  EXPECT_EQ(worlds().zmap->row, 2);
  press("zm.make");
  press("zm.fill");
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(kit.value("zm.count"), "");
}

}  // namespace
}  // namespace qm::desk

namespace qm::desk {
namespace {

// The size a zone's record gives is bounded before anything loops over it or
// multiplies it: a side of 10^12 (past int64 when squared, and a loop the UI
// thread would never leave) is refused with the reason; one below 1 has no
// areas; a fraction is cut toward zero.
TEST_F(zonesTest, ZoneMapSizesAWorldCannotHave) {
  asSigrid();
  openZones("w1");
  const std::string tooLarge = "This zone's map cannot be shown: it has {} castle areas per side, and a zone has at "
                               "most 1,024.";
  auto refused = [&](const char* n) { return fmt::format(fmt::runtime(tooLarge), n); };
  struct Case {
    json size;
    std::string cells, err;
    double gridSide;  // areas per side of the grid drawn; 0: none
  } cases[] = {
      {1e12, "", refused("1,000,000,000,000"), 0},
      {1e300, "", refused("9,223,372,036,854,775,807"), 0},
      {json::parse("9223372036854775808"), "", refused("9,223,372,036,854,775,807"), 0},
      {1025, "", refused("1,025"), 0},
      {1024, "", "", 1024},
      {-3, "", "", 0},
      {-1e300, "", "", 0},
      {2.5, "n.p.", "", 2},
  };
  for (const Case& c : cases) {
    const json body = {{"zone", 0}, {"size", c.size}, {"cells", c.cells}, {"total", 4}, {"free", 2}};
    auto r = ctl_->Post("/__peer/script",
                        json{{"path", "/api/admin/worlds/w1/zones"}, {"method", "GET"},
                             {"answer", {{"status", 200}, {"body", body}}}}
                            .dump(),
                        "application/json");
    ASSERT_TRUE(r && r->status == 200);
    worlds().openZoneMap(console(), "w1", 0);
    ASSERT_TRUE(idle());
    EXPECT_EQ(worlds().zmap->err, c.err) << c.size.dump();
    kit.noted.clear();
    frame();
    const auto grid = kit.noted.find("zm.grid");
    if (c.gridSide == 0) {
      EXPECT_TRUE(grid == kit.noted.end()) << c.size.dump();
      continue;
    }
    ASSERT_TRUE(grid != kit.noted.end()) << c.size.dump();
    // A square of gridSide areas, each 8 to 24 pixels.
    const double pitch = grid->second.w / c.gridSide;
    EXPECT_EQ(grid->second.h, grid->second.w) << c.size.dump();
    EXPECT_EQ(pitch, std::floor(pitch)) << c.size.dump();
    EXPECT_TRUE(pitch >= 8 && pitch <= 24) << pitch;
  }
  // The fraction's grid reads its letters by the cut size.
  EXPECT_EQ(at(1, 1), 'n');
  EXPECT_EQ(at(2, 2), '.');
}

}  // namespace
}  // namespace qm::desk
