#include "internal/desk/console/frame/console.h"

#include <gtest/gtest.h>

#include "internal/desk/console/frame/install.h"
#include "internal/desk/start/signin_testing.h"

namespace qm::desk {
namespace {

class consoleTest : public testing::signInTest {
 protected:
  void SetUp() override {
    signInTest::SetUp();
    installConsoleFrame();
  }
  adminScene& console() { return dynamic_cast<adminScene&>(*g.current); }
};

// A tab whose page has not been built shows the later page.
TEST_F(consoleTest, ATabWithoutAPageShowsTheLaterPage) {
  signIn("mira", "staff keys open doors");
  ASSERT_TRUE(openAdmin);
  openAdmin(g);
  ASSERT_TRUE(g.sceneIs("adminScene"));
  frame();
  EXPECT_EQ(console().tab, tabUsers);
}

}  // namespace
}  // namespace qm::desk
