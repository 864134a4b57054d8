/*
 * Checks that the editor's stage list, the kit's widgets and the three output forms stay in step.
 * The first tests call the editor's methods directly and compare the list with the widgets or the
 * forms; the last one draws real frames, types into a box and clicks a button. Widget keys are the
 * editor's prefix plus the stage's index, so each test can look its widgets up by name.
 */
#include "internal/desk/console/frame/access.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

using nlohmann::json;

class accessEditorTest : public testing::kitTest {};

TEST_F(accessEditorTest, NewStagesStartAtSevenAndStepDownToOne) {
  accessEditor e{.prefix = "w.a"};
  e.addStage();
  e.addStage();
  ASSERT_EQ(e.phases.size(), 2u);
  EXPECT_EQ(e.phases[0].level, "7");
  EXPECT_EQ(e.phases[0].hours, "12");
  EXPECT_EQ(e.phases[1].level, "6");
  // The kit's widgets follow the list.
  EXPECT_EQ(kit.choice("w.a.lv1"), "6");
  EXPECT_EQ(kit.value("w.a.h1"), "12");
  // Changed in the list alone, without a push: the next stage is worked out from the list, and 1 -
  // 1 = 0 is raised to 1.
  e.phases[1].level = "1";
  e.addStage();
  EXPECT_EQ(e.phases[2].level, "1");
  EXPECT_EQ(e.schedule(), "7:12,1:12,1:12");
}

TEST_F(accessEditorTest, TheThreeFormsOfASchedule) {
  struct Case {
    std::vector<accPhase> phases;
    std::string end;
    std::string words, schedule;
    json policy;
  };
  for (const auto& c : {
           Case{{}, "0", "open to all players.", "", {{"min_level", 0}, {"phases", json::array()}}},
           Case{{}, "3", "premium 3+ only.", "", {{"min_level", 3}, {"phases", json::array()}}},
           Case{{{"7", "12"}, {"4", " 1 "}},
                "0",
                "premium 7+ for 12 hours, then premium 4+ for 1 hour, then open to all players.",
                "7:12,4:1",
                {{"min_level", 0},
                 {"phases", {{{"min_level", 7}, {"hours", 12}}, {{"min_level", 4}, {"hours", 1}}}}}},
           // Hours that are no whole number count as 0 everywhere.
           Case{{{"5", "ten"}, {"2", "1.5"}},
                "1",
                "premium 5+ for 0 hours, then premium 2+ for 0 hours, then premium 1+ only.",
                "5:0,2:0",
                {{"min_level", 1},
                 {"phases", {{{"min_level", 5}, {"hours", 0}}, {{"min_level", 2}, {"hours", 0}}}}}},
       }) {
    // Nothing is pushed to the kit here, so the forms must come from the editor's own fields. The
    // padded hours " 1 " show that the text is trimmed before it is read, and that one hour is
    // written in the singular.
    accessEditor e{.prefix = "nw.acc", .level = c.end, .phases = c.phases};
    SCOPED_TRACE(c.words);
    EXPECT_EQ(e.words(), c.words);
    EXPECT_EQ(e.schedule(), c.schedule);
    EXPECT_EQ(e.policy(), c.policy);
  }
}

TEST_F(accessEditorTest, SetFillsTheKitAndRemovingShiftsTheRest) {
  accessEditor e{.prefix = "sc.acc"};
  // The second stage has no hours and the third has its keys in another order; neither may disturb
  // the rest.
  e.set(2, json::parse(R"([{"min_level": 9, "hours": 6}, {"min_level": 5}, {"hours": 24, "min_level": 3}])"));
  EXPECT_EQ(e.level, "2");
  EXPECT_EQ(kit.choice("sc.acc.end"), "2");
  ASSERT_EQ(e.phases.size(), 3u);
  EXPECT_EQ(e.phases[1].hours, "0");  // a missing value reads 0
  e.removeStage(0);
  ASSERT_EQ(e.phases.size(), 2u);
  // The stage that was second now sits at index 0, so its values must have moved to the widgets of
  // that index.
  EXPECT_EQ(kit.choice("sc.acc.lv0"), "5");
  EXPECT_EQ(kit.value("sc.acc.h0"), "0");
  EXPECT_EQ(kit.choice("sc.acc.lv1"), "3");
  EXPECT_EQ(kit.value("sc.acc.h1"), "24");
}

// The drawn editor reads its widgets back: a typed hours value and a click
// on Remove reach the schedule.
TEST_F(accessEditorTest, TheDrawnEditorReadsItsWidgets) {
  accessEditor e{.prefix = "w.a"};
  e.set(0, json::parse(R"([{"min_level": 7, "hours": 12}, {"min_level": 4, "hours": 12}, {"min_level": 1, "hours": 24}])"));
  // Set before the first frame, because the click below finds the Remove button through kit.noted.
  kit.recording = true;
  auto frame = [&] {
    Image dst = canvas(900, 420);
    pane p = beginPane(dst, "w.a.pane", {0, 0, 900, 420});
    e.draw(p);
    p.end();
    endFrame();
    return dst;
  };
  frame();
  // The typed text reaches the schedule only through the next drawn frame, which also trims it to
  // 30.
  kit.setValue("w.a.h2", " 30 ");
  frame();
  EXPECT_EQ(e.schedule(), "7:12,4:12,1:30");
  // The place noted in the last frame; 4 pixels in from the corner lies inside the button.
  rect rm = kit.noted["w.a.remove0"];
  clickAt(int(rm.x + 4), int(rm.y + 4));
  // The click is handled while this frame is drawn. The first stage goes, and the typed 30 must
  // move along with its stage.
  frame();
  EXPECT_EQ(e.schedule(), "4:12,1:30");
  // An emptied hours box says what it takes.
  kit.setValue("w.a.h0", "");
  frame();
  EXPECT_EQ(kit.fields["w.a.h0"].hint, "hours");
  Image shot = frame();
  testing::saveShot(shot, "console/frame/access");
}

}  // namespace
}  // namespace qm::desk
