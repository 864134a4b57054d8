// Speed-ups: which items are offered and in what order, the chooser and the
// confirmation's exact words (waste, leftover, training, limits), the order
// "item_use" and what the player reads after it, and the names of items
// scaled to a fast world.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "core/game/replies.h"
#include "core/game/result.h"
#include "internal/desk/economy/economy_testing.h"
#include "internal/desk/economy/queuecancel.h"
#include "internal/desk/economy/speedup_use.h"
#include "internal/desk/economy/speedup_world.h"
#include "internal/desk/kit/frame.h"
#include "internal/desk/kit/items.h"
#include "internal/desk/kit/pics.h"
#include "internal/desk/kit/state.h"

namespace qm::desk {
namespace {

using nlohmann::json;

// A general speed-up as the world lists it: held n, 5 uses left of 10, 450
// minutes left in the period.
json general(const char* id, int minutes, int count, int effective = 0) {
  json it{{"id", id},       {"name", fmt::format("Speed-up, {} minutes", minutes)},
          {"minutes", minutes}, {"category", "general_speedups"},
          {"count", count}, {"limit", 10},
          {"left", 5},      {"left_minutes", 450},
          {"on_map", true}};
  // Zero leaves the key out, so the item is worth its own minutes. Passing 1800 for a 60-minute
  // item models a world where it takes only 30 minutes off a timer.
  if (effective) it["effective_seconds"] = effective;
  return it;
}

// Stands in for the scene's inventory: the hooks read from and write to the fields below, so a
// test sets up the held items with hold(), runs a dialog or a panel row, and then checks what the
// replies did to those fields.
class speedupTest : public testing::econTest {
 protected:
  // The held inventory record. The hook hands out its address, so a change made here is seen by
  // the next read without further wiring.
  json rec = json::object();
  // One entry for each invMark call, in order: true after an accepted order, false after a refused
  // one.
  std::vector<bool> marks;
  // Entity ids whose queue was reported as out of date, in call order and with repeats kept, so
  // two orders for one building give two entries.
  std::vector<int64_t> stale;
  int ticks = 0;
  game::Entity site, barracks;

  // The base set-up runs first, so the hooks assigned here are the ones left in place for the
  // test.
  void SetUp() override {
    econTest::SetUp();
    playHook.invRecord = [this](playScene&) -> const json* { return &rec; };
    playHook.orbUsable = testing::storeUsable;
    // Replaces the whole record with the reply's data and merges nothing, which is how a test can
    // tell that the reply itself became the inventory.
    playHook.applyInventory = [this](playScene&, const game::Result& r) {
      rec = json::parse(r.Data);
      return true;
    };
    playHook.invMark = [this](playScene&, bool fresh) { marks.push_back(fresh); };
    playHook.tickInventory = [this](playScene&) { ++ticks; };
    playHook.queueStale = [this](playScene&, int64_t e) { stale.push_back(e); };
    // Owner 1001 has to match the panel's player, because the rows offer the button only on the
    // player's own entities; a test that wants a foreign entity changes Owner.
    site.ID = 5301, site.Type = 21, site.Class = "building", site.Owner = 1001;
    barracks.ID = 5305, barracks.Type = 11, barracks.Class = "building", barracks.Owner = 1001;
  }
  // The period of 30 days is what the limit sentences quote for an item that brings no "days" of
  // its own.
  void hold(std::vector<json> items) { rec = json{{"period_days", 30}, {"items", std::move(items)}}; }
  // Leaves floor, place and queue at their defaults: nothing runs ahead of the job and there is no
  // training queue. Tests that need a job ahead set floor afterwards.
  speedupAsk build(int64_t left) {
    speedupAsk a;
    a.kind = "build", a.seconds = left, a.entity = site.ID, a.text = "construction of the Windmill";
    return a;
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> l;
    for (const auto& b : s->dlg->buttons) l.push_back(b.label);
    return l;
  }
  // The cursor is put outside the picture so that no button is drawn as hovered in the shot.
  void dialogShot(const std::string& name) {
    frame(-100, -100, false, [&] { s->drawDialog(g, img); });
    shot(img, name);
  }
  // One frame of a side-panel cursor at (20, 40), 280 wide.
  void column(int x, int y, bool click, const std::function<void(panel&)>& rows) {
    // The rows are drawn and clicked in the same frame, so the click must land where the row is
    // laid out in this very call. The first row starts at y 40, and its button spans x 270 to 300
    // and y 40 to 64.
    frame(x, y, click, [&] {
      panel p;
      p.s = &*s, p.dst = img, p.clip = {20, 20, 280, 600}, p.x = 20, p.w = 280, p.y = 40, p.me = me;
      rows(p);
    });
  }
};

// Three ways to write one size. The sentence form takes the largest single unit that divides
// evenly, so 5400 is 90 minutes and 3661 stays in seconds. The name and the label split the size
// into units and drop the zero ones, and the name keeps its units in the singular.
TEST(speedupWords, SizesInWordsAndNames) {
  struct row {
    int64_t secs;
    const char *words, *name, *label;
  } rows[] = {{60, "1 minute", "1 Minute", "1m"},       {90, "90 seconds", "1 Minute 30 Second", "1m30s"},
              {7200, "2 hours", "2 Hour", "2h"},        {5400, "90 minutes", "1 Hour 30 Minute", "1h30m"},
              {0, "0 seconds", "0 Second", "0s"},       {3661, "3661 seconds", "1 Hour 1 Minute 1 Second", "1h1m1s"}};
  for (const row& r : rows) {
    EXPECT_EQ(inv::speedupSeconds(r.secs), r.words) << r.secs;
    EXPECT_EQ(speedupSizeName(r.secs), r.name) << r.secs;
    EXPECT_EQ(speedupShortLabel(r.secs), r.label) << r.secs;
  }
}

// The speed in the note is the item's own size over its effect: 3600 / 1800 gives 2x and 3600 /
// 2400 gives 1.5x.
TEST(speedupWorld, AnAdjustedItemIsNamedByWhatItDoesHere) {
  const json fast = general("speedup_1h", 60, 2, 1800);
  EXPECT_EQ(speedupAdjusted(fast), (std::pair<int64_t, bool>{1800, true}));
  EXPECT_EQ(itemShown(fast), "30 Minute Speed-Up");
  EXPECT_EQ(itemShortLabel(fast), "30m");
  EXPECT_NE(worldSpeedNote(fast).find("operates at 2x speed"), std::string::npos) << worldSpeedNote(fast);
  EXPECT_NE(worldSpeedNote(general("speedup_1h", 60, 2, 2400)).find("at 1.5x speed"), std::string::npos);
  // Its own size, no category, or no minutes: the item's own name and label.
  for (const json& plain : {general("speedup_1h", 60, 2, 3600), general("speedup_1h", 60, 2),
                            json{{"id", "speedup_1h"}, {"name", "Speed-up, 1 hour"}, {"effective_seconds", 1800}}}) {
    // An effect equal to the item's own 3600 seconds is no adjustment, and an effect without
    // category and minutes is ignored, so all three items keep the label 1h and get no note.
    EXPECT_FALSE(speedupAdjusted(plain).second) << plain;
    EXPECT_EQ(itemShortLabel(plain), "1h");
    EXPECT_EQ(worldSpeedNote(plain), "");
  }
  // An item that is no speed-up gets an empty label, not a zero size.
  EXPECT_EQ(itemShortLabel(json{{"id", "vision_orb"}}), "");
}

// Each held entry covers one reason to be in or out: the orb shortens no timer, one item is barred
// by a limit of 0, one has a count of 0, and one entry is not even an object. The three that
// remain come back by size, whatever their order in the record.
TEST_F(speedupTest, OnlyUsableSpeedUpsAreOfferedSmallestFirst) {
  json noLimit = general("speedup_30m", 30, 1);
  // Minus one means no limit on uses, so this item must still be offered although its "left" is
  // not positive.
  noLimit["limit"] = -1, noLimit["left"] = -1;
  json world = general("speedup_2h", 120, 4);
  // A limit of 0, unlike -1, bars the item in this world. It is the only held item here that
  // produces a sentence; the one with a count of 0 is passed over silently.
  world["limit"] = 0;
  json none = general("speedup_1m", 1, 0);
  hold({general("speedup_1h", 60, 2), json{{"id", "vision_orb"}, {"count", 3}, {"limit", -1}, {"left", -1},
                                          {"on_map", true}},
        noLimit, world, none, general("speedup_10m", 10, 3), "not an object"});
  std::vector<std::string> ids;
  for (const json& it : speedupItems(*s)) ids.push_back(inv::str(it, "id"));
  EXPECT_EQ(ids, (std::vector<std::string>{"speedup_10m", "speedup_30m", "speedup_1h"}));
  EXPECT_EQ(speedupNotOffered(*s), std::vector<std::string>{"Some speed-ups cannot be used in this world."});

  // Short of minutes is measured against what the item brings a timer
  // forward by in this world: a 60-minute item worth 30 minutes here is short
  // with 20 minutes left, not with 45 (which stops it by its uses alone).
  json shortOf = general("speedup_1h", 60, 1, 1800);
  // 20 minutes are 1200 seconds, less than the 1800 the item is worth here, so the minutes
  // sentence wins even though no uses are left either.
  shortOf["left_minutes"] = 20, shortOf["left"] = 0;
  json noUses = general("speedup_10m", 10, 1);
  noUses["left"] = 0;
  hold({shortOf, noUses, world});
  EXPECT_TRUE(speedupItems(*s).empty());
  // The sentences come in a fixed order of minutes, uses, world, and each appears once however
  // many items share the reason.
  EXPECT_EQ(speedupNotOffered(*s),
            (std::vector<std::string>{
                "The other speed-ups are not offered: not enough minutes are left in your limit.",
                "Some speed-ups are not offered: no uses are left in the limit.",
                "Some speed-ups cannot be used in this world."}));
  // 45 minutes are 2700 seconds, enough for the 1800 the item is worth, so only the missing uses
  // remain as the reason.
  shortOf["left_minutes"] = 45;
  hold({shortOf, world});
  EXPECT_EQ(speedupNotOffered(*s),
            (std::vector<std::string>{"Some speed-ups are not offered: no uses are left in the limit.",
                                      "Some speed-ups cannot be used in this world."}));
}

// Runs the same two rows through each condition for the button: a usable item held, an entity of
// the player's own, time left, and an account without staff roles.
TEST_F(speedupTest, WithoutAUsableItemTheLinesStayPlain) {
  const std::string text = "Researching Steel Saws, 20m 00s left";
  hold({});
  column(-100, -100, false, [&](panel& p) {
    timerRow(*s, p, site, text, colText, "research", 0, 1200, 0, "research of Steel Saws");
    buildSpeedup(*s, p, site, "Windmill", 1200);
  });
  EXPECT_FALSE(shown("Speed up"));
  // The request has to come before the check for items. If it came after, an inventory that was
  // never loaded would look empty and would never be asked for.
  EXPECT_GE(ticks, 1) << "the inventory is asked for before the offer";
  // With an item: the button; for someone else's entity, staff or no time left: none.
  hold({general("speedup_10m", 10, 3)});
  game::Entity theirs = site;
  theirs.Owner = 77;
  for (auto [e, left] : {std::pair{theirs, int64_t(1200)}, std::pair{site, int64_t(0)}}) {
    // Noted labels are cleared before each frame so that shown() answers for that frame alone.
    kit.noted.clear();
    column(-100, -100, false, [&](panel& p) {
      timerRow(*s, p, e, text, colText, "research", 0, left, 0, "research of Steel Saws");
      buildSpeedup(*s, p, e, "Windmill", left);
    });
    EXPECT_FALSE(shown("Speed up")) << e.Owner << " " << left;
  }
  // A level above 0 in one world is enough to count as staff; the super admin flag is not needed.
  g.me.Roles.Worlds["w9"] = 1;
  kit.noted.clear();
  column(-100, -100, false, [&](panel& p) { buildSpeedup(*s, p, site, "Windmill", 1200); });
  EXPECT_FALSE(shown("Speed up")) << "never for staff";
  g.me.Roles.Worlds.clear();
  kit.noted.clear();
  column(-100, -100, false, [&](panel& p) {
    timerRow(*s, p, site, text, colText, "research", 0, 1200, 0, "research of Steel Saws");
    buildSpeedup(*s, p, site, "Windmill", 1200);
  });
  ASSERT_TRUE(shown("Speed up"));
  // Both rows note their button under the same label and the later one stands. The first row takes
  // y 40 to 68, so the second button sits at y 68, and its left edge is 20 + 280 - 30 = 270.
  testing::expectRect(kit.noted["Speed up"], rect{270, 68, 30, 24});
  shot(img, "timer-row");
  // One usable item: the press goes straight to its confirmation.
  column(280, 75, true, [&](panel& p) { buildSpeedup(*s, p, site, "Windmill", 1200); });
  // Here the timer row is the first row, so y 52 falls within its button, and the dialog that
  // follows speaks of the research.
  column(280, 52, true, [&](panel& p) {
    timerRow(*s, p, site, text, colText, "research", 0, 1200, 0, "research of Steel Saws");
  });
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Use a Speed-up, 10 minutes?");
  EXPECT_EQ(s->dlg->lines[0], "Bring the research of Steel Saws forward by 10 minutes?");
}

// With two usable items the chooser comes first. The item barred in this world gets no button and
// is explained in a line instead.
TEST_F(speedupTest, ThePlayerChoosesAmongSeveral) {
  json world = general("speedup_2h", 120, 4);
  world["limit"] = 0;
  hold({general("speedup_1h", 60, 1200), general("speedup_10m", 10, 3), world});
  askSpeedup(*s, build(3600));
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Which speed-up?");
  EXPECT_EQ(s->dlg->lines, (std::vector<std::string>{"construction of the Windmill",
                                                     "Some speed-ups cannot be used in this world."}));
  // Smallest first although the larger one is held first, and the count is written with a
  // thousands separator.
  EXPECT_EQ(labels(), (std::vector<std::string>{"Speed-up, 10 minutes (3 left)", "Speed-up, 60 minutes (1,200 left)",
                                                "Cancel"}));
  dialogShot("speedup-choose");
  press("Speed-up, 10 minutes (3 left)");
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->title, "Use a Speed-up, 10 minutes?");
  // Nothing is left to take off: no dialog at all.
  s->dlg.reset();
  // The floor equals the time left, so 600 - 600 leaves nothing to gain and askSpeedup returns
  // before it builds a dialog.
  speedupAsk done = build(600);
  done.floor = 600;
  askSpeedup(*s, done);
  EXPECT_FALSE(s->dlg);
}

// The item is worth 3600 seconds and the job has 1200 left, so 2400 seconds, or 40 minutes, go to
// waste. One of the two items remains, and the minutes limit falls from 450 by the item's 60 to
// 390.
TEST_F(speedupTest, AnItemBiggerThanTheTimerOffersTheRest) {
  hold({general("speedup_1h", 60, 2)});
  confirmSpeedup(*s, general("speedup_1h", 60, 2), build(1200));
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->lines, (std::vector<std::string>{
                               "Bring the construction of the Windmill forward by 1 hour?",
                               "It will be completed now. It has only 20m 00s left, so 40m 00s of the speed-up is "
                               "wasted.",
                               "Speed-up, 60 minutes you will have left: 1.",
                               "After this one you can use 390 more minutes in the next 30 days.",
                               "",
                               "40m 00s are left over. Use them on the other buildings of yours that are being built "
                               "or upgraded, in any village, the one that finishes soonest first?"}));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Yes, use the rest", "No, lose the rest", "Cancel"}));
  dialogShot("speedup-leftover");
  press("Yes, use the rest");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].op, "item_use");
  // "n" is the place in a queue and stays 0 for a construction. "spill" is what asks for the
  // leftover to go to the other buildings.
  EXPECT_EQ(out[0].fields, (json{{"item", "speedup_1h"}, {"on_spot", true}, {"entity", 5301}, {"kind", "build"},
                                 {"n", 0}, {"spill", true}}));
  answer(out[0].id, {{"items", json::array()}, {"period_days", 30}});
  // The job had less time left than the item is worth, so the notice says it is complete and names
  // no amount.
  EXPECT_EQ(s->toast.text, "Done: it is complete.");
  EXPECT_EQ(marks, std::vector<bool>{true});
  EXPECT_EQ(stale, std::vector<int64_t>{5301});
  EXPECT_EQ(rec, (json{{"items", json::array()}, {"period_days", 30}})) << "the reply is the inventory";

  // The item is passed in directly, so the dialog opens even though the reply above has just
  // emptied the record.
  confirmSpeedup(*s, general("speedup_1h", 60, 2), build(1200));
  press("No, lose the rest");
  ASSERT_EQ(out.size(), 2u);
  // Declining the rest leaves the key out altogether; it is not sent as false.
  EXPECT_FALSE(out[1].fields.contains("spill"));
  // A refusal: its sentence, the inventory asked for at once, the queue read again.
  answer(out[1].id, {}, "limit_reached");
  EXPECT_TRUE(s->toast.bad);
  EXPECT_EQ(marks, (std::vector<bool>{true, false}));
  EXPECT_EQ(stale, (std::vector<int64_t>{5301, 5301}));
}

// A 600-second item against four timers. From 3600 it leaves 3000. From 600 it fits exactly, with
// no waste. At 1800 with a floor of 1500 only 300 can be gained, so 300 are wasted and 1500
// remain. From 300 it finishes the job with 300 over.
TEST_F(speedupTest, TheEffectLineFollowsTheTimeLeft) {
  struct row {
    int64_t left, floor;
    const char* effect;
    bool offer;
  } rows[] = {
      {3600, 0, "It will have 50m 00s left.", false},
      {600, 0, "It will be completed now.", false},
      {1800, 1500, "The job ahead of it must finish first, so it can only be brought forward by 5m 00s; 5m 00s of the "
                   "speed-up is wasted. It will have 25m 00s left.",
       false},
      {300, 0, "It will be completed now. It has only 5m 00s left, so 5m 00s of the speed-up is wasted.", true},
  };
  hold({general("speedup_10m", 10, 3)});
  for (const row& r : rows) {
    speedupAsk a = build(r.left);
    a.floor = r.floor;
    confirmSpeedup(*s, general("speedup_10m", 10, 3), a);
    ASSERT_TRUE(s->dlg);
    EXPECT_EQ(s->dlg->lines[1], r.effect);
    // Three buttons mean the leftover is offered. That needs both a surplus and a floor of 0, so
    // the row with a job ahead keeps two buttons although part of the item is wasted.
    EXPECT_EQ(labels().size(), r.offer ? 3u : 2u) << r.left;
  }
  confirmSpeedup(*s, general("speedup_10m", 10, 3), build(3600));
  dialogShot("speedup-wasted");
  press("Speed up");
  answer(out.back().id, json::object());
  EXPECT_EQ(s->toast.text, "Brought forward by 10 minutes.");
}

// A training queue is measured to the end of its last job, not by the front job's seconds, and the
// rest may move on only when every job in it trains workers.
TEST_F(speedupTest, TrainingTakesTimeOffTheFrontOfTheQueue) {
  hold({general("speedup_1h", 60, 2)});
  speedupAsk a;
  a.kind = "train", a.seconds = 600, a.entity = barracks.ID, a.text = "Training queue of the building";
  // The front job ends in 600 seconds and the last in 900. The single "unit" entry makes the whole
  // queue count as troops, so no leftover is offered.
  a.queue = {{"unit", 50, nowMs + 600000}, {"worker", 1, nowMs + 900000}};
  confirmSpeedup(*s, general("speedup_1h", 60, 2), a);
  ASSERT_TRUE(s->dlg);
  EXPECT_EQ(s->dlg->lines[1], "The time comes off the front of the queue, job after job; what is left over is lost, "
                              "troops stay in their building.");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Speed up", "Cancel"})) << "troops never spill";
  dialogShot("speedup-train");
  press("Speed up");
  answer(out.back().id, json::object());
  // Only 15 minutes were in the queue: the notice names those, not the hour.
  EXPECT_EQ(s->toast.text, "Brought forward by 15 minutes.");

  // Workers only: the rest is measured against the queue's last job.
  a.queue = {{"worker", 1, nowMs + 600000}, {"worker", 2, nowMs + 1200000}};
  // The finish times are points on one clock and not durations to add up, so the queue has 1200
  // seconds left and not 1800. The hour then leaves 3600 - 1200 = 2400 seconds over.
  EXPECT_EQ(workerQueueLeft(*s, a.queue), (std::pair<bool, int64_t>{true, 1200}));
  confirmSpeedup(*s, general("speedup_1h", 60, 2), a);
  EXPECT_EQ(s->dlg->lines[1], "The time comes off the front of the queue, job after job.");
  EXPECT_EQ(s->dlg->lines.back(), "40m 00s are left over. Use them on the other worker training of yours, in any "
                                  "village, the queue that finishes soonest first?");
  // An empty queue does not count as a worker queue, so it can never lead to an offer of the rest.
  EXPECT_EQ(workerQueueLeft(*s, {}), (std::pair<bool, int64_t>{false, 0}));
}

// The limit sentence is the fourth line in each case. Its wording depends on whether the item has
// no limit, a number of uses or a number of minutes.
TEST_F(speedupTest, LimitLinesAndAFastWorldsNames) {
  json free = json{{"id", "speedup_30m"}, {"name", "Speed-up, 30 minutes"}, {"count", 1}, {"limit", -1},
                   {"left", -1},          {"left_minutes", -1},             {"on_map", true}};
  json world = general("speedup_2h", 120, 4);
  world["limit"] = 0;
  hold({free, world});
  confirmSpeedup(*s, free, build(7200));
  EXPECT_EQ(s->dlg->lines[3], "There is no limit on how many you can use.");
  // When no leftover is offered, the sentences about items that cannot be used close the dialog.
  EXPECT_EQ(s->dlg->lines.back(), "Some speed-ups cannot be used in this world.");
  dialogShot("speedup-not-offered");

  // The item's own 7 days take precedence over the record's 30, and this use is already taken off:
  // 4 - 1 = 3.
  json counted = json{{"id", "speedup_10m"}, {"name", "Speed-up, 10 minutes"}, {"count", 3}, {"limit", 4},
                      {"left", 4},          {"days", 7},                      {"on_map", true}};
  confirmSpeedup(*s, counted, build(7200));
  EXPECT_EQ(s->dlg->lines[3], "After this one you can use 3 more in the next 7 days.");

  // A fast world's item counts at its own size against the minutes limit.
  const json fast = general("speedup_1h", 60, 2, 1800);
  hold({fast});
  confirmSpeedup(*s, fast, build(7200));
  EXPECT_EQ(s->dlg->title, "Use a 30 Minute Speed-Up?");
  EXPECT_EQ(s->dlg->lines[0], "Bring the construction of the Windmill forward by 30 minutes?");
  // The count is followed by the item's own size, since its shown name gives only what it does in
  // this world.
  EXPECT_EQ(s->dlg->lines[2], "30 Minute Speed-Ups you will have left: 1 (1 Hour at normal speed).");
  // 450 - 60 = 390: the limit is charged the item's own 60 minutes although the timer moves by
  // only 30.
  EXPECT_EQ(s->dlg->lines[3], "After this one you can use 390 more minutes in the next 30 days.");
  dialogShot("speedup-adjusted");
}

}  // namespace
}  // namespace qm::desk
