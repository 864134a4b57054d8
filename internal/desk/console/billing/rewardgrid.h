// The reward grid of the Member rewards tab: the order of the items (speed-
// ups first by their length, then the rest by name), one card's layout of
// number cells, and the cell itself, drawn at a place of its own inside a
// pane with the kit's text field of its id.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/desk/kit/state.h"

namespace qm::desk {

// One cell of a card: its kit field id, the words above it and its limit.
struct rgField {
  std::string id;
  std::string caption;
  int max = 0;
};

// The character limits of the cells: the QMC amount and an item's count.
inline constexpr int kRewardQmcLimit = 6;
inline constexpr int kRewardItemLimit = 4;

// A speed-up's length from its name: a whole number above 0, a blank and
// "hour"/"hours" or "minute"/"minutes" in any case (anything after the unit
// is ignored). The second member is false (0 minutes) for any other name.
std::pair<long long, bool> speedUpMinutes(std::string_view name);
// Whether item a comes before item b: speed-ups first, shorter ones first;
// then the others in byte order. Equal speed-ups tie.
bool itemOrderLess(std::string_view a, std::string_view b);

// How a card lays out n cells on a card w wide: cols columns fit, rows rows,
// perRow cells in each row (as even as possible; the last may hold fewer).
struct gridShape {
  int cols = 1;
  int rows = 0;
  int perRow = 0;
};
gridShape gridLayout(double w, int n);
// The card's height for its rows of cells.
double gridCardHeight(int rows);

// One number cell at (x, y) in screen space inside p, outside the pane's
// row flow: the caption's first two lines above a box at y + 32 that a
// click focuses; it joins the Tab order while it shows. The field is made
// with limit when missing.
field& gridInputAt(pane& p, const std::string& id, std::string_view caption, int limit, double x, double y,
                   double w, double h);

}  // namespace qm::desk
