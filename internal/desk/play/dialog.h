// The play scene's order dialog (the record is the kit's `dialog`) and the
// toast: where the dialog's parts lie on the screen, and the slots through
// which it draws what other rooms own (the columns of a fight report, the
// marked names of a paragraph). Every slot has an inert default.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "internal/desk/kit/dialog.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

// Where the parts of an open dialog lie on a W × H screen (logical pixels).
struct dialogGeom {
  double x = 0, y = 0, w = 0, h = 0;
  double iw = 0;                             // the inner width
  double footer = 48, quickH = 32, btnH = 34;
  std::vector<dlgRow> rows;                  // the body wrapped to iw
  double body = 0;                           // the body's top (b)
  double a = 0;                              // the body's height: 20 per wrapped line
  double colsH = 0;                          // the columns' height
  rect input() const { return {x + 20, inputTop(), iw, 36}; }
  double inputTop() const;
  bool hasImage = false;
  // Row pick list, quick button j of n, main button j of n.
  rect list(std::size_t rows) const;
  rect quickButton(int j, int n) const;
  rect button(int j, int n) const;
};
// The layout of d; phone: the phone layout's taller footer and buttons.
dialogGeom layDialog(const dialog& d, double W, double H, bool phone);
// The paragraphs (or columns) of n shown at elapsedMs after opening with
// reveal: one at once and one more every 0.5 s.
int revealed(int n, bool reveal, int64_t elapsedMs);

// What the dialog draws through other rooms.
struct dialogSlots {
  // The height of the dialog's fight columns in a dialog w wide; default 0.
  std::function<double(const dialog&, double w)> colsHeight;
  // Draws the first `shown` columns at (x, y) across the panel's width w.
  std::function<void(Image&, const dialog&, int shown, double x, double y, double w)> drawCols;
  // Draws one body line with the names of its paragraph highlighted; default
  // plain text.
  std::function<void(Image&, std::string_view line, const std::vector<std::shared_ptr<nameMark>>& marks, double x,
                     double y, double size, RGBA c)>
      drawMarked;
};
inline dialogSlots dlgSlots;

// The dialog input's counter reads "n / 20".
inline constexpr int dialogCountOf = 20;

// The toast's colours.
inline constexpr RGBA toastBadText{255, 176, 160, 255};
inline constexpr RGBA toastNewsBg{28, 42, 24, 230}, toastBadBg{64, 28, 24, 230};

}  // namespace qm::desk
