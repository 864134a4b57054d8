// Staff powers: the typed amount's rule, the "Add" dialog with its quick
// buttons, the staff timers of another player's building, the energy row,
// and that every power checks the right itself.
#include <gtest/gtest.h>

#include "internal/desk/economy/economy_testing.h"
#include "internal/desk/economy/staffpowers.h"
#include "internal/desk/kit/dialog.h"
#include "internal/desk/map/markers.h"
#include "internal/desk/play/dialog.h"

namespace qm::desk {
namespace {

using nlohmann::json;

TEST(staffPowers, TheTypedAmountIsAWholeNumberOfOneOrMore) {
  struct row {
    const char* typed;
    std::optional<int64_t> want;
  } rows[] = {{" 250 ", 250}, {"1", 1},          {"999999999", 999999999}, {"0", std::nullopt},
              {"-5", std::nullopt}, {"abc", std::nullopt}, {"12a", std::nullopt}, {"", std::nullopt},
              {"2.5", std::nullopt}, {"+7", std::nullopt}, {"1000000000", std::nullopt}};
  for (const row& r : rows) EXPECT_EQ(grantAmount(r.typed), r.want) << r.typed;
}

class staffTest : public testing::econTest {
 protected:
  void SetUp() override {
    econTest::SetUp();
    g.me.TwoFactor = true, g.me.Roles.SuperAdmin = true;
    cat->Objects[12].Role = "armory";
  }
  int sent(const std::string& op) const {
    int n = 0;
    for (const auto& o : out) n += o.op == op;
    return n;
  }
  // Draws the staff timers of e once; the height used.
  double timers(const game::Entity& e, const char* picture = nullptr) {
    double used = 0;
    kit.noted.clear();
    frame(-100, -100, false, [&] {
      panel p;
      p.s = &*s, p.dst = img, p.clip = {20, 20, 300, 400}, p.x = 20, p.w = 300, p.y = 20, p.me = me;
      adminTimers(*s, p, e);
      used = p.y - 20;
    });
    if (picture) shot(img, picture);
    return used;
  }
  // One frame of the open dialog with a click at (x, y) (none: -100) and Enter when asked.
  void dialogFrame(int x, int y, bool enter = false) {
    s->dlgEnter = enter;
    frame(x, y, x >= 0, [&] { s->drawDialog(g, img); });
  }
  static game::Entity building(int64_t id, int64_t type) {
    game::Entity e;
    e.ID = id, e.Type = type, e.Class = "building", e.Owner = 9605;
    return e;
  }
};

TEST_F(staffTest, TheTimersOfAnotherPlayersBuilding) {
  game::Entity b = building(5006, 11);
  b.ReadyAt = nowMs + 2'100'000, b.Research = 7, b.ResearchAt = nowMs + 600'000;
  EXPECT_GT(timers(b), 0);
  EXPECT_TRUE(shown("Being built"));
  EXPECT_FALSE(shown("Research")) << "nothing else while it is being built";
  // Ending in less than a second: no construction row, its other timers.
  b.ReadyAt = nowMs + 400;
  timers(b, "staff-timers");
  EXPECT_FALSE(shown("Being built"));
  EXPECT_TRUE(shown("Research"));
  EXPECT_TRUE(shown("Finish now"));
  // Its queue is read for the queue section; an armory's is not.
  b.ReadyAt = 0, b.Research = 0, b.Queue = 2;
  timers(b);
  EXPECT_EQ(sent("queue"), 1);
  game::Entity armory = building(5410, 12);
  armory.Queue = 2;
  out.clear();
  timers(armory);
  EXPECT_EQ(sent("queue"), 0);
  // A unit has no building timers; an account without the right sees none.
  game::Entity unit = b;
  unit.Class = "unit";
  EXPECT_EQ(timers(unit), 0);
  g.me.TwoFactor = false;
  b.ReadyAt = nowMs + 2'100'000;
  EXPECT_EQ(timers(b), 0);
}

TEST_F(staffTest, FinishNowSendsAndATripOpensTheArrivalWatch) {
  game::Entity b = building(5006, 11);
  b.ReadyAt = nowMs + 2'100'000;
  timers(b);
  const rect btn = kit.noted.at("Finish now");
  frame(int(btn.x + 4), int(btn.y + 4), true, [&] {
    panel p;
    p.s = &*s, p.dst = img, p.clip = {20, 20, 300, 400}, p.x = 20, p.w = 300, p.y = 20, p.me = me;
    adminTimers(*s, p, b);
  });
  ASSERT_EQ(sent("admin_finish"), 1);
  EXPECT_EQ(out.back().fields, (json{{"entity", 5006}, {"text", "build"}, {"n", 0}}));
  answer(out.back().id, json{{"finished", true}});
  EXPECT_EQ(s->toast.text, "Finished.");
  EXPECT_EQ(s->adminArriveUntil, 0) << "only a trip opens the watch";

  s->sawMoving = {{7101, nowMs + 60'000}};
  game::Entity u;
  u.ID = 7101, u.Class = "unit";
  finishTimer(*s, "move", 0, u);
  answer(out.back().id, json{{"finished", true}});
  EXPECT_EQ(s->adminArriveUntil, nowMs + 20'000);
  EXPECT_EQ(s->arriveNowSince, nowMs);
  EXPECT_EQ(s->sawMoving[7101], nowMs);
  // A refusal is the server's sentence.
  finishTimer(*s, "train", 1, b);
  EXPECT_EQ(out.back().fields["n"], 1);
  answer(out.back().id, json(), "not_running");
  EXPECT_TRUE(s->toast.bad);
  // Without the right nothing goes out.
  g.me.Roles.SuperAdmin = false;
  const size_t before = out.size();
  finishTimer(*s, "build", 0, b);
  EXPECT_EQ(out.size(), before);
  EXPECT_EQ(s->toast.text, "Only staff may do that.");
}

TEST_F(staffTest, TheEnergyRowAndItsButton) {
  game::Entity u;
  u.ID = 7509, u.Class = "unit", u.Energy = 100, u.EnergyRate = 0.5, u.EnergyAt = nowMs - 10'000, u.MaxEnergy = 200;
  auto draw = [&](bool click) {
    frame(click ? int(kit.noted.at("Fill energy").x + 4) : -100, click ? int(kit.noted.at("Fill energy").y + 4) : -100,
          click, [&] {
            panel p;
            p.s = &*s, p.dst = img, p.clip = {20, 20, 300, 100}, p.x = 20, p.w = 300, p.y = 20, p.me = me;
            fillEnergyRow(*s, p, u);
          });
  };
  draw(false);
  shot(img, "staff-energy");
  EXPECT_TRUE(shown("Fill energy"));
  draw(true);
  ASSERT_EQ(sent("admin_finish"), 1);
  EXPECT_EQ(out.back().fields, (json{{"entity", 7509}, {"text", "energy"}}));
  answer(out.back().id, json{{"finished", true}});
  EXPECT_EQ(s->toast.text, "Energy filled.");
}

TEST_F(staffTest, TheAddDialogChecksTheAmountAndQuickButtonsKeepItOpen) {
  g.w = 1280, g.h = 720;
  slot(playHook.grantDialog, *s, std::string("gold"));
  ASSERT_TRUE(s->dlg);
  auto d = s->dlg;
  EXPECT_EQ(d->title, "Add gold");
  EXPECT_EQ(d->input->max, 9);
  EXPECT_TRUE(d->hideCount);
  ASSERT_EQ(d->quick.size(), 4u);
  EXPECT_EQ(d->quick[3].label, "+10,000");
  const dialogGeom L = layDialog(*d, g.w, g.h, false);

  // Letters: the rule under the input, and Add sends nothing.
  d->input->value = "abc";
  dialogFrame(-100, -100, true);
  shot(img, "grant-invalid");
  EXPECT_EQ(s->dlg, d) << "still open";
  EXPECT_EQ(d->err, "Type a whole number, 1 or more.");
  EXPECT_EQ(sent("admin_grant"), 0);

  // +500 twice: two orders, the dialog stays.
  const rect q = L.quickButton(1, 4);
  dialogFrame(int(q.x + 5), int(q.y + 5));
  dialogFrame(int(q.x + 5), int(q.y + 5));
  ASSERT_EQ(sent("admin_grant"), 2);
  EXPECT_EQ(out.back().fields, (json{{"resources", {{"gold", 500}}}}));
  EXPECT_EQ(s->dlg, d);
  answer(out.back().id, json{{"added", {{"gold", 500}}}});
  EXPECT_EQ(s->toast.text, "Added 500 gold.");

  // " 250 " and Enter: 250 goes, the dialog closes.
  d->input->value = " 250 ";
  d->err.clear();
  dialogFrame(-100, -100);
  shot(img, "grant-dialog");
  dialogFrame(-100, -100, true);
  ASSERT_EQ(sent("admin_grant"), 3);
  EXPECT_EQ(out.back().fields, (json{{"resources", {{"gold", 250}}}}));
  EXPECT_FALSE(s->dlg);
  answer(out.back().id, json(), "forbidden");
  EXPECT_TRUE(s->toast.bad);

  // Without the right there is no dialog.
  g.me.TwoFactor = false;
  slot(playHook.grantDialog, *s, std::string("wood"));
  EXPECT_FALSE(s->dlg);
}

}  // namespace
}  // namespace qm::desk
