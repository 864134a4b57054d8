// The multi-line text box: the text wraps softly at the box's width, Enter
// starts a new line, the box scrolls to keep the caret in view, and Home,
// End, Up and Down move over the wrapped lines. Typing, selection, the
// clipboard and the mouse are the kit's editor's (editor.h).
#pragma once

#include <string>
#include <vector>

#include "internal/desk/kit/editor.h"
#include "internal/desk/kit/kit.h"

namespace qm::desk {

struct textArea {
  std::string text;
  int max = 0;           // most characters the text may hold; 0: no limit
  bool focused = false;  // set and cleared by the host
  editor ed;
  double lineW = 0;      // the wrap width of the last drawing; 0 before it

  // The frame's typing while focused; before the drawing, after the kit's
  // own update (which stops text input when none of its fields has the focus).
  void update();
  // The box, its text and caret (blink: the caret's on phase), and the mouse.
  void draw(Image& dst, bool blink, rect r);
  // The text broken into lines at 14 px for width w; kept while text and width stay.
  const std::vector<vline>& layout(double w);

 private:
  rect box;  // where the last drawing put the box
  std::string layText;
  double layW = -1;
  std::vector<vline> lay;
  lineNav navFor(double w);
};

// The end of visual line k as a caret place: one before a soft break's
// trailing space, so the caret stays on that line.
int softEnd(const std::vector<char32_t>& rs, const std::vector<vline>& lines, int k);

}  // namespace qm::desk
