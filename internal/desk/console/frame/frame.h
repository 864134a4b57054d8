// The console frame's parts that tests and the area rooms use: the labels
// and widths of the top menu, the counts of the alert list, the layout
// numbers of both top bars, the alert bar, the pop-up window and the
// list-and-detail view.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "internal/desk/console/frame/console.h"

namespace qm::desk {

// The index in adminTop of the group (or page entry) that holds tab t (tabs
// 2 and 8 count as 1); -1 when none.
int groupOf(int t);
// The number of bans waiting for a decision: the "count" of every
// "ban_waiting" alert, summed.
int bansWaiting(const adminScene& s);
// The label of tab t in the menus, with its count ("Bans (3)", "Alerts (2)").
std::string tabLabel(const adminScene& s, int t);
// The text of top-menu entry i for the current tab.
std::string topLabel(const adminScene& s, int i);
// Its width with the extra width pad.
double topButtonWidth(const adminScene& s, int i, double pad);
// Whether top-menu entry i carries a red dot.
bool adminTopDot(const adminScene& s, int i);
// The extra width of every top button for window width W.
double tabPad(const adminScene& s, double W);
// The number of rows of top buttons for W and the extra width to use.
struct tabRowsResult {
  int rows = 1;
  double pad = 0;
};
tabRowsResult tabRows(const adminScene& s, double W);

// The drop-down mark, the ban icon.
void drawArrow(Image& dst, RGBA c, rect r);
void drawBanIcon(Image& dst, RGBA c, rect r);

// The alert bar: its row text of an alert, and its height (0 without
// alerts) for window width W.
std::string alertRowText(const nlohmann::json& a);
double alertBarHeight(const adminScene& s, double W);

// The pop-up window's rectangle on a W x H window.
rect popupRect(double W, double H);
// The window's frame over a W x H console (backdrop, panel, title band,
// title, "Close"); returns its content pane's rectangle, or none when its
// Close button was clicked.
std::optional<rect> popupFrame(Image& dst, double W, double H, const std::string& title);

// Whether Escape went down in this frame; taking the focus from the
// focused field (false when none had it).
bool escapePressed();
bool blurField();

// The list-and-detail view: where the list and the page go and which of
// them to draw (both from 900 px of roomW, else one with a back button).
struct splitResult {
  rect list, page;
  bool showList = false, showPage = false;
};
splitResult splitView(adminScene& s, Image& dst, bool chosen, const std::string& backLabel,
                      const std::function<void()>& back, rect area, double lw);

// Where the status line begins on g's window: right of the version corner.
double statusLineX(Game& g);

// Leaves the console: the admin app signs out, elsewhere a new home hub.
void leaveAdmin(Game& g);

}  // namespace qm::desk
