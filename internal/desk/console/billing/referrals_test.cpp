#include "internal/desk/console/billing/referrals.h"

#include <gtest/gtest.h>

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(Referrals, TheLimitIsAWholeNumberFromOneToAThousand) {
  struct Case {
    const char* typed;
    std::int64_t want;  // 0: refused
  } cases[] = {{"1", 1}, {" 1000 ", 1000}, {"0", 0}, {"1001", 0}, {"-5", 0}, {"ten", 0}, {"", 0}, {"1,0", 0},
               {"99999", 0}};
  for (const Case& c : cases) {
    auto n = referralLimit(c.typed);
    EXPECT_EQ(n.value_or(0), c.want) << c.typed;
  }
}

TEST(Referrals, StateWordsAndProgress) {
  struct Case {
    json rec;
    const char* words;
  } cases[] = {
      {{{"state", "held"}, {"met", false}}, "Held for review"},
      {{{"state", "paid"}, {"paid_ms", 0}}, "Paid"},
      {{{"state", "rejected"}}, "Rejected"},
      {{{"state", "on_the_way"}, {"met", true}, {"verified", false}}, "Targets met, waiting for a verified email"},
      {{{"state", ""}, {"met", true}, {"verified", true}}, "Targets met, about to be paid"},
      {{{"met", "yes"}}, "Not there yet"},
  };
  for (const Case& c : cases) EXPECT_EQ(referralStateWords(c.rec), c.words) << c.rec.dump();
  EXPECT_EQ(referralStateWords(json{{"state", "paid"}, {"paid_ms", 1765000000000}}).substr(0, 5), "Paid ");
  EXPECT_EQ(referralProgress(json{{"castles", true}, {"castles_world", "North"}, {"active_days", 61}}),
            "reached 5 castles in North; 61 active days; 0 days of membership");
  EXPECT_EQ(referralProgress(json{{"castles", true}, {"member_days", 30.9}}),
            "reached 5 castles; 0 active days; 30 days of membership");
  EXPECT_EQ(referralProgress(json::object()), "no 5 castles yet; 0 active days; 0 days of membership");
}

}  // namespace
}  // namespace qm::desk
