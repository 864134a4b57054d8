// The billing pages read whole, against the local peer: a slow first read
// is not asked a second time while it is on its way (its late twin would
// rebuild the rows under typing), a failed read is asked again once the wait
// after it is over and not before, and a good read is not asked again by
// itself.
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

TEST_F(pageReadPeerTest, ASlowFirstReadIsAskedOnce) {
  for (const wholePage& pg : kPages) {
    SCOPED_TRACE(pg.name);
    // Longer than the second after which an unanswered read used to be
    // asked again; the page is drawn all the while.
    script({{"path", pg.path}, {"method", "GET"}, {"answer", "stall"}, {"delay_ms", 1200}});
    const int before = gets(pg.path);
    console().openTab(pg.tab);
    console().openTab(pg.tab);  // opened again while the read is out
    ASSERT_TRUE(idle());
    frame();
    EXPECT_EQ(gets(pg.path), before + 1);
    EXPECT_TRUE(pg.read(console()).loaded);
    EXPECT_EQ(pg.read(console()).err, "");
  }
}

TEST_F(pageReadPeerTest, AFailedReadIsAskedAgainAfterTheWaitAndAGoodOneIsNot) {
  for (const wholePage& pg : kPages) {
    SCOPED_TRACE(pg.name);
    script({{"path", pg.path}, {"method", "GET"}, {"answer", "unavailable"}});
    const int before = gets(pg.path);
    console().openTab(pg.tab);
    ASSERT_TRUE(idle());
    pageRead& rd = pg.read(console());
    ASSERT_TRUE(rd.loaded);
    EXPECT_NE(rd.err, "");
    // Not at once: the page stays on the failure until the wait is over.
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(console().pending, 0);
    EXPECT_EQ(gets(pg.path), before + 1);

    rd.reads.at -= std::chrono::seconds(3);
    frame();
    EXPECT_EQ(console().pending, 1);
    ASSERT_TRUE(idle());
    EXPECT_EQ(gets(pg.path), before + 2);
    EXPECT_EQ(rd.err, "");

    // A good answer stands until the page is opened again or saved.
    rd.reads.at -= std::chrono::minutes(5);
    frame();
    EXPECT_EQ(console().pending, 0);
    EXPECT_EQ(gets(pg.path), before + 2);
  }
}

}  // namespace
}  // namespace qm::desk
