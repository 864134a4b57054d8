/*
 * Checks the bounce list's plain helpers without a scene or a server: the query built for a read,
 * the words shown for an entry, the archive choices and the cut of long reasons. The expected
 * texts are exact, so a changed wording or key order has to be changed here as well.
 */
#include "internal/desk/console/accounts/bounces.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/select.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// The wanted strings have their keys in alphabetical order, not in the order of bounceQuery's
// parameters, and a space is written as %20, not as a plus sign.
TEST(BounceQuery, EachKeyOnlyUnderItsConditionInKeyOrder) {
  struct {
    const char* q;
    bool all;
    const char* archive;
    const char* before;
    const char* want;
  } cases[] = {
      {"", false, "", "", "?limit=100&view=suppressed"},
      {"", true, "", "", "?limit=100&view=suppressed"},  // "all" needs a search
      {"ann", true, "", "", "?all=1&limit=100&q=ann&view=suppressed"},
      {"ann", false, "", "", "?limit=100&q=ann&view=suppressed"},
      {"a b&c", true, "2025-11", "b-1", "?all=1&archive=2025-11&before=b-1&limit=100&q=a%20b%26c&view=suppressed"},
  };
  for (auto& c : cases)
    EXPECT_EQ(formQuery(bounceQuery("suppressed", c.q, c.all, c.archive, c.before)), c.want) << c.q;
}

// A reason or hold with no wording of its own ("odd", "other") comes back unchanged.
TEST(BounceWords, ReasonsHoldsAndSuppression) {
  EXPECT_EQ(bounceReasonWords("soft"), "3 soft bounces");
  EXPECT_EQ(bounceReasonWords("complaint"), "Spam complaint");
  EXPECT_EQ(bounceReasonWords("permanent"), "Permanent bounce");
  EXPECT_EQ(bounceReasonWords("odd"), "odd");
  EXPECT_EQ(bounceHoldWords("held"), "on hold (it can try again)");
  EXPECT_EQ(bounceHoldWords("unusable"), "not usable (both emails failed)");
  EXPECT_EQ(bounceHoldWords("must_change"), "on hold: it must give a different email");
  EXPECT_EQ(bounceHoldWords("second_chance"), "on hold, in its second chance");
  EXPECT_EQ(bounceHoldWords("changed_pending"), "on hold: waiting for the new email to be verified");
  EXPECT_EQ(bounceHoldWords("other"), "other");

  // A "state" that is present decides over "suppressed", whichever way that flag points. Without
  // one, only the JSON boolean true counts: the string "true" gives "No".
  struct {
    json e;
    const char* want;
  } states[] = {
      {{{"state", "reenrolled"}, {"suppressed", true}}, "No (re-enrolled)"},
      {{{"state", "second_chance"}, {"suppressed", false}}, "Yes (second chance)"},
      {{{"suppressed", true}}, "Yes"},
      {{{"suppressed", "true"}}, "No"},
      {json::object(), "No"},
  };
  for (auto& c : states) EXPECT_EQ(bounceStateWords(c.e), c.want) << c.e.dump();
}

TEST(BounceWords, ArchivesLastFirstAndLongReasonsCut) {
  auto o = bounceArchiveOpts({"a", "b"});
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].v, "");
  EXPECT_EQ(o[0].t, "Current lists");
  EXPECT_EQ(o[1].t, "Archive b");
  EXPECT_EQ(o[2].v, "a");

  EXPECT_EQ(cut59(std::string(60, 'x')), std::string(60, 'x'));
  EXPECT_EQ(cut59(std::string(61, 'x')), std::string(59, 'x'));
  // Characters, not bytes: 61 two-byte letters keep 59 of them whole.
  std::string wide;
  for (int i = 0; i < 61; ++i) wide += "\xc3\xa9";
  // 59 letters of two bytes are 118 bytes; a cut at byte 59 would split the 30th letter.
  EXPECT_EQ(cut59(wide), wide.substr(0, 118));
}

}  // namespace
}  // namespace qm::desk
