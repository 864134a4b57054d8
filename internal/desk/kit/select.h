// Drop-downs: a head that shows the current choice with a small triangle
// and, while open, a list of rows below or above it. The pane form
// (pane::dropdownIcons, syncDrop) keeps its choice in the kit by id and
// queues its open list on dropOverlays, which the frame loop paints after
// the whole scene; the free-standing form (selectBox, dropBar) sits at a
// rectangle of the caller's and hands the painting of its list back as a
// function. Clicks and the wheel only; no keyboard control.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct pane;

// One choice: the value stored or sent, and the label shown.
struct opt {
  std::string v;
  std::string t;
};

// The geometry of an open list for one frame.
struct flatList {
  rect r;          // the list in logical pixels
  double rowH = 0;
  int first = 0;   // first visible row
  int n = 0;       // visible rows
  int total = 0;   // all choices
};

// The first visible row of each drop-down, kept for the run.
inline std::unordered_map<std::string, int> dropScrollN;
// Painters of the open pane lists, queued during the frame in drawing order.
inline std::vector<std::function<void(Image&)>> dropOverlays;
// Some drop-down was open during this frame.
inline bool dropSeen = false;
// The logical screen size of this frame (0 when unknown); set by the frame
// loop before the scene draws, so a list near the bottom can open upward.
struct dropScreenSize {
  double w = 0, h = 0;
};
inline dropScreenSize dropScreen;

// Closes every open drop-down; true when one was open. An Escape closes an
// open list before anything else (the kit's update does it and takes the
// key), and the shell closes them all when the scene changes, so no list is
// still open the next time its screen appears.
bool closeDropDowns();

struct selectResult {
  int value = -1;
  bool changed = false;
  flatList fl;
};
// The shared logic of one frame of a drop-down with its head at head:
// geometry, the wheel over the list, and a pending click on the list (it
// picks a row and is cleared) or elsewhere (it closes the list and stays
// for whatever lies under it). value is cur unless a row was picked.
selectResult flatSelectClick(const std::string& id, rect head, const std::vector<std::string>& labels,
                             double iconW, int cur);

// The triangle: five one-pixel rows of widths 9, 7, 5, 3, 1 from (x, y).
void caret(Image& dst, double x, double y, bool up);
// The head with its label (shortened to fit), picture (or null) and triangle.
void paintFlatHead(Image& dst, rect r, std::string_view label, const Image* icon, bool open);
// The open list's visible rows, the current one in gold, and its scroll
// bar when not every row is shown. icons may be empty or hold null pictures.
void paintFlatList(Image& dst, const flatList& fl, const std::vector<std::string>& labels,
                   const std::vector<Image>& icons, int cur);

struct selectBoxResult {
  int value = -1;
  bool changed = false;
  // Paints the open list; call it after everything else of the caller's
  // area. Paints nothing when the list is closed by then.
  std::function<void()> overlay;
};
// A free-standing select box at r over labels with cur as the current index.
selectBoxResult selectBox(Image& dst, const std::string& id, rect r, const std::vector<std::string>& labels,
                          int cur);

struct dropBarResult {
  std::string value;
  bool changed = false;  // a row was picked whose value differs from cur
  std::function<void()> overlay;
};
// selectBox over the options' labels with cur's option as the current one.
dropBarResult dropBar(Image& dst, const std::string& id, rect r, const std::vector<opt>& opts,
                      const std::string& cur);

struct dropResult {
  std::string value;
  bool changed = false;
};
// A pane drop-down without icons whose choice is the caller's cur at every
// call; changed only when the picked value differs from cur.
dropResult syncDrop(pane& p, const std::string& id, std::string_view caption, const std::vector<opt>& opts,
                    const std::string& cur);

// The frame loop's step after the scene: paints the queued lists in order
// onto target and empties the queue; forgets the open drop-down when none
// was seen this frame.
void runDropOverlays(Image& target);

}  // namespace qm::desk
