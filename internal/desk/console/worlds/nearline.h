// Where a page's own message line stands: right under the control whose
// press it answers. Used by the pages of the worlds, operations and fleet
// rooms that keep a message line of their own.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "internal/desk/kit/state.h"

namespace qm::desk {

// A page that reports its orders on a line of its own draws that line under
// the row of the control that was pressed, so that it shows where the staff
// member is looking however far the page is scrolled, instead of at the end
// of a long page. A message that no control of the page caused (at empty),
// or whose control is not drawn in this frame, stands where the page keeps
// its line.
struct nearLine {
  std::string at;      // the control the message answers (its note key); empty: none
  bool shown = false;  // drawn in this frame
  std::string seen;    // the message as it was last drawn

  // A frame of the page begins.
  void begin() { shown = false; }
  // The message now answers control key ("" for none in particular).
  void from(std::string key) { at = std::move(key); }
  // After the row of control key: the message, when it answers that control
  // (key "": a place the page gives what no control in particular caused).
  void under(pane& p, std::string_view key, std::string_view msg, bool bad) {
    if (shown || msg.empty() || at != key) return;
    p.nl();
    p.status(msg, bad);
    shown = true;
    seen = msg;
  }
  // The page's own place for its line: the message, unless its control showed it.
  void rest(pane& p, std::string_view msg, bool bad) {
    if (shown || msg.empty()) return;
    p.status(msg, bad);
    shown = true;
    seen = msg;
  }
  // The page or window shown changed: a message that was shown there is
  // emptied; one written since (by the answer that changed the page) stays
  // for the page it speaks on.
  void left(std::string& msg, bool& bad) {
    if (msg.empty()) at.clear();
    if (msg.empty() || msg != seen) return;
    msg.clear();
    bad = false;
    at.clear();
    seen.clear();
  }
};

}  // namespace qm::desk
