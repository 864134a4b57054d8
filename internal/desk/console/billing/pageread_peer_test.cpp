// The billing pages read whole, against the local peer: a read unanswered
// after a second is asked again, once a second, and every answer is taken;
// a failed read stays on its failure until the page is opened again; a
// good read is not asked again by itself.
#include <functional>

#include <gtest/gtest.h>

#include "internal/desk/console/billing/billing_testing.h"
#include "internal/desk/console/billing/mailtpl.h"
#include "internal/desk/console/billing/memberrewards.h"
#include "internal/desk/console/billing/premium.h"
#include "internal/desk/console/billing/settings.h"

namespace qm::desk {
namespace {

using nlohmann::json;

struct wholePage {
  const char* name;
  int tab;
  const char* path;
  std::function<pageRead&(adminScene&)> read;
};

const wholePage kPages[] = {
    {"billing", tabBilling, "/api/admin/billing/settings", [](adminScene& s) -> pageRead& { return s.billing->page; }},
    {"premium", tabPremium, "/api/admin/premium/free-months",
     [](adminScene& s) -> pageRead& { return s.premium->page; }},
    {"member rewards", tabMemberRewards, "/api/admin/premium/member-rewards",
     [](adminScene& s) -> pageRead& { return memberRewardsOf(s).page; }},
    {"templates", tabEmailTemplates, "/api/admin/email-templates",
     [](adminScene& s) -> pageRead& { return s.mailTpl->page; }},
};

class pageReadPeerTest : public testing::billingPeerTest {
 protected:
  void script(const json& rule) {
    auto r = ctl_->Post("/__peer/script", rule.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
  }
  int gets(const std::string& path) {
    int n = 0;
    for (const json& q : json::parse(ctl_->Get("/__peer/requests")->body))
      if (q.value("method", "") == "GET" && q.value("path", "") == path) ++n;
    return n;
  }
};

TEST_F(pageReadPeerTest, AnUnansweredReadIsAskedAgainOnceASecond) {
  for (const wholePage& pg : kPages) {
    SCOPED_TRACE(pg.name);
    script({{"path", pg.path}, {"method", "GET"}, {"answer", "stall"}, {"delay_ms", 1500}});
    const int before = gets(pg.path);
    console().openTab(pg.tab);
    pageRead& rd = pg.read(console());
    frame();
    ASSERT_FALSE(rd.loaded);
    rd.at -= std::chrono::seconds(2);
    frame();  // asked again, and the second's wait starts over
    frame();
    ASSERT_TRUE(idle());
    EXPECT_EQ(gets(pg.path), before + 2);
    EXPECT_TRUE(rd.loaded);
    EXPECT_EQ(rd.err, "");
  }
}

TEST_F(pageReadPeerTest, AFailedReadStaysUntilThePageIsOpenedAgain) {
  for (const wholePage& pg : kPages) {
    SCOPED_TRACE(pg.name);
    script({{"path", pg.path}, {"method", "GET"}, {"answer", "unavailable"}});
    const int before = gets(pg.path);
    console().openTab(pg.tab);
    ASSERT_TRUE(idle());
    pageRead& rd = pg.read(console());
    ASSERT_TRUE(rd.loaded);
    EXPECT_NE(rd.err, "");
    rd.at -= std::chrono::minutes(5);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(console().pending, 0);
    EXPECT_EQ(gets(pg.path), before + 1);

    console().openTab(pg.tab);
    ASSERT_TRUE(idle());
    EXPECT_EQ(gets(pg.path), before + 2);
    EXPECT_EQ(rd.err, "");

    // A good answer stands until the page is opened again or saved.
    rd.at -= std::chrono::minutes(5);
    frame();
    EXPECT_EQ(console().pending, 0);
    EXPECT_EQ(gets(pg.path), before + 2);
  }
}

}  // namespace
}  // namespace qm::desk
