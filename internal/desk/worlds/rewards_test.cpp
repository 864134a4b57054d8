/*
 * Tests the reward icons at three depths: the list of parts and their tooltip texts as plain
 * tables, the layout by comparing measured widths with reported rectangles, and the drawing by
 * reading single pixels. The layout tests never look inside the drawing code; they set spotSink
 * around one call and collect what it reports. The tables need no canvas, while the tests that
 * draw share the kit's fixture and its global pointer and tooltip state.
 */
#include "internal/desk/worlds/rewards.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/item_icon.h"
#include "internal/desk/kit/testing.h"
#include "internal/desk/kit/tip.h"

namespace qm::desk {
namespace {

using testing::kitTest;

// The braces fill MailReward by position, so the two month counts at the end, account before
// world, can be swapped without a compile error.
auth::MailReward reward(long long qmc, std::map<std::string, int> items, int account, int world) {
  return {qmc, std::move(items), account, world};
}

// Empty fields keep their colons, so a coin part of 1500 reads "qmc::1500: " with a blank after
// it. One string compare thus checks order, ids, counts and labels together.
std::string partsText(const auth::MailReward& r) {
  std::string s;
  for (const auto& p : rewardIconParts(r)) s += p.kind + ":" + p.id + ":" + std::to_string(p.n) + ":" + p.label + " ";
  return s;
}

// World months join an existing membership item, so 1 item and 2 months give a count of 3. Ids
// sort by byte value, which puts "Alpha" before "alpha", and zero or negative amounts yield no
// part.
TEST(rewardIcons, PartsInOrderWithWorldMonthsAsTheMembershipItem) {
  struct {
    auth::MailReward r;
    const char* want;
  } cases[] = {
      {reward(1500, {{"speedup_1h", 2}, {"builder_crew", 1}}, 0, 0),
       "qmc::1500: item:builder_crew:1: item:speedup_1h:2: "},
      {reward(0, {{"world_membership", 1}}, 0, 2), "item:world_membership:3: "},
      {reward(0, {}, 0, 2), "item:world_membership:2: "},
      {reward(0, {{"zeta", 1}, {"Alpha", 1}, {"alpha", 1}}, 0, 0), "item:Alpha:1: item:alpha:1: item:zeta:1: "},
      {reward(100, {{"speedup_1h", 1}}, 12, 1),
       "qmc::100: item:speedup_1h:1: item:world_membership:1: months::12:account "},
      {reward(0, {}, 0, 0), ""},
      {reward(-5, {}, -1, -3), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(partsText(c.r), c.want);
}

TEST(rewardIcons, TooltipNames) {
  // "blank" has a name entry with empty text: the tooltip must then fall back to the id, just as
  // for an id that is not in the map.
  std::map<std::string, std::string> names{{"speedup_1h", "Speed-up, 1 hour"}, {"blank", ""}};
  struct {
    rewardIconPart p;
    const char* want;
  } cases[] = {
      {{"qmc", "", 1500, ""}, "1,500 QMC"},
      {{"item", "speedup_1h", 2, ""}, "2 x Speed-up, 1 hour"},
      {{"item", "golden_war_banner", 1200, ""}, "1,200 x golden war banner"},
      {{"item", "blank", 1, ""}, "1 x blank"},
      {{"months", "", 12, "account"}, "12 months of account membership"},
      {{"months", "", 1, "account"}, "1 month of account membership"},
      {{"other", "x", 3, ""}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rewardPartName(c.p, names), c.want) << c.p.id;
}

class rewardDrawTest : public kitTest {};

// Collects what the drawing reports to spotSink.
std::vector<std::pair<rewardIconPart, rect>> spots(const std::function<void()>& draw) {
  std::vector<std::pair<rewardIconPart, rect>> out;
  withSpotSink([&](const rewardIconPart& p, rect r) { out.emplace_back(p, r); }, draw);
  return out;
}

TEST_F(rewardDrawTest, RowWidthAndWrappedLines) {
  auto r = reward(1500, {{"speedup_1h", 2}, {"builder_crew", 1}}, 12, 1);
  const double size = 24;
  double sum = 0;
  for (const auto& p : rewardIconParts(r)) {
    // Each part is rebuilt as a reward of its own. The world month comes back as a membership
    // item, which gives the same part, so the single widths must add up to the whole row.
    auth::MailReward one;
    if (p.kind == "qmc") one.QMC = p.n;
    if (p.kind == "item") one.Items[p.id] = static_cast<int>(p.n);
    if (p.kind == "months") one.AccountMonths = static_cast<int>(p.n);
    sum += rewardIconsWidth(one, size);
  }
  EXPECT_DOUBLE_EQ(rewardIconsWidth(r, size), sum);

  Image img = canvas(420, 240);
  // One row: the returned x is where the measured row ends (months measure
  // their number too, which the icon shows instead of the text).
  auto noMonths = r;
  noMonths.AccountMonths = 0;
  EXPECT_DOUBLE_EQ(drawRewardIcons(img, noMonths, 10, 10, size), 10 + rewardIconsWidth(noMonths, size));
  drawRewardIcons(img, r, 10, 10, size);

  // Wrapped in 200: no line passes it (less the trailing 14) unless it holds one part only.
  auto got = spots([&] { layoutRewardIcons(&img, r, 10, 60, 200, size); });
  // The coin, two items, the membership item made from the world month, and the account months.
  ASSERT_EQ(got.size(), 5u);
  auto [endX, height] = layoutRewardIcons(nullptr, r, 10, 60, 200, size);
  std::map<double, std::vector<rect>> lines;
  for (auto& [p, at] : got) lines[at.y].push_back(at);
  ASSERT_GE(lines.size(), 2u);
  double top = 60;
  for (auto& [y, parts] : lines) {
    EXPECT_DOUBLE_EQ(y, top);
    EXPECT_DOUBLE_EQ(parts.front().x, 10);
    top += size + 6;
  }
  // The height ends at the bottom of the last line without the gap of 6: two lines take 30 + 24 =
  // 54.
  EXPECT_DOUBLE_EQ(height, lines.rbegin()->first - 60 + size);
  EXPECT_GT(endX, 10);

  // A part wider than the width still takes a line of its own.
  auto narrow = spots([&] { layoutRewardIcons(&img, r, 10, 190, 20, size); });
  // At width 20 not even one icon of 24 fits, so the expected tops step by 30: 190, 220, 250 and
  // so on, even past the canvas's lower edge at 240.
  for (std::size_t i = 0; i < narrow.size(); ++i) {
    EXPECT_DOUBLE_EQ(narrow[i].second.x, 10);
    EXPECT_DOUBLE_EQ(narrow[i].second.y, 190 + i * (size + 6));
  }
  testing::saveShot(img, "rewards-wrap");
}

TEST_F(rewardDrawTest, TooltipsOnlyForIconsInsideTheView) {
  auto r = reward(1500, {{"speedup_1h", 2}}, 0, 0);
  Image img = canvas(300, 200);
  rect view{0, 50, 300, 100};
  // Drawn at page y 0 with an origin 30 above the view: the icons' centres lie above it.
  mouse = {5, 40};
  iconTips = {};
  // The coin then covers y 20 to 46, so the pointer at 40 is on it, but its centre at 33 lies
  // above the view's top at 50. With an origin of 60 the centre is at 73, inside.
  withSpotSink(tipRewardIcons(0, 20, view, {}), [&] { drawRewardIcons(img, r, 0, 0, 26); });
  EXPECT_EQ(iconTips.hover, "");
  // Moved into the view, the coin under the pointer explains itself.
  mouse = {5, 70};
  withSpotSink(tipRewardIcons(0, 60, view, {}), [&] { drawRewardIcons(img, r, 0, 0, 26); });
  EXPECT_EQ(iconTips.hover, "1,500 QMC");
  EXPECT_FALSE(spotSink) << "the previous reporter (none) is back";
}

TEST_F(rewardDrawTest, IconsDrawTheirColours) {
  Image img = canvas(200, 60);
  drawMonthsIcon(img, 12, 0, 0, 40);
  EXPECT_EQ(img.at(20, 5), (RGBA{176, 58, 46, 255}));
  EXPECT_EQ(img.at(3, 36), (RGBA{238, 227, 200, 255}));
  drawItemIcon(img, "world_membership", false, 50, 0, 50);
  drawItemIcon(img, "world_membership", true, 110, 0, 50);
  EXPECT_EQ(img.at(50 + 25, 8), (RGBA{176, 58, 46, 255}));
  EXPECT_EQ(img.at(110 + 25, 8), (RGBA{70, 23, 18, 255}));  // 0.4 of each channel, cut
  EXPECT_EQ(img.at(50 + 25, 39), (RGBA{230, 194, 78, 255}));
  ASSERT_NE(qmcCoinImage(), nullptr);
  EXPECT_EQ(qmcCoinImage()->width(), 128);
  drawQMCIcon(img, 160, 0, 40);
  // The coin is a picture, so its middle is only required to differ from the background colour.
  EXPECT_NE(img.at(180, 20), colBG);
}

}  // namespace
}  // namespace qm::desk
