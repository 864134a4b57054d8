// The Email bounces tab against the local peer: both lists, the search with
// and without the archives, an archive, older pages and the refresh, an entry
// opened in full and its re-enrolment.
#include <gtest/gtest.h>

#include "internal/desk/console/accounts/bounces.h"
#include "internal/desk/console/accounts/accounts_testing.h"
#include "internal/desk/console/accounts/install.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class bouncesPeerTest : public testing::accountsPeerTest {
 protected:
  void SetUp() override {
    accountsPeerTest::SetUp();
    console().openTab(tabEmailBounces);
    ASSERT_TRUE(idle());
  }
  emailBounceTab& tab() { return *console().emailbk; }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (auto& e : tab().rows) out.push_back(e.value("id", ""));
    return out;
  }
  void press(const std::string& note) {
    pressIn("emailbounces", note);
    ASSERT_TRUE(idle());
  }
  // Clicks row i of the list (rows are 30 px high, the last ends where the
  // table does).
  void clickRow(int i) {
    kit.noted.clear();
    frame();
    const rect end = kit.noted["emailbounces.end"];
    ASSERT_GT(end.w, 0);
    frame(int(end.x + 40), int(end.y - 15 - 30 * (int(tab().rows.size()) - 1 - i)));
  }
};

TEST_F(bouncesPeerTest, ListsSearchArchivesAndPages) {
  ASSERT_TRUE(tab().loaded);
  EXPECT_EQ(ids(), (std::vector<std::string>{"b-1001", "b-1002", "b-1003"}));
  EXPECT_EQ(tab().suppress, 3);
  EXPECT_EQ(tab().reenrol, 1);
  EXPECT_EQ(tab().heldBack, 4);
  EXPECT_TRUE(tab().listen);
  EXPECT_FALSE(tab().amazon);
  EXPECT_EQ(tab().archives, (std::vector<std::string>{"2025-10", "2025-11"}));
  shot("console/accounts/bounces");

  // A search finds only the current lists unless the archive is searched too.
  kit.setValue("qm.q", "  wanderer ");
  press("qm.search");
  EXPECT_EQ(tab().query, "wanderer");
  EXPECT_TRUE(ids().empty());
  kit.setCheck("qm.all", true);
  frame();
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().filter, "suppressed|wanderer||true");
  EXPECT_EQ(ids(), (std::vector<std::string>{"a-0101"}));
  press("qm.clear");
  EXPECT_EQ(ids().size(), 3u);

  // An archive keeps the list of archives as the current lists gave it.
  kit.setChoice("qm.archive", "2025-11");
  frame();
  ASSERT_TRUE(idle());
  EXPECT_EQ(ids(), (std::vector<std::string>{"a-0201"}));
  EXPECT_EQ(tab().archives.size(), 2u);
  kit.setChoice("qm.archive", "");
  frame();
  ASSERT_TRUE(idle());

  kit.setChoice("qm.view", "reenrolled");
  frame();
  ASSERT_TRUE(idle());
  ASSERT_EQ(ids(), (std::vector<std::string>{"b-0990"}));
  EXPECT_EQ(tab().rows[0]["reenrol_reason"].get<std::string>().size(), 61u);
  shot("console/accounts/bounces-reenrolled");
  clickRow(0);
  EXPECT_EQ(tab().sel, "b-0990");
  kit.noted.clear();
  frame();
  EXPECT_EQ(kit.noted.count("qm.reenrol"), 0u);  // re-enrolled: no form
  kit.setChoice("qm.view", "suppressed");
  tab().sel.clear();

  // Older pages are appended; the refresh shows the first page again.
  auto r = ctl_->Post("/__peer/admin/fill-bounces", json{{"count", 150}}.dump(), "application/json");
  ASSERT_TRUE(r && r->status == 200);
  tab().filter.clear();
  frame();
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().rows.size(), 100u);
  EXPECT_EQ(tab().next, ids().back());
  press("qm.older");
  EXPECT_EQ(tab().rows.size(), 153u);
  EXPECT_EQ(tab().next, "");
  tab().pl.at -= std::chrono::seconds(31);
  console().update(g);
  frame();
  ASSERT_TRUE(idle());
  EXPECT_EQ(tab().rows.size(), 100u);

  // A failed refresh is tried again 30 s later, not after a longer wait.
  const std::size_t asked = requestsTo("GET", "/api/admin/email-bounces").size();
  script({{"path", "/api/admin/email-bounces"}, {"method", "GET"}, {"answer", "unavailable"}, {"times", 2}});
  for (std::size_t n = 1; n <= 3; ++n) {
    tab().pl.at -= std::chrono::seconds(31);
    console().update(g);
    frame();
    ASSERT_TRUE(idle());
    EXPECT_EQ(requestsTo("GET", "/api/admin/email-bounces").size(), asked + n);
    EXPECT_EQ(tab().err.empty(), n == 3) << n;
  }
}

TEST_F(bouncesPeerTest, AnEntryIsReEnrolledWithAReason) {
  // A late reply for the list before a change is dropped.
  auto s = ctl_->Post("/__peer/script", json{{"path", "/api/admin/email-bounces"}, {"answer", "stall"}, {"delay_ms", 600}}.dump(),
                      "application/json");
  ASSERT_TRUE(s && s->status == 200);
  tab().filter.clear();
  frame();
  kit.setChoice("qm.view", "reenrolled");
  frame();
  ASSERT_TRUE(idle());
  EXPECT_EQ(ids(), (std::vector<std::string>{"b-0990"}));
  kit.setChoice("qm.view", "suppressed");
  frame();
  ASSERT_TRUE(idle());

  clickRow(0);
  ASSERT_EQ(tab().sel, "b-1001");
  kit.setValue("qm.reason", " abcd   ");
  kit.noted.clear();
  frame();
  shot("console/accounts/bounces-entry");
  press("qm.reenrol");  // four letters: disabled
  EXPECT_EQ(tab().msg, "");
  kit.setValue("qm.reason", "new address works");
  press("qm.reenrol");
  EXPECT_EQ(tab().msg, "b-1001 is re-enrolled; it moved to the Re-enrolled list.");
  EXPECT_FALSE(tab().bad);
  EXPECT_EQ(tab().sel, "");
  EXPECT_EQ(kit.value("qm.reason"), "");
  EXPECT_EQ(ids(), (std::vector<std::string>{"b-1002", "b-1003"}));
  auto w = json::parse(ctl_->Get("/__peer/admin/writes")->body);
  EXPECT_EQ(w.back()["path"], "/api/admin/email-bounces/b-1001/reenrol");
  EXPECT_EQ(w.back()["body"], (json{{"reason", "new address works"}}));

  // A refusal keeps the entry open; its reason went with the request.
  clickRow(0);
  ASSERT_EQ(tab().sel, "b-1002");
  auto f = ctl_->Post("/__peer/script", json{{"path", "/api/admin/email-bounces/b-1002/reenrol"}, {"answer", {{"status", 409}, {"body", {{"error", "busy"}, {"message", "Try again later."}}}}}}.dump(),
                      "application/json");
  ASSERT_TRUE(f && f->status == 200) << (f ? f->body : "");
  kit.setValue("qm.reason", "second chance worked");
  press("qm.reenrol");
  EXPECT_TRUE(tab().bad);
  EXPECT_EQ(tab().msg, "Try again later.");
  EXPECT_EQ(tab().sel, "b-1002");
  EXPECT_EQ(kit.value("qm.reason"), "") << "emptied at once";
}

}  // namespace
}  // namespace qm::desk
