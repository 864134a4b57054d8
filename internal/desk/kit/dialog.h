// The play scene's text dialog record and the choice of the button that
// Enter presses in it. The play scene draws and answers it each frame; the
// record itself is all there is of an open dialog.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/desk/kit/state.h"

namespace qm::desk {

struct zoneRow;
struct fightRow;
struct nameMark;

struct dialogButton {
  std::string label;
  std::function<void()> fn;  // may be empty
};

// One wrapped line of a dialog's body and the paragraph it came from.
struct dlgRow {
  std::string text;
  int src = 0;
};

struct dialog {
  std::string title;
  std::vector<std::string> lines;     // paragraphs, wrapped when drawn
  std::vector<dialogButton> buttons;  // left to right
  std::optional<desk::field> input;   // a one-line input under the body
  // The problem with the input's text, empty when it is acceptable; none
  // counts as always acceptable.
  std::function<std::string(const std::string&)> validate;
  std::string err;                    // a problem kept from a refused press
  bool hideCount = false;             // no character counter under the input
  std::vector<dialogButton> quick;    // quick buttons above the main ones
  bool quickStay = false;             // a quick button leaves the dialog open
  std::vector<std::shared_ptr<zoneRow>> rows;   // an optional pick list
  int rowSel = 0;                     // the picked row
  int rowScroll = 0;                  // the first row shown
  bool reveal = false;                // paragraphs and columns one every 0.5 s
  std::vector<std::shared_ptr<fightRow>> cols;  // an optional two-column report
  std::chrono::steady_clock::time_point openedAt{};
  int warnFrom = 0;                   // paragraphs from this 1-based one on are warnings
  std::vector<std::vector<std::shared_ptr<nameMark>>> marks;  // per paragraph
  std::optional<Image> image;         // shown under the body
  bool botCheck = false;              // the anti-automation check

  // The index of the button Enter presses: of exactly two plain buttons, the
  // one that is not a cancel label; −1 when that is not clear.
  int enterButton() const;
  // Every paragraph wrapped at size 15 to maxW, word by word (runs of blanks
  // collapse, an empty paragraph is one empty line), tagged with its index.
  std::vector<dlgRow> wrapped(double maxW) const;
};

// enterButton of d, −1 when there is no dialog.
int enterButton(const dialog* d);

}  // namespace qm::desk
