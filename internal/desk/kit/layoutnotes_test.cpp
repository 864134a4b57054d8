/*
 * Checks the layout notes from both ends: hand-built notes go through layoutFaults and only the
 * number of sentences is compared, then real kit calls fill a list through the global layoutNotes
 * pointer. The small builders give each note its kind and, unless a text names its own, the whole
 * screen as clip. The second test has to point layoutNotes at its list before drawing and unset it
 * before checking.
 */
#include "internal/desk/kit/layoutnotes.h"

#include <gtest/gtest.h>

#include "internal/desk/kit/testing.h"

namespace qm::desk {
namespace {

const rect kLayoutScreen{0, 0, 800, 600};

layoutNote textNote(const char* s, rect box, rect clip = kLayoutScreen) { return {layoutNote::text, box, clip, s}; }
layoutNote widgetNote(rect box) { return {layoutNote::widget, box, kLayoutScreen, "widget"}; }
layoutNote pictureNote(rect box) { return {layoutNote::picture, box, kLayoutScreen, "picture"}; }
// Takes the note by value, so the flag is set on a copy. Two notes are compared only when their
// map flags are equal.
layoutNote onMap(layoutNote n) {
  n.map = true;
  return n;
}

// The slack is 1.5 pixels: boxes spanning 10..60 and 59..109 share one pixel and pass, while
// 10..60 and 50..100 share ten and count. In the water badge row the number lies inside the first
// badge, which is no fault, but the second badge crosses both the first badge and the number,
// hence 2.
TEST(layoutFaults, NamesCollisionsAndCutTextsButNotWhatIsMeantToNest) {
  struct tc {
    const char* name;
    std::vector<layoutNote> notes;
    size_t faults;
  } cases[] = {
      {"two texts side by side", {textNote("Canals", {10, 10, 50, 11}), textNote("Backfill", {62, 10, 50, 11})}, 0},
      {"two texts running into each other", {textNote("Canals", {10, 10, 50, 11}), textNote("Backfill", {50, 10, 50, 11})}, 1},
      {"a shadow one pixel off", {textNote("QUESTS", {10, 10, 50, 11}), textNote("QUESTS", {11, 11, 50, 11})}, 0},
      {"touching by a pixel of anti-aliasing", {textNote("a", {10, 10, 50, 11}), textNote("b", {59, 10, 50, 11})}, 0},
      {"a label inside its button", {widgetNote({0, 0, 100, 30}), textNote("Send", {30, 10, 40, 11})}, 0},
      {"a button over half a heading", {textNote("QUESTS", {10, 10, 60, 11}), widgetNote({40, 0, 40, 30})}, 1},
      {"a badge over a text", {textNote("Build 2 buildings", {10, 10, 120, 11}), pictureNote({100, 5, 20, 20})}, 1},
      {"a caption on a tile's picture", {pictureNote({100, 5, 40, 40}), textNote("House", {105, 35, 30, 7})}, 0},
      {"a badge beside a text", {textNote("Build 2 buildings", {10, 10, 120, 11}), pictureNote({132, 5, 20, 20})}, 0},
      {"two pictures may stack", {pictureNote({0, 0, 20, 20}), pictureNote({10, 10, 20, 20})}, 0},
      {"a button inside a window's widget", {widgetNote({0, 0, 300, 300}), widgetNote({10, 10, 50, 20})}, 0},
      {"two windows' widgets crossing", {widgetNote({0, 0, 300, 300}), widgetNote({280, 280, 50, 50})}, 1},
      {"a window in front of the chrome it covers",
       {textNote("Global", {10, 10, 50, 11}), {layoutNote::cover, {0, 0, 300, 300}, kLayoutScreen, "window"},
        widgetNote({5, 5, 200, 40})},
       0},
      {"a toast is no window", {widgetNote({10, 10, 60, 30}), widgetNote({40, 20, 300, 40})}, 1},
      {"a text cut at its clip's right edge", {textNote("Aldermoor Keep (120, 85)", {10, 10, 150, 11}, {0, 0, 120, 30})}, 1},
      {"a text that fits its clip", {textNote("Aldermoor Keep", {10, 10, 100, 11}, {0, 0, 120, 30})}, 0},
      // A list scrolled under its clip hides rows above and below: no fault,
      // and the hidden part does not collide with what lies outside the list.
      {"a row scrolled below its clip",
       {textNote("row 9", {10, 110, 40, 11}, {0, 0, 120, 100}), textNote("Close", {10, 110, 40, 11})}, 0},
      // A cell's markers meet each other, never the windows over the map.
      {"a water badge over a node count",
       {onMap(widgetNote({100, 100, 25, 25})), onMap(textNote("+2", {110, 113, 12, 8})),
        onMap(widgetNote({98, 118, 30, 16}))},
       2},
      {"a marker under the quest panel", {onMap(textNote("+2", {110, 113, 12, 8})), widgetNote({0, 0, 300, 300})}, 0},
      {"a marker half off the map", {onMap(textNote("+25%", {110, 113, 30, 8}, {0, 0, 120, 300}))}, 0},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the row's name tells which one
  // failed.
  for (const tc& c : cases) EXPECT_EQ(layoutFaults(c.notes).size(), c.faults) << c.name;
}

using layoutNotesKit = testing::kitTest;

TEST_F(layoutNotesKit, TheKitFilesTextsAndWidgetsButNotMapSpace) {
  std::vector<layoutNote> notes;
  layoutNotes = &notes;
  Image img = Image::create(200, 100);
  // The clip is 60 pixels wide and the text starts at 10, so it is bound to run past the right
  // edge.
  Image clip = subImg(img, {0, 0, 60, 100});
  drawText(clip, "Researching Masonry", 10, 10, 14, colText);
  // Called for the note it files; the answer does not matter here.
  clicked({5, 50, 40, 20});
  int w = 200, h = 100;
  // Map space without asMapMarks: noteLayout returns early, so the list stays at two notes.
  withMapSpace(w, h, 200, 100, [&] { drawText(img, "map label", 10, 80, 14, colText); });
  // Unset before the first ASSERT, which leaves the function on failure and would otherwise keep
  // the global pointing at a destroyed vector.
  layoutNotes = nullptr;
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].kind, layoutNote::text);
  EXPECT_EQ(notes[0].what, "Researching Masonry");
  testing::expectRect(notes[0].clip, {0, 0, 60, 100});
  // The noted box is the text's full extent, not cut to the clip; otherwise layoutFaults could not
  // see the overrun.
  EXPECT_GT(notes[0].box.w, 60);
  EXPECT_EQ(notes[1].kind, layoutNote::widget);
  EXPECT_EQ(layoutFaults(notes).size(), 1u) << "the text runs past its clip";

  // A cell's markers are noted in map space, as map content.
  notes.clear();
  layoutNotes = &notes;
  withMapSpace(w, h, 200, 100, [&] {
    // Lives until the lambda returns, so the drawing below it is noted with map set.
    asMapMarks marks;
    drawText(img, "+25%", 10, 80, 14, colText);
  });
  layoutNotes = nullptr;
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].map);
  EXPECT_EQ(notes[0].what, "+25%");
}

}  // namespace
}  // namespace qm::desk
