/*
 * Checks the three pure helpers of the test account windows on hand-built state, with no scene and
 * no server.
 */
#include "internal/desk/console/accounts/testaccounts.h"

#include <gtest/gtest.h>

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(TestAccounts, OwnerTextLimitsAndTheMadeCount) {
  struct {
    json e;
    // The third case holds the string "true", not the boolean, and so must not count as attached.
    const char* want;
  } owners[] = {
      {{{"attached", true}, {"owner_name", "sigrid"}}, "owner: sigrid"},
      {{{"attached", false}, {"former_owner", "ewan"}}, "was ewan's (the permission was taken)"},
      {{{"attached", "true"}, {"owner_name", "sigrid"}}, "no owner"},
      {json::object(), "no owner"},
  };
  for (auto& c : owners) EXPECT_EQ(testOwnerText(c.e), c.want) << c.e.dump();

  testAccountsState ta;
  ta.max = 0;  // 0 or less counts as 1
  // An empty list is below the limit of 1, and the single entry added next reaches it.
  EXPECT_TRUE(mayMakeTest(ta));
  ta.list.push_back(json::object());
  EXPECT_FALSE(mayMakeTest(ta));
  ta.max = 10;
  EXPECT_TRUE(mayMakeTest(ta));
  // One entry of ten would still allow another, so only busy can refuse here.
  ta.busy = true;
  EXPECT_FALSE(mayMakeTest(ta));

  ownerTestsState ot;
  EXPECT_EQ(ownerMadeText(ot), "0 of 10");
  ot.max = 12;
  ot.list.resize(3);
  EXPECT_EQ(ownerMadeText(ot), "3 of 12");
}

}  // namespace
}  // namespace qm::desk
