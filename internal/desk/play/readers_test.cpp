// The world's numbers in the play scene's loose readers (saved places, a
// notice's parameters, the empire's changes): read whole however large, so
// a value past the 64-bit range is held at its limit and never cast.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "core/game/player.h"
#include "internal/desk/kit/numbers_testing.h"
#include "internal/desk/play/attention.h"
#include "internal/desk/play/notice_text.h"
#include "internal/desk/play/places.h"
#include "internal/desk/play/scene.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(playReaders, ServerNumbersReadWhole) {
  for (const testing::serverNumber& c : testing::serverNumbers()) {
    const std::string n = c.v.dump(), want = std::to_string(c.whole);

    placesView v;
    ASSERT_TRUE(readPlacesView(json{{"places", {{{"id", c.v}, {"x", c.v}, {"y", 3}}}}, {"limit", c.v}}.dump(), v));
    ASSERT_EQ(v.places.size(), 1u) << n;
    EXPECT_EQ(v.places[0].id, c.whole) << n;
    EXPECT_EQ(v.places[0].x, c.whole) << n;
    EXPECT_EQ(v.limit, c.whole) << n;

    const game::Notice settled{1, "settled", 0, 1, json{{"x", c.v}, {"y", 7}}.dump()};
    EXPECT_EQ(noticeText(settled), "Your settlers founded a new castle at " + want + ", 7.") << n;

    playScene s;
    panelOf(s).soc.emp.data = json{{"empire", {{"changes", {{{"at", 1}, {"kind", c.v}, {"who", c.v}}}}}}}.dump();
    const std::vector<empChange> changes = empireChanges(s);
    ASSERT_EQ(changes.size(), 1u) << n;
    EXPECT_EQ(changes[0].kind, c.whole) << n;
    EXPECT_EQ(changes[0].who, c.whole) << n;
  }
}

}  // namespace
}  // namespace qm::desk
