// The play scene's text dialog record and the choice of the button that
// Enter presses in it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/desk/kit/state.h"

namespace qm::desk {

struct zoneRow;
struct fightRow;

struct dialogButton {
  std::string label;
  std::function<void()> fn;  // may be empty
};

struct dialog {
  std::string title;
  std::vector<std::string> lines;     // paragraphs, wrapped when drawn
  std::vector<dialogButton> buttons;  // left to right
  std::optional<desk::field> input;   // a one-line input under the body
  std::vector<dialogButton> quick;    // quick buttons above the main ones
  std::vector<std::shared_ptr<zoneRow>> rows;   // an optional pick list
  std::vector<std::shared_ptr<fightRow>> cols;  // an optional two-column report
  bool botCheck = false;              // the anti-automation check

  // The index of the button Enter presses: of exactly two plain buttons, the
  // one that is not a cancel label; −1 when that is not clear.
  int enterButton() const;
};

// enterButton of d, −1 when there is no dialog.
int enterButton(const dialog* d);

}  // namespace qm::desk
