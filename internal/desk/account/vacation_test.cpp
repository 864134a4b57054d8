#include "internal/desk/account/vacation.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <nlohmann/json.hpp>

#include "internal/desk/account/account.h"
#include "internal/desk/start/signin_testing.h"
#include "internal/lang/lang.h"

namespace qm::desk {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
constexpr int64_t dayMs = 86'400'000, hourMs = 3'600'000;

TEST(vacRemaining, DaysAndHoursOrHoursAndMinutesOrMinutes) {
  const int64_t now = 1'700'000'000'000;
  struct Case {
    int64_t in;
    const char* want;
  } cases[] = {{dayMs, "1 day 0 hours"},          {49 * hourMs + 59 * 60000, "2 days 1 hour"},
               {90 * 60000, "1 hour 30 minutes"}, {59000, "0 minutes"},
               {61000, "1 minute"},               {0, "no time"},
               {-5000, "no time"}};
  for (const Case& c : cases) EXPECT_EQ(vacRemaining(now + c.in, now), c.want) << c.in;
}

// Times in UTC or in this computer's zone; the zone's offset with its
// minutes unsigned (a zone three and a half hours west reads UTC-3:30).
TEST(vacTime, UtcAndTheComputersZone) {
  const char* before = getenv("TZ");
  const std::string kept = before ? before : "";
  setenv("TZ", "XST+3:30", 1);
  tzset();
  EXPECT_EQ(vacTime(1738595045000, false), "Mon 3 Feb 2025, 15:04 UTC");
  EXPECT_EQ(vacTime(1738595045000, true), "Mon 3 Feb 2025, 11:34 XST");
  EXPECT_EQ(vacZoneName(true), "your local time (XST, UTC-3:30)");
  EXPECT_EQ(vacZoneName(false), "UTC");
  setenv("TZ", "YST-5:45", 1);
  tzset();
  EXPECT_EQ(vacZoneName(true), "your local time (YST, UTC+5:45)");
  if (before) {
    setenv("TZ", kept.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// The length starts at a week within the allowed days, the upper bound
// winning; no upper bound means one day. The start is at least the earliest.
TEST(vacationScene, SetVacationClampsDaysAndPick) {
  Game g;
  g.me.ID = 7;
  struct Case {
    int days, minDays, maxDays;
    int want;
  } cases[] = {{0, 1, 10, 7}, {0, 0, 0, 1}, {0, 3, 5, 5}, {0, 8, 10, 8}, {12, 1, 10, 10}, {2, 3, 10, 3}, {0, 6, 4, 4}};
  for (const Case& c : cases) {
    vacationScene s;
    s.days = c.days;
    auth::Vacation v;
    v.State = "none";
    v.MinDays = c.minDays;
    v.MaxDays = c.maxDays;
    v.MinStartMS = 5000;
    s.setVacation(g, v);
    EXPECT_EQ(s.days, c.want) << c.days << " " << c.minDays << ".." << c.maxDays;
    EXPECT_EQ(s.pick, 5000);
  }
  vacationScene s;
  s.pick = 9000;
  auth::Vacation v;
  v.State = "active";
  v.MinStartMS = 5000;
  s.setVacation(g, v);
  EXPECT_EQ(s.pick, 9000) << "a later pick stays";
  ASSERT_TRUE(g.me.Vacation);
  EXPECT_EQ(g.me.Vacation->State, "active");
  v.State = "none";
  s.setVacation(g, v);
  EXPECT_FALSE(g.me.Vacation) << "no vacation on the account";
}

class vacationTest : public testing::signInTest {
 protected:
  void SetUp() override {
    signInTest::SetUp();
    installAccountHooks();
  }
  void TearDown() override {
    openOptions = nullptr;
    openAccountSettings = nullptr;
    openVacation = nullptr;
    signInTest::TearDown();
  }
  vacationScene& vac() { return dynamic_cast<vacationScene&>(*g.current); }
  void open() {
    openVacation(g);
    ASSERT_TRUE(drainUntil([&] { return !vac().loading; }));
    frame();
  }
  void press(const char* key) {
    frame();
    const rect r = vac().buttonAt(key);
    ASSERT_GT(r.w, 0) << key;
    clickIn(r);
  }
  void escape() {
    keyJustHook = [](engine::Key k) { return k == engine::Key::Escape; };
    frame();
    keyJustHook = engine::isKeyJustPressed;
  }
  void settle() {
    ASSERT_TRUE(drainUntil([&] { return !vac().loading; }));
    frame();
  }
  void setVacationRecord(const json& v) {
    auto r = ctl_->Post("/__peer/account", json{{"username", "ada"}, {"set", {{"vacation", v}}}}.dump(),
                        "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
};

// Rules first; the picker after "I have read this"; a request waits for its
// link; the link schedules it; cancelling asks first; the cancel brings the
// start back to the earliest.
TEST_F(vacationTest, AskedScheduledAndCancelled) {
  signIn("ada", testing::kAdaPassword);
  g.me.ID = 1001;
  open();
  ASSERT_TRUE(vac().v) << vac().status;
  EXPECT_EQ(vac().v->State, "none");
  EXPECT_EQ(vac().buttonAt("request").w, 0) << "the rules come first";
  shot("account/vacation-rules");
  vac().scroll = 1000;  // the agree button at the foot of the rules
  frame();
  press("agree");
  EXPECT_TRUE(vac().agreed);
  const int64_t earliest = vac().v->MinStartMS;
  EXPECT_EQ(vac().pick, earliest);
  EXPECT_EQ(vac().days, 7);
  frame();
  EXPECT_GT(vac().buttonAt("request").w, 0);
  shot("account/vacation-picker");

  press("day-");
  EXPECT_EQ(vac().pick, earliest) << "not before the earliest start";
  press("day+");
  press("hour+");
  EXPECT_EQ(vac().pick, earliest + dayMs + hourMs);
  press("shorter");
  EXPECT_EQ(vac().days, 6);
  const rect zone = vac().buttonAt("zone");
  clickIn(zone);
  EXPECT_FALSE(vac().local);
  EXPECT_EQ(vac().pick, earliest + dayMs + hourMs) << "the zone changes the writing only";

  press("request");
  settle();
  ASSERT_TRUE(vac().v);
  EXPECT_EQ(vac().v->State, "awaiting_email");
  EXPECT_EQ(vac().status, "We sent a link to ada@example.test. Open it within 24 hours to confirm the vacation.");
  auto sent = requestsTo("POST", "/api/vacation/request");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["body"]["start_ms"], earliest + dayMs + hourMs);
  EXPECT_EQ(sent[0]["body"]["days"], 6);
  ASSERT_TRUE(g.me.Vacation);
  EXPECT_EQ(g.me.Vacation->State, "awaiting_email");
  vac().scroll = 0;
  shot("account/vacation-awaiting");

  auto out = json::parse(ctl_->Get("/__peer/outbox")->body).back();
  const std::string link = out["link"];
  ASSERT_EQ(ctl_->Get(link.substr(link.find("/vacation/confirm")))->status, 200);
  vac().reload(g);
  settle();
  EXPECT_EQ(vac().v->State, "scheduled");
  press("cancel");
  EXPECT_TRUE(vac().confirming);
  press("no");
  EXPECT_FALSE(vac().confirming);
  press("cancel");
  press("yes");
  settle();
  EXPECT_EQ(vac().v->State, "none");
  EXPECT_EQ(vac().pick, vac().v->MinStartMS);
  EXPECT_EQ(vac().status, "The vacation was cancelled. We emailed you to say so.");
  EXPECT_FALSE(g.me.Vacation);

  clickIn(vac().back(g));
  EXPECT_TRUE(g.sceneIs("accountScene"));
}

// An active vacation cannot be ended; a cooldown past 30 days shows its
// end instead of the picker, exactly 30 days still shows the picker with
// every move disabled; an unknown state is drawn as none.
TEST_F(vacationTest, ActiveCooldownAndUnknownStates) {
  signIn("ada", testing::kAdaPassword);
  g.me.ID = 1001;
  const int64_t now = peer_->nowMs();
  setVacationRecord({{"state", "active"}, {"started_at", now - dayMs}, {"end_at", now + 2 * dayMs + 3 * hourMs}});
  open();
  EXPECT_EQ(vac().v->State, "active");
  EXPECT_EQ(vac().buttonAt("cancel").w, 0);
  EXPECT_EQ(vac().buttonAt("request").w, 0);
  shot("account/vacation-active");

  const int64_t end = now + 40 * dayMs;
  setVacationRecord({{"state", "none"},
                     {"history", {{{"started_at", now - 10 * dayMs}, {"ended_at", now - 9 * dayMs}}}},
                     {"cooldown_end_ms", end}});
  vac().reload(g);
  settle();
  vac().agreed = true;
  frame();
  EXPECT_GT(vac().v->MinStartMS, vac().v->NowMS + 30 * dayMs);
  EXPECT_EQ(vac().buttonAt("request").w, 0) << "still cooling down";
  shot("account/vacation-cooldown");

  // The boundary, on a record of the scene's own.
  auth::Vacation edge = *vac().v;
  edge.MinStartMS = edge.NowMS + 30 * dayMs;
  vac().pick = 0;
  vac().setVacation(g, edge);
  frame();
  EXPECT_GT(vac().buttonAt("request").w, 0) << "exactly 30 days: the picker";
  for (const char* k : {"day-", "day+", "hour-", "hour+"}) {
    clickIn(vac().buttonAt(k));
    EXPECT_EQ(vac().pick, edge.MinStartMS) << k << " is disabled";
  }
  edge.MinStartMS += 1;
  vac().setVacation(g, edge);
  frame();
  EXPECT_EQ(vac().buttonAt("request").w, 0) << "one millisecond later: the cooldown";

  edge.State = "holiday";
  vac().agreed = false;
  vac().setVacation(g, edge);
  frame();
  EXPECT_EQ(vac().buttonAt("agree").w, 0) << "no reading step for an unknown state";

  escape();
  EXPECT_TRUE(g.sceneIs("accountScene"));
}

// A text line shows once its top is above the content area's foot, also
// when the foot cuts it.
TEST_F(vacationTest, ALineCutByTheAreasFootIsDrawn) {
  signIn("ada", testing::kAdaPassword);
  g.me.ID = 1001;
  open();
  ASSERT_TRUE(vac().v);
  // A panel of 468 with an area from 82 to 424; the rules' lines (14 px,
  // 19 apart) start at 103, so at a scroll of 10 the 18th line's top is 416.
  g.h = 500;
  const rect p = vac().panel(g);
  ASSERT_DOUBLE_EQ(p.h, 468);
  for (int i = 0; i < 2; ++i) {
    vac().scroll = 10;
    frame();
  }
  ASSERT_DOUBLE_EQ(vac().scroll, 10);
  testing::saveShot(screen.subImage({int(p.x), 380, int(p.x + p.w), 480}), "account/vacation-cut-line");
  int inked = 0;
  for (int y = 417; y < 424; ++y)
    for (int x = int(p.x) + 30; x < int(p.x) + 330; ++x)
      inked += screen.at(x, y) != engine::Color{colPanel.r, colPanel.g, colPanel.b, 255};
  EXPECT_GT(inked, 0) << "the cut line's upper part";
}

TEST_F(vacationTest, AFailedLoadShowsOnlyTheReason) {
  signIn("ada", testing::kAdaPassword);
  script({{"path", "/api/vacation"}, {"method", "GET"}, {"times", 1}, {"answer", "unavailable"}});
  open();
  EXPECT_FALSE(vac().v);
  EXPECT_TRUE(vac().bad);
  EXPECT_TRUE(vac().status.starts_with("Could not load your vacation: ")) << vac().status;
  EXPECT_TRUE(vac().drawn.empty());
}

}  // namespace
}  // namespace qm::desk
