/*
 * Checks the shared texts with values a server might send, and drives the minutes dialog through
 * the kit as a user would: open it, type, press OK.
 */
#include "internal/desk/console/ops/words.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(opsWordsTest, StampsAndRoleTitles) {
  EXPECT_EQ(stampOf(json(0)), "");
  EXPECT_EQ(stampOf(json()), "");
  EXPECT_EQ(stampOf(json("soon")), "");
  // A number with a fraction type and one with 999 ms left over give the same minute, since the
  // stamp cuts and does not round.
  EXPECT_EQ(stampOf(json(1772719620000.0)), "2026-03-05 14:07 UTC");
  EXPECT_EQ(stampOf(json(1772719620999)), "2026-03-05 14:07 UTC");
  EXPECT_EQ(stampOf(json(1e300)), "");
  EXPECT_EQ(roleName("world"), "Worlds");
  EXPECT_EQ(roleName("login-node"), "Login nodes");
  EXPECT_EQ(roleName("rank"), "Ranking services");
  EXPECT_EQ(roleName("oddball"), "oddball");
}

class askMinutesTest : public testing::kitTest {};

TEST_F(askMinutesTest, ProposesTwoMinutesAndHandsBackTheTrimmedText) {
  // An old text is left in the box first, to prove that opening the question replaces it with "2".
  kit.setValue("modal.input", "old");
  bool asked = false, agreed = false;
  std::string got;
  askMinutes("How many minutes?", "Restart", "danger", [&](bool ok, const std::string& t) {
    asked = true;
    agreed = ok;
    got = t;
  });
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->hint, "Minutes");
  EXPECT_EQ(kit.modal->kind, "danger");
  EXPECT_EQ(kit.value("modal.input"), "2");
  EXPECT_EQ(kit.focus, "modal.input");
  kit.setValue("modal.input", "  15 ");
  kit.modal->finish(true);
  EXPECT_TRUE(asked);
  EXPECT_TRUE(agreed);
  EXPECT_EQ(got, "15");
}

}  // namespace
}  // namespace qm::desk
