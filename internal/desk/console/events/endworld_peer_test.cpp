// End the world against the local peer: the form from the defaults, a
// blank number refused, the world ended once with the winners asked again
// at once, the ended view with its prizes paid once, and the moderator's
// End and pay refused.
#include <gtest/gtest.h>

#include "internal/desk/console/events/endworld.h"
#include "internal/desk/console/events/events_testing.h"
#include "internal/desk/console/worlds/winners.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class endWorldTest : public testing::eventsPeerTest {
 protected:
  // w1's End the world pop-up, opened from its page's button, loaded.
  void openEnd() {
    openWorld("w1");
    pressIn("w.det", "w.tool.endworld");
    ASSERT_TRUE(console().gpop);
    ASSERT_TRUE(idle());
    frame();  // the winners section fills its form from its record
    ASSERT_TRUE(end().data.is_object()) << end().err;
  }
  endTab& end() { return *worlds().ewd; }
  winTab& win() { return *worlds().win; }
  // Clicks the button noted under note, scrolling the pop-up until it shows;
  // false when it is not drawn.
  bool press(const std::string& note) {
    for (double y = 0; y < 8000; y += 200) {
      kit.scroll("gp.w.endworld").y = y;
      kit.noted.clear();
      frame();
      const rect r = kit.noted[note];
      if (r.w > 0 && r.y > 60 && r.y + r.h < g.h - 20) {
        frame(int(r.x + r.w / 2), int(r.y + r.h / 2));
        return true;
      }
    }
    return false;
  }
  std::set<std::string> shotAs(const std::string& name) {
    kit.scroll("gp.w.endworld").y = 0;
    return shotTexts(("console/events/" + name).c_str());
  }
  // The world-rank board on with 500 QMC for its first place.
  void prizeForFirst() {
    kit.setCheck(winKey("rank", {"on"}), true);
    kit.setValue(winKey("rank", 1, "qmc"), "500");
    frame();
  }
  std::int64_t payouts() {
    auto r = ctl_->Get("/__peer/admin/endworld?world=w1");
    return r ? json::parse(r->body, nullptr, false).value("payouts", std::int64_t{-1}) : -1;
  }
};

TEST_F(endWorldTest, EndedFromTheDefaultsOnceAndPaidOnce) {
  asSigrid();
  openEnd();
  EXPECT_EQ(kit.value(ewid({"days"})), "7");
  EXPECT_EQ(kit.value(ewid({"remind"})), "168, 72, 24, 1");
  // No declared leaderboard is on in a fresh setup.
  EXPECT_EQ(buildEnd().problem, "");
  EXPECT_TRUE(press("ew.end"));
  EXPECT_FALSE(kit.modal);
  prizeForFirst();
  const auto form = shotAs("endworld-form");
  for (const char* t : {"End this world", "End the world with no final event", "The final event begins in (days)",
                        "The winners are declared in (days)", "The final event", "Name (the players see it)"})
    EXPECT_TRUE(form.count(t)) << t;

  kit.setValue(ewid({"days"}), "");
  EXPECT_TRUE(press("ew.end"));
  EXPECT_FALSE(kit.modal) << "a blank number of days ends nothing";
  EXPECT_EQ(console().pending, 0);
  kit.setValue(ewid({"days"}), "7");

  const json items = end().data["items"];
  ASSERT_FALSE(items.empty());
  ASSERT_TRUE(press("ew.end"));
  ASSERT_TRUE(kit.modal);
  EXPECT_EQ(kit.modal->kind, "danger");
  EXPECT_EQ(kit.modal->ok, "End the world");
  EXPECT_EQ(kit.modal->text.rfind("End this world?\n\nThe leaderboards are kept now", 0), 0u) << kit.modal->text;
  kit.modal->finish(true);
  // The winners are asked again at once, before the end's reply.
  EXPECT_FALSE(win().data);
  EXPECT_EQ(console().pending, 2);
  ASSERT_TRUE(idle());

  EXPECT_EQ(end().msg, "The world was ended. The players have been told.");
  EXPECT_FALSE(end().bad);
  const json w = writes();
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w.back()["path"], "/api/admin/worlds/w1/endworld");
  const json& body = w.back()["body"];
  EXPECT_EQ(body["action"], "end");
  EXPECT_EQ(body["event"]["days_to_final"], 7);
  EXPECT_EQ(body["event"]["reminder_hours"], json::array({168, 72, 24, 1}));
  EXPECT_EQ(body["event"]["apoc"]["act_seconds"], 5400);
  EXPECT_EQ(body["winners"]["boards"]["rank"]["on"], true);
  // The reply carries no items: the ones held stay.
  EXPECT_EQ(end().data["items"], items);
  const json& snap = end().data["snapshot"];
  EXPECT_EQ(snap["mode"], "final");
  EXPECT_EQ(snap["apoc_name"], "The final assault");
  ASSERT_EQ(snap["rewards"].size(), 1u);
  EXPECT_EQ(prizeWords(snap["rewards"][0]), "500 QMC");
  // The section shows the declaration's new date.
  ASSERT_TRUE(win().data);
  EXPECT_GT((*win().data)["doc"]["declare_at_ms"].get<std::int64_t>(), 0);
  const auto ended = shotAs("endworld-ended");
  for (const char* t : {"The world has been ended", "ENDED", "The final event",
                        "168, 72, 24, 1 hours before the end (1 of 4 done or behind)",
                        "The prizes are paid when the final event is over.", "Pay the prizes now",
                        "The leaderboards that were kept", "By score", "By power", "By event score"})
    EXPECT_TRUE(ended.count(t)) << t;

  // Ending again is refused by the server, and the page stays ended.
  endPost(console(), worlds(), "w1", {{"action", "end"}, {"event", body["event"]}, {"winners", body["winners"]}},
          "again");
  ASSERT_TRUE(idle());
  EXPECT_TRUE(end().bad);
  EXPECT_EQ(end().msg, "This world has been ended already.");

  ASSERT_TRUE(press("ew.pay"));
  ASSERT_TRUE(idle());
  EXPECT_EQ(end().msg, "The prizes were paid (a prize that was paid before is not paid again).");
  EXPECT_EQ(end().data["snapshot"]["paid"], true);
  EXPECT_EQ(payouts(), 1);
  EXPECT_FALSE(press("ew.pay")) << "the button goes once the prizes are paid";
  const auto paid = shotAs("endworld-paid");
  EXPECT_TRUE(paid.count("The prizes have been paid."));
  EXPECT_FALSE(paid.count("Pay the prizes now"));
  endPost(console(), worlds(), "w1", {{"action", "pay"}}, "paid");
  ASSERT_TRUE(idle());
  EXPECT_EQ(payouts(), 1);
}

TEST_F(endWorldTest, WithNoFinalEventTheWorldCloses) {
  asSigrid();
  openEnd();
  prizeForFirst();
  kit.setCheck(winKey("apoc_kills", {"on"}), true);
  kit.setCheck(ewid({"nofinal"}), true);
  frame();
  EXPECT_EQ(kit.fields[ewid({"days"})].label, "The world ends in (days)");
  EXPECT_TRUE(win().noFinal);
  EXPECT_EQ(winSetupOf(win())["boards"]["apoc_kills"]["on"], false);
  const auto shown = shotAs("endworld-nofinal");
  EXPECT_TRUE(shown.count("The world ends in (days)"));
  EXPECT_FALSE(shown.count("Name (the players see it)")) << "the final event's box is gone";
  // The final event's boxes are not drawn: their labels are not refreshed.
  kit.fields[ewid({"quake"})].label = "stale";
  frame();
  EXPECT_EQ(kit.fields[ewid({"quake"})].label, "stale");

  ASSERT_TRUE(press("ew.end"));
  ASSERT_TRUE(kit.modal);
  EXPECT_NE(kit.modal->text.find("then it is closed and paused"), std::string::npos) << kit.modal->text;
  confirmModal();
  ASSERT_TRUE(idle());
  const json body = writes().back()["body"];
  EXPECT_EQ(body["event"]["no_final"], true);
  EXPECT_EQ(body["event"]["apoc"]["name"], "The final assault");
  const json& snap = end().data["snapshot"];
  EXPECT_EQ(snap["mode"], "close");
  EXPECT_TRUE(snap["players"].empty());  // taken when the world ends
  frame();
  EXPECT_TRUE(win().noFinal);  // the ended view of a closing world
}

// For a moderator the page's "End the world..." is greyed: nothing opens.
// The server refuses his end and his pay all the same, before and after the
// super administrator ended the world.
TEST_F(endWorldTest, TheModeratorMayNeitherEndNorPay) {
  as("moss", testing::kMossPassword, testing::kMossSecret);
  openWorld("w1");
  pressIn("w.det", "w.tool.endworld");
  EXPECT_FALSE(console().gpop);
  auto refusal = [&](const char* action) {
    std::string said;
    console().call("POST", "/api/admin/worlds/w1/endworld", json{{"action", action}},
                   [&](adminReply r) { said = r ? "" : adminError(r.error()); });
    EXPECT_TRUE(idle());
    return said;
  };
  EXPECT_EQ(refusal("end"), "Ending a world needs a SuperAdmin.");

  // Ended by the super administrator, then the moderator asks to pay (each
  // sign-in with a code of its own).
  advanceClock(31000);
  asSigrid();
  openEnd();
  prizeForFirst();
  ASSERT_TRUE(press("ew.end"));
  confirmModal();
  ASSERT_TRUE(idle());
  ASSERT_FALSE(end().data["snapshot"].empty()) << end().msg;

  advanceClock(31000);
  as("moss", testing::kMossPassword, testing::kMossSecret);
  EXPECT_EQ(refusal("pay"), "Ending a world needs a SuperAdmin.");
  EXPECT_EQ(payouts(), 0);
}

// The world's own Server Admin opens the page and reads it, but only full
// staff rights end a world: the button is greyed with the server's reason
// before he presses it, and what he typed stays.
TEST_F(endWorldTest, AWorldsServerAdminIsToldBeforeHeEnds) {
  auto r = ctl_->Post("/__peer/admin/world-role", json{{"username", "grace"}, {"world", "w1"}, {"level", 2}}.dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  as("grace", testing::kGracePassword, testing::kGraceSecret);
  openEnd();
  prizeForFirst();
  kit.setValue(ewid({"days"}), "9");
  EXPECT_TRUE(press("ew.end"));
  EXPECT_FALSE(kit.modal);
  EXPECT_EQ(writes(), json::array());
  EXPECT_EQ(kit.value(ewid({"days"})), "9");
  EXPECT_TRUE(buildEnd().problem.empty()) << buildEnd().problem;  // greyed for the right alone
  bool said = false;
  for (double y = 0; y < 8000 && !said; y += 200) {
    kit.scroll("gp.w.endworld").y = y;
    said = drawnText().find("Ending a world needs a SuperAdmin.\n") != std::string::npos;
  }
  EXPECT_TRUE(said);
  shot("console/events/endworld-server-admin");
}

TEST_F(endWorldTest, AFailedLoadIsTriedAgainAndAnotherWorldStartsAfresh) {
  asSigrid();
  auto r = ctl_->Post("/__peer/script",
                      json{{"path", "/api/admin/worlds/w1/endworld"}, {"method", "GET"}, {"answer", "unavailable"}}
                          .dump(),
                      "application/json");
  ASSERT_TRUE(r && r->status == 200);
  openWorld("w1");
  pressIn("w.det", "w.tool.endworld");
  ASSERT_TRUE(idle());
  ASSERT_FALSE(end().err.empty());
  EXPECT_TRUE(end().data.is_null());
  ASSERT_TRUE(press("ew.retry"));
  ASSERT_TRUE(idle());
  EXPECT_EQ(end().err, "");
  ASSERT_TRUE(end().data.is_object());
  kit.setValue(ewid({"days"}), "3");

  // The form stays across frames; another world empties the record.
  frame();
  EXPECT_EQ(kit.value(ewid({"days"})), "3");
  openWorld("w2");
  console().gpop = adminPop{"w.endworld", "End the world", [](adminScene& s, pane& q) {
                              drawEndWorld(s, *s.worlds, q, s.worlds->world());
                            }};
  frame();
  EXPECT_EQ(end().world, "w2");
  ASSERT_TRUE(idle());
  frame();
  EXPECT_EQ(kit.value(ewid({"days"})), "7");
  EXPECT_EQ(win().world, "w2");
}

TEST_F(endWorldTest, AReplyForAWorldNoLongerSelectedIsDropped) {
  asSigrid();
  openWorld("w1");
  loadEnd(console(), worlds(), "w1");
  ASSERT_TRUE(end().busy);
  worlds().open(console(), "w2", true);  // before w1's reply comes
  ASSERT_TRUE(idle());
  EXPECT_FALSE(end().busy);
  EXPECT_TRUE(end().data.is_null()) << "w1's reply went nowhere";
  console().gpop = adminPop{"w.endworld", "End the world", [](adminScene& s, pane& q) {
                              drawEndWorld(s, *s.worlds, q, s.worlds->world());
                            }};
  frame();
  ASSERT_TRUE(idle());
  EXPECT_EQ(end().world, "w2");
  EXPECT_TRUE(end().data.is_object());
}

}  // namespace
}  // namespace qm::desk
