/*
 * Checks the mail form's helpers on their own, with no console and no peer. Typed text goes in as
 * a count or a reward, and the reward is followed to the JSON that is sent and the words staff
 * read. Most cases sit in tables that pair an input with its exact output, so a change of wording
 * must be made here too.
 */
#include "internal/desk/console/accounts/mail.h"

#include <gtest/gtest.h>

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(MailForm, CountsAndMonths) {
  struct {
    const char* text;
    std::optional<int> want;
  } cases[] = {{"1", 1}, {" 1000 ", 1000}, {"0", std::nullopt}, {"1001", std::nullopt}, {"ten", std::nullopt},
               {"", std::nullopt}, {"-3", std::nullopt}, {"+3", std::nullopt}, {"3x", std::nullopt}};
  for (auto& c : cases) EXPECT_EQ(mailCount(c.text), c.want) << c.text;

  // The place in the list equals the number of months, and "0" at the front stands for none.
  auto m = monthOpts();
  ASSERT_EQ(m.size(), 13u);
  EXPECT_EQ(m[0].v, "0");
  EXPECT_EQ(m[0].t, "none");
  EXPECT_EQ(m[12].v, "12");
}

TEST(MailForm, LinesOfOneItemMergeWithinTheLimit) {
  mailForm f;
  EXPECT_TRUE(f.add("axe", "Axe", 600));
  EXPECT_TRUE(f.add("orb", "Vision Orb", 1));
  EXPECT_TRUE(f.add("axe", "Axe", 400));
  // A refused add changes nothing: 600 + 400 stays at 1000, and the count of 0 below makes no line
  // for the bow.
  EXPECT_FALSE(f.add("axe", "Axe", 1));  // 1001 in all
  EXPECT_FALSE(f.add("bow", "Bow", 0));
  ASSERT_EQ(f.items.size(), 2u);
  EXPECT_EQ(f.items[0].n, 1000);
  auto r = mailReward("", "0", "0", f.items);
  EXPECT_EQ(r.Items, (std::map<std::string, int>{{"axe", 1000}, {"orb", 1}}));
  EXPECT_EQ(mailRewardWords(r, f.items), "1000 x Axe, 1 x Vision Orb");
}

TEST(MailForm, RewardAndItsWords) {
  const std::vector<mailItem> two = {{"axe", "Axe", 2}, {"orb", "Vision Orb", 1}};
  struct {
    const char* qmc;
    const char* am;
    const char* wm;
    std::vector<mailItem> items;
    const char* sent;
    const char* words;
  } cases[] = {
      {"", "0", "0", {}, "{}", "no reward"},
      {"2500", "1", "3", {}, R"({"account_months":1,"qmc":2500,"world_months":3})",
       "2,500 QMC, 1 month of account membership, 3 months of world membership (the player chooses the world)"},
      {" 10 ", "0", "0", two, R"({"items":{"axe":2,"orb":1},"qmc":10})", "10 QMC, 2 x Axe, 1 x Vision Orb"},
      {"2,500", "0", "0", {}, "{}", "no reward"},  // separators are not a number
      {"0", "0", "0", {}, "{}", "no reward"},
  };
  for (auto& c : cases) {
    auto r = mailReward(c.qmc, c.am, c.wm, c.items);
    // Parts that are zero or empty are left out of the JSON, so "{}" is a mail without a reward.
    // The keys come out in alphabetical order.
    EXPECT_EQ(json(r).dump(), c.sent) << c.qmc;
    EXPECT_EQ(mailRewardWords(r, c.items), c.words) << c.qmc;
  }
}

TEST(MailForm, AListedMailsRewardInShortWords) {
  struct {
    json mail;
    const char* want;
  } cases[] = {
      {{{"reward", {{"qmc", 100}}}}, "100 QMC (waiting)"},
      {{{"reward", json::object()}, {"item_names", {"2 x Axe"}}}, "-"},
      {json::object(), "-"},
      {{{"reward", {{"qmc", 1500}, {"items", {{"axe", 2}}}, {"account_months", 12}, {"world_months", 1}}},
        {"item_names", {"2 x Axe"}},
        {"claimed_at", 5}},
       "1,500 QMC, 2 x Axe, 12 months account, 1 month world (claimed)"},
      {{{"reward", {{"qmc", 0}}}}, "-"},
  };
  // Item names without a reward still give "-", as does a QMC of 0. Without claimed_at a reward
  // counts as waiting.
  for (auto& c : cases) EXPECT_EQ(mailShortWords(c.mail), c.want) << c.mail.dump();
}

}  // namespace
}  // namespace qm::desk
