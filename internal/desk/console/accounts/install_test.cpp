/*
 * Checks that installing the accounts room makes each console scene get its own users record,
 * starting with a limit of 50.
 */
#include "internal/desk/console/accounts/install.h"

#include <gtest/gtest.h>

#include "internal/desk/console/accounts/users.h"
#include "internal/desk/console/frame/console.h"
#include "internal/desk/start/signin_testing.h"

namespace qm::desk {
namespace {

class accountsInstallTest : public testing::signInTest {
 protected:
  void TearDown() override {
    // Both tables are globals; without this the installed callbacks would stay for later tests.
    adminTabs = {};
    adminAreas = {};
    signInTest::TearDown();
  }
};

TEST_F(accountsInstallTest, EveryConsoleGetsItsOwnUsersRecord) {
  installConsoleAccounts();
  ASSERT_TRUE(adminAreas.made);
  adminScene a(g), b(g);
  adminAreas.made(a);
  adminAreas.made(b);
  ASSERT_TRUE(a.users && b.users);
  EXPECT_NE(a.users.get(), b.users.get());
  EXPECT_EQ(a.users->limit, 50);
}

}  // namespace
}  // namespace qm::desk
