// The pane's table (a heading band and rows of cells holding text, buttons,
// links, marks, badges and a speed-up button, reporting which row and cell
// was clicked) and the pane's chart of time series (pane::table,
// pane::chart in state.h). Both flow in the pane's rows and are culled
// outside its rectangle.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/desk/kit/kit.h"
#include "internal/desk/kit/badges.h"

namespace qm::desk {

// One cell of a row.
struct cell {
  std::string t;
  std::optional<RGBA> c;  // none: colText
  bool btn = false;       // a button showing t
  bool link = false;      // a link showing t
  std::string kind;       // button kind: "", "good" or "danger"
  bool warn = false;      // a warning triangle before the text
  bool up = false;        // an upgrade arrow before the text
  int fold = 0;           // fold mark: 0 none, 2 folded, other values open
  bool speed = false;     // a speed-up button at the cell's right end
  nameStyle badge;        // a player's badges before the text
};

// One row.
struct trow {
  std::vector<cell> cells;  // one per column; extra cells are ignored
  bool sel = false;
  bool hot = false;
  bool span = false;   // the first cell spans the whole width
  bool fresh = false;  // the attention wash
  bool band = false;   // a group heading
  std::optional<RGBA> tint;
  bool alt = false;
  bool gap = false;    // only empty space of its height
  double h = 0;        // wanted height of a one-line row (0: 30)
};

// What the table's click hit: (−1, −1) nothing; col −1 the row itself.
struct tableClick {
  int row = -1;
  int col = -1;
};

struct chartSeries {
  std::string name;
  std::vector<double> values;  // one per time point
  std::optional<RGBA> c;       // none: gold for the first series, the bad colour after
};

// Once per frame (endFrame): kept chart pictures unshown for a while are
// let go, and the layer they live in with the last of them.
void endChartFrame();
// Off: every chart is drawn anew each frame, as before they were kept (what
// is kept stays for when they are kept again); for tests and benchmarks.
void setKeptCharts(bool on);
// Lets every kept chart picture go.
void dropKeptCharts();
// How many times a chart has been painted into the kept pictures so far.
int64_t keptChartPaints();

// Room before a cell's text for its badges or mark.
double leadWidth(const cell& c);
// Column widths of the narrow (touch) form for a table of width: the
// columns' needs with the rest shared by the fractions, or, when they do
// not fit, every need cut to a common cap.
std::vector<double> tableWidths(const std::vector<std::string>& headings, const std::vector<double>& fractions,
                                const std::vector<trow>& rows, double width);
// The lines with every one wider than width cut into pieces that fit (a
// piece holds at least one character).
std::vector<std::string> breakLong(const std::vector<std::string>& lines, double size, double width);

}  // namespace qm::desk
