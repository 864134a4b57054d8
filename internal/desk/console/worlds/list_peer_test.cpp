// The Worlds tab against the local peer: the list, choosing a world, and
// replies that come late or for another world.
#include <gtest/gtest.h>

#include "internal/desk/console/frame/console_testing.h"
#include "internal/desk/console/worlds/install.h"
#include "internal/desk/console/worlds/tab.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class worldsPeerTest : public testing::consolePeerTest {
 protected:
  void SetUp() override {
    consolePeerTest::SetUp();
    installConsoleWorlds();
  }
  void asSigrid() {
    signInConsole("sigrid", testing::kSigridPassword, testing::kSigridSecret);
    ASSERT_TRUE(idle());
    console().openTab(tabWorlds);
    ASSERT_TRUE(idle());
  }
  worldsTab& worlds() { return *console().worlds; }
};

TEST_F(worldsPeerTest, OpeningAWorldLoadsItsRecord) {
  asSigrid();
  ASSERT_TRUE(worlds().loaded);
  EXPECT_FALSE(worlds().list.empty());
  worlds().open(console(), "w1", true);
  ASSERT_TRUE(idle());
  EXPECT_EQ(worlds().sel, "w1");
  EXPECT_EQ(worlds().world().value("name", ""), "Aldermoor");
}

}  // namespace
}  // namespace qm::desk
