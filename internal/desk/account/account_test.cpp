#include "internal/desk/account/account.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/rich.h"
#include "internal/desk/kit/select.h"
#include "internal/desk/start/home.h"
#include "internal/desk/start/standards.h"
#include "internal/desk/start/signin_testing.h"

namespace qm::desk {
namespace {

// The footer's links fill rows in order and break where the next would
// pass the width; a link wider than the width still gets its row.
TEST(legalFooter, RowsBreakByWidth) {
  auto links = legalFooterLinks();
  ASSERT_EQ(links.size(), 4u);
  EXPECT_EQ(links[3].url, "");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(links[i].url.starts_with("https://")) << links[i].url;
  std::vector<double> w;
  for (const auto& l : links) w.push_back(textWidth(l.text, 14));
  double all = w[0] + w[1] + w[2] + w[3] + 3 * 22;
  using rows = std::vector<std::vector<int>>;
  EXPECT_EQ(legalFooterRows(all), (rows{{0, 1, 2, 3}}));
  EXPECT_EQ(legalFooterRows(all - 1), (rows{{0, 1, 2}, {3}}));
  auto two = legalFooterRows(w[0] + 22 + w[1]);
  ASSERT_GE(two.size(), 2u);
  EXPECT_EQ(two[0], (std::vector<int>{0, 1}));
  EXPECT_EQ(two[1][0], 2);
  EXPECT_EQ(legalFooterRows(1), (rows{{0}, {1}, {2}, {3}}));
  EXPECT_EQ(legalFooterHeight(all), 22 + 18 + 12);
  EXPECT_EQ(legalFooterHeight(1), 4 * 22 + 18 + 12);
}

// A click on any footer link is the link's: it opens the document or the
// reader and is consumed; a click beside the links is left to others.
class legalFooterTest : public testing::kitTest {};

TEST_F(legalFooterTest, ALinksClickIsConsumed) {
  std::vector<std::string> opened;
  openURL = [&](const std::string& a) { opened.push_back(a); };
  const double w = 1000, h = 200;
  Image dst = canvas(int(w), int(h));
  auto links = legalFooterLinks();
  auto rows = legalFooterRows(w - 60);
  ASSERT_EQ(rows.size(), 1u);
  double rw = 22.0 * double(links.size() - 1);
  for (auto& l : links) rw += textWidth(l.text, 14);
  const double y = h - (22 + 18 + 12) + 6 + 12 + 8;
  struct Case {
    int link;  // -1: beside the links
    bool consumed, reader;
    std::size_t opened;
  };
  for (auto c : {Case{0, true, false, 1}, Case{3, true, true, 1}, Case{-1, false, false, 1}}) {
    SCOPED_TRACE(c.link);
    standardsReader reader;
    double x = std::floor((w - rw) / 2) - 10;
    for (int i = 0; i < c.link; ++i) x += textWidth(links[i].text, 14) + 22;
    if (c.link >= 0) x += 14;
    kit.consumed = false;
    clickAt(int(x), int(y));
    drawLegalFooter(dst, reader, 0, 0, w, h);
    EXPECT_EQ(kit.consumed, c.consumed);
    EXPECT_EQ(reader.open, c.reader);
    EXPECT_EQ(opened.size(), c.opened);
    kit.consumed = false;
    pendingClick = {};
  }
  openURL = openURLDefault;
}

class accountTest : public testing::signInTest {
 protected:
  void SetUp() override {
    signInTest::SetUp();
    installAccountHooks();
  }
  void TearDown() override {
    openOptions = nullptr;
    openAccountSettings = nullptr;
    signInTest::TearDown();
  }
  homeScene& home() { return dynamic_cast<homeScene&>(*g.current); }
  void goHome() {
    signIn("ada", testing::kAdaPassword);
    g.setScene(newHomeScene(g));
    ASSERT_TRUE(drainUntil([&] { return !home().loading; }));
    frame();
  }
  void escape() {
    keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
    frame();
    keyJustHook = engine::isKeyJustPressed;
  }
};

TEST_F(accountTest, OptionsOpenAndReturn) {
  goHome();
  clickIn(home().button("options"));
  ASSERT_TRUE(g.sceneIs("optionsScene"));
  shot("options");
  clickIn(optionsScene::back(g));
  ASSERT_TRUE(g.sceneIs("homeScene"));
  ASSERT_TRUE(drainUntil([&] { return !home().loading; }));
  frame();
  clickIn(home().button("options"));
  escape();
  EXPECT_TRUE(g.sceneIs("homeScene"));
}

// An open drop-down takes the first Escape; the second leaves. A list left
// open when the screen goes is closed the next time the options appear.
TEST_F(accountTest, EscapeClosesAnOpenDropDownFirst) {
  goHome();
  clickIn(home().button("options"));
  ASSERT_TRUE(g.sceneIs("optionsScene"));
  kit.open["opt.res"] = true;  // as a click on its head leaves it
  frame();
  ASSERT_EQ(dropID, "opt.res") << "the screen's list is open and drawn";
  shot("options-dropdown");
  escape();
  EXPECT_TRUE(g.sceneIs("optionsScene")) << "the first Escape closes the list only";
  EXPECT_FALSE(kit.open["opt.res"]);
  escape();
  EXPECT_TRUE(g.sceneIs("homeScene"));

  ASSERT_TRUE(drainUntil([&] { return !home().loading; }));
  frame();
  clickIn(home().button("options"));
  kit.open["opt.res"] = true;
  frame();
  g.setScene(newHomeScene(g));  // any way out that is not a click or Escape
  ASSERT_TRUE(drainUntil([&] { return !home().loading; }));
  frame();
  clickIn(home().button("options"));
  ASSERT_TRUE(g.sceneIs("optionsScene"));
  frame();
  EXPECT_FALSE(kit.open["opt.res"]) << "the list did not outlive its screen";
  dropOverlays.clear();
}

// Account settings loads the account, then shows the footer; its standards
// link opens the reader at the top, Escape closes only the reader.
TEST_F(accountTest, AccountSettingsShowsTheFooterAndItsReader) {
  goHome();
  clickIn(home().button("account"));
  ASSERT_TRUE(g.sceneIs("accountScene"));
  auto& a = dynamic_cast<accountScene&>(*g.current);
  ASSERT_TRUE(drainUntil([&] { return !a.loading; }));
  ASSERT_TRUE(a.acct);
  frame();
  shot("account-footer");
  rect p = a.panel(g);
  auto rows = legalFooterRows(p.w - 60);
  ASSERT_FALSE(rows.empty());
  // The standards link ends the last row: find its left edge.
  auto links = legalFooterLinks();
  const auto& last = rows.back();
  double rw = 22.0 * static_cast<double>(last.size() - 1);
  for (int i : last) rw += textWidth(links[i].text, 14);
  double n = static_cast<double>(rows.size());
  double x = p.x + std::floor((p.w - rw) / 2) + rw - textWidth(links[3].text, 14) + 4;
  double y = p.y + p.h - (22 * n + 18 + 12) + 6 + 12 + 22 * (n - 1) + 8;
  kit.scroll("standards.reader").y = 300;
  frame(static_cast<int>(x), static_cast<int>(y));
  ASSERT_TRUE(a.reader.open);
  EXPECT_EQ(kit.scroll("standards.reader").y, 0);
  escape();
  EXPECT_FALSE(a.reader.open);
  EXPECT_TRUE(g.sceneIs("accountScene"));
  escape();
  EXPECT_TRUE(g.sceneIs("homeScene"));

  // A narrow window: the links break into rows and the rule moves up.
  g.w = 300;
  screen = canvas(300, H);
  g.setScene(newAccountScene(g));
  auto& narrow = dynamic_cast<accountScene&>(*g.current);
  ASSERT_TRUE(drainUntil([&] { return !narrow.loading; }));
  frame();
  EXPECT_GE(legalFooterRows(narrow.panel(g).w - 60).size(), 2u);
  shot("account-footer-narrow");
}

// A record that arrives after the session ended is not shown.
TEST_F(accountTest, ALateLoadForAnotherSessionIsDropped) {
  signIn("ada", testing::kAdaPassword);
  g.setScene(newAccountScene(g));
  auto& a = dynamic_cast<accountScene&>(*g.current);
  g.sess.Token = "someone else";
  ASSERT_TRUE(drainUntil([&] { return !a.loading; }));
  EXPECT_FALSE(a.acct);
  EXPECT_EQ(g.me.ID, 0u);
}

}  // namespace
}  // namespace qm::desk
